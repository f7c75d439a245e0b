#include "wordmill/query/query_parser.h"

#include <cstddef>
#include <string>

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

}  // namespace

ParsedQuery QueryParser::parse(std::string_view text) const {
  ParsedQuery query;
  query.text.assign(text);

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
      query.clauses.push_back(ParsedClause{occur, std::string(clause_text), quoted});
    }
  }
  return query;
}

}  // namespace wordmill::query
