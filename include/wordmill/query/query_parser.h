// Splits a query into clauses: bare words and double-quoted phrases, each
// optionally prefixed by "+" (MUST) or "-" (MUST_NOT).
//
//   wordmill::query::QueryParser().parse("+foo \"new york\" -bar");
//
// Whitespace is the six C-locale space bytes only; quotes have no escapes and
// an unterminated quote runs to the end. Never fails.
#pragma once

#include <string_view>

#include "wordmill/query/query_types.h"

namespace wordmill::query {

class QueryParser {
 public:
  ParsedQuery parse(std::string_view text) const;
};

}  // namespace wordmill::query
