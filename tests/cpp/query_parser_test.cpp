#include "wordmill/query/query_parser.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "query_test_util.h"

namespace wordmill::query {
namespace {

using namespace std::string_view_literals;

using testing::escape_bytes;
using testing::occur_name;

std::string render(const ParsedQuery& query) {
  std::string out;
  for (const ParsedClause& clause : query.clauses) {
    if (!out.empty()) {
      out += ' ';
    }
    out += occur_name(clause.occur) + ':';
    out += clause.quoted ? '"' + escape_bytes(clause.text) + '"' : escape_bytes(clause.text);
  }
  return out;
}

struct ParseCase {
  std::string_view input;
  std::string_view expected;
};

// Golden notation: the clauses in order, separated by one space. A clause is
// OCCUR:text when bare and OCCUR:"text" when quoted, OCCUR being SHOULD, MUST
// or MUST_NOT. Inside the text a backslash is written \\, the bytes tab, line
// feed, vertical tab, form feed and carriage return as \t \n \v \f \r, any
// other byte below 0x20 (and 0x7F) as \xNN; bytes from 0x80 up are written
// as they are. A query without clauses renders as the empty string. The
// notation is unambiguous because a bare text never holds whitespace and a
// quoted text never holds a double quote.
constexpr ParseCase kCases[] = {
    // Empty and blank input.
    {""sv, ""sv},
    {" "sv, ""sv},
    {" \t\n\v\f\r "sv, ""sv},
    // Prefixes.
    {"+foo -bar baz"sv, "MUST:foo MUST_NOT:bar SHOULD:baz"sv},
    {"+ foo"sv, "MUST:foo"sv},
    {"-\t\"x y\""sv, "MUST_NOT:\"x y\""sv},
    {"+"sv, ""sv},
    {"-"sv, ""sv},
    {"a +"sv, "SHOULD:a"sv},
    {"a -"sv, "SHOULD:a"sv},
    {"+-foo"sv, "MUST:-foo"sv},
    {"++foo"sv, "MUST:+foo"sv},
    {"- -"sv, "MUST_NOT:-"sv},
    {"+ + a"sv, "MUST:+ SHOULD:a"sv},
    {"x+y x-y"sv, "SHOULD:x+y SHOULD:x-y"sv},
    {"a+ b"sv, "SHOULD:a+ SHOULD:b"sv},
    // Quoted phrases.
    {"\"new york\""sv, "SHOULD:\"new york\""sv},
    {"+\"new york\" -\"los angeles\""sv, "MUST:\"new york\" MUST_NOT:\"los angeles\""sv},
    {"\"unterminated phrase"sv, "SHOULD:\"unterminated phrase\""sv},
    {"\"abc  "sv, "SHOULD:\"abc  \""sv},
    {"\" +a -b \\ \""sv, "SHOULD:\" +a -b \\\\ \""sv},
    // Empty quoted clauses give nothing, with or without a prefix.
    {"\"\""sv, ""sv},
    {"+\"\""sv, ""sv},
    {"\""sv, ""sv},
    {"- \"\" b"sv, "SHOULD:b"sv},
    {"\" \""sv, "SHOULD:\" \""sv},
    // Clauses glued to a closing quote.
    {"\"a\"b"sv, "SHOULD:\"a\" SHOULD:b"sv},
    {"\"a\"\"b\""sv, "SHOULD:\"a\" SHOULD:\"b\""sv},
    {"\"a\"+b"sv, "SHOULD:\"a\" MUST:b"sv},
    // Quotes inside a bare word are ordinary bytes.
    {"a\"b\""sv, "SHOULD:a\"b\""sv},
    {"foo\"bar baz\""sv, "SHOULD:foo\"bar SHOULD:baz\""sv},
    // No escapes: the backslash stays and the next quote closes the phrase.
    {"\"a\\\" b\""sv, "SHOULD:\"a\\\\\" SHOULD:b\""sv},
    // The six whitespace bytes, and nothing else, separate clauses.
    {"a\tb\nc\vd\fe\rf"sv, "SHOULD:a SHOULD:b SHOULD:c SHOULD:d SHOULD:e SHOULD:f"sv},
    {"\"\ta\n\""sv, "SHOULD:\"\\ta\\n\""sv},
    {"été café"sv, "SHOULD:été SHOULD:café"sv},
    {"a\u00A0b"sv, "SHOULD:a\u00A0b"sv},
    // Octal escapes: the bytes 0x1C, 0x1F and 0x85 are not whitespace.
    {"a\034b\037c\205d"sv, "SHOULD:a\\x1Cb\\x1Fc\205d"sv},
    // NUL bytes are ordinary text.
    {"a\0b \0"sv, "SHOULD:a\\x00b SHOULD:\\x00"sv},
    {"+\"\0\""sv, "MUST:\"\\x00\""sv},
};

TEST(QueryParserTest, ParsesTheCaseTable) {
  const QueryParser parser;
  for (const ParseCase& c : kCases) {
    const ParsedQuery query = parser.parse(c.input);
    EXPECT_EQ(render(query), c.expected) << "input: \"" << escape_bytes(c.input) << '"';
    EXPECT_EQ(query.text, c.input) << "input: \"" << escape_bytes(c.input) << '"';
  }
}

// Every short string over the bytes that steer the parser: each clause must
// be a non-empty piece of the input, in order, bare ones without whitespace
// and quoted ones without a double quote. Under the sanitizers this also
// proves that no input reads out of bounds.
TEST(QueryParserTest, ShortStringsOfSignificantBytesGiveWellFormedClauses) {
  constexpr std::string_view kAlphabet = " \t+-\"a\0\xC2"sv;
  const QueryParser parser;
  std::vector<std::string> inputs{""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& prefix : inputs) {
      if (prefix.size() + 1 != static_cast<std::size_t>(length)) {
        continue;
      }
      for (const char byte : kAlphabet) {
        longer.push_back(prefix + byte);
      }
    }
    inputs.insert(inputs.end(), longer.begin(), longer.end());
  }

  for (const std::string& input : inputs) {
    const ParsedQuery query = parser.parse(input);
    std::size_t search_from = 0;
    for (const ParsedClause& clause : query.clauses) {
      ASSERT_FALSE(clause.text.empty()) << escape_bytes(input);
      const std::size_t found = input.find(clause.text, search_from);
      ASSERT_NE(found, std::string::npos) << escape_bytes(input);
      search_from = found + clause.text.size();
      if (clause.quoted) {
        EXPECT_EQ(clause.text.find('"'), std::string::npos) << escape_bytes(input);
      } else {
        EXPECT_EQ(clause.text.find_first_of(" \t"), std::string::npos) << escape_bytes(input);
      }
    }
  }
}

}  // namespace
}  // namespace wordmill::query
