#include "wordmill/query/query_parser.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "analysis/interruption_internal.h"
#include "query/space_internal.h"

namespace wordmill::query {
namespace {

std::size_t skip_spaces(std::string_view text, std::size_t pos) {
  while (pos < text.size() && detail::is_space_byte(text[pos])) {
    ++pos;
  }
  return pos;
}

// Calls on_clause(occur, text, quoted) for each clause of `text`, in order.
template <typename OnClause>
void for_each_clause(std::string_view text, OnClause&& on_clause) {
  std::size_t pos = 0;
  // A query of millions of clauses takes a while; the caller may want to stop it.
  wordmill::detail::InterruptionCountdown countdown;
  while (true) {
    countdown.step();
    pos = skip_spaces(text, pos);
    if (pos == text.size()) {
      break;
    }

    ClauseOccur occur = ClauseOccur::SHOULD;
    if (text[pos] == '+') {
      occur = ClauseOccur::MUST;
      ++pos;
    } else if (text[pos] == '-') {
      occur = ClauseOccur::MUST_NOT;
      ++pos;
    }
    pos = skip_spaces(text, pos);
    if (pos == text.size()) {
      break;
    }

    const bool quoted = text[pos] == '"';
    std::string_view clause_text;
    if (quoted) {
      const std::size_t start = pos + 1;
      const std::size_t close = text.find('"', start);
      const std::size_t end = close == std::string_view::npos ? text.size() : close;
      clause_text = text.substr(start, end - start);
      // Past the closing quote, or at the end when the phrase is unterminated.
      pos = close == std::string_view::npos ? text.size() : close + 1;
    } else {
      const std::size_t start = pos;
      while (pos < text.size() && !detail::is_space_byte(text[pos])) {
        ++pos;
      }
      clause_text = text.substr(start, pos - start);
    }

    // Only an empty quoted phrase can get here with no text; it means nothing.
    if (!clause_text.empty()) {
      on_clause(occur, clause_text, quoted);
    }
  }
}

}  // namespace

ParsedQuery QueryParser::parse(std::string_view text) const {
  ParsedQuery query;
  query.text.assign(text);
  // Counted first, so that the clauses are placed once: a vector grown by
  // doubling moves a query of millions of clauses again and again, and
  // holds its old and new storage at once.
  std::size_t count = 0;
  for_each_clause(text, [&](ClauseOccur, std::string_view, bool) { ++count; });
  query.clauses.reserve(count);
  for_each_clause(text, [&](ClauseOccur occur, std::string_view clause_text, bool quoted) {
    query.clauses.push_back(ParsedClause{occur, std::string(clause_text), quoted});
  });
  return query;
}

}  // namespace wordmill::query
