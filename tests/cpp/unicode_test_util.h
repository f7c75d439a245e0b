// Shared pieces of the tests that hold the library's Unicode paths against
// ICU: a character as UTF-8, bytes as hex for the failure messages, and the
// cases of Unicode's word break test file.
#pragma once

#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <istream>
#include <sstream>
#include <string>
#include <vector>

namespace wordmill::testing {

/// Unicode's own word break cases (Debian's unicode-data).
inline constexpr const char* kWordBreakTestPath = "/usr/share/unicode/auxiliary/WordBreakTest.txt";

/// The UTF-8 form of a code point (a surrogate too, as three bytes).
inline std::string utf8(std::uint32_t c) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  U8_APPEND_UNSAFE(bytes, length, c);
  return std::string(bytes, static_cast<std::size_t>(length));
}

/// "C3 A9": each byte of `text` in hex, separated by spaces.
inline std::string hex_bytes(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 0xF];
  }
  return out;
}

/// The text of each case of a word break test file: its code points in hex,
/// without the break marks (÷ and ×) and the comment after '#'.
inline std::vector<icu::UnicodeString> word_break_test_cases(std::istream& file) {
  std::vector<icu::UnicodeString> cases;
  std::string line;
  while (std::getline(file, line)) {
    const std::string fields = line.substr(0, line.find('#'));
    icu::UnicodeString text;
    std::istringstream in(fields);
    std::string field;
    while (in >> field) {
      if (field == "\xC3\xB7" || field == "\xC3\x97") continue;  // ÷ and ×
      text.append(static_cast<UChar32>(std::stoul(field, nullptr, 16)));
    }
    if (!text.isEmpty()) cases.push_back(text);
  }
  return cases;
}

}  // namespace wordmill::testing
