// The one-pass HTML reader on arbitrary bytes: it never reads outside them
// (the sanitizers see to that) and ends, its UTF-8 check agrees with the
// fuzzers' own, and what it gives has the shape of the package's text:
// lines with no space at either end and none empty, a title of one line,
// and UTF-8 out for UTF-8 in.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analysis/html_text_internal.h"
#include "fuzz_checks.h"

using wordmill::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view page(reinterpret_cast<const char*>(data), size);
  const bool utf8 = wordmill::html::is_utf8(page);
  check(utf8 == wordmill::fuzz::is_valid_utf8(page), "the reader's UTF-8 check is UTF-8's");
  const auto read = wordmill::html::visible_text(page);
  if (!read) return 0;
  const std::string_view text = read->text;
  const std::string_view title = read->title;
  check(text.find("\n\n") == std::string_view::npos, "no line is empty");
  check(text.find(" \n") == std::string_view::npos && text.find("\n ") == std::string_view::npos,
        "no line has a space at its ends");
  check(text.empty() || (text.front() != ' ' && text.back() != ' ' && text.front() != '\n' &&
                         text.back() != '\n'),
        "the text has no space or line break at its ends");
  check(text.find("  ") == std::string_view::npos, "a run of spaces is one");
  check(text.find('\x7f') == std::string_view::npos, "a DEL of the page breaks the line");
  check(title.find('\n') == std::string_view::npos, "the title is one line");
  check(title.empty() || (title.front() != ' ' && title.back() != ' '),
        "the title has no space at its ends");
  check(title.find("  ") == std::string_view::npos, "a run of spaces in the title is one");
  if (utf8) {
    check(wordmill::fuzz::is_valid_utf8(text) && wordmill::fuzz::is_valid_utf8(title),
          "UTF-8 in, UTF-8 out");
  }
  return 0;
}
