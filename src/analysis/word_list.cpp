#include "wordmill/word_list.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "analysis/regular_file_internal.h"
#include "analysis/utf8_internal.h"

namespace wordmill {
namespace {

/// Why a line or a word cannot be taken; kNone when it can.
enum class Flaw { kNone, kIllFormed, kWhitespace, kControl };

std::string_view flaw_text(Flaw flaw) {
  switch (flaw) {
    case Flaw::kIllFormed:
      return "is not valid UTF-8";
    case Flaw::kWhitespace:
      return "holds whitespace";
    case Flaw::kControl:
      return "holds a control character";
    case Flaw::kNone:
      break;
  }
  return {};
}

/// A line or a word trimmed of whitespace, and the first flaw found in it.
struct ScannedWord {
  std::string_view word;
  Flaw flaw = Flaw::kNone;
};

/// The code point that starts at text[at], `at` moved past it; -1 when the
/// bytes there begin an ill-formed sequence.
std::int32_t next_code_point(std::string_view text, std::size_t& at) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  if (p[0] < 0x80) {
    ++at;
    return p[0];
  }
  std::size_t subpart = 0;
  const std::size_t length = detail::utf8_sequence_length(p, text.size() - at, &subpart);
  if (length == 0) return -1;
  std::uint32_t c = p[0] & (0x7FU >> length);
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (p[k] & 0x3FU);
  at += length;
  return static_cast<std::int32_t>(c);
}

// Lists are mostly ASCII, whose whitespace and controls are known without
// asking ICU. U+001C to U+001F are controls but not White_Space.
bool is_whitespace(std::int32_t c) noexcept {
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return u_isUWhiteSpace(c) != 0;
}

bool is_control(std::int32_t c) noexcept {
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  return u_charType(c) == U_CONTROL_CHAR;
}

// The whole text is read through even after a flaw inside the word, so that
// text that is not UTF-8 is always told as such, whatever comes before.
ScannedWord scan_word(std::string_view text) noexcept {
  std::size_t first = std::string_view::npos;
  std::size_t end = 0;
  bool space_after_word = false;
  Flaw flaw = Flaw::kNone;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const std::int32_t c = next_code_point(text, at);
    if (c < 0) return {{}, Flaw::kIllFormed};
    if (is_whitespace(c)) {
      space_after_word = first != std::string_view::npos;
      continue;
    }
    if (first == std::string_view::npos) first = start;
    if (flaw == Flaw::kNone && space_after_word) flaw = Flaw::kWhitespace;
    if (flaw == Flaw::kNone && is_control(c)) flaw = Flaw::kControl;
    end = at;
  }
  if (first == std::string_view::npos) return {};
  return {text.substr(first, end - first), flaw};
}

/// `text` for a message: what() ends at the first NUL byte, so each is
/// spelled `\x00`.
std::string without_nul(std::string_view text) {
  std::string spelled;
  spelled.reserve(text.size());
  for (const char byte : text) {
    if (byte == '\0') {
      spelled += "\\x00";
    } else {
      spelled += byte;
    }
  }
  return spelled;
}

[[noreturn]] void refuse_line(Flaw flaw, std::size_t line, std::string_view name) {
  const std::string_view subject = flaw == Flaw::kIllFormed ? "word list " : "word list word ";
  throw std::invalid_argument(std::string(subject) + std::string(flaw_text(flaw)) + " at line " +
                              std::to_string(line) + ": " + without_nul(name));
}

[[noreturn]] void file_failure(std::string_view what, const std::string& path) {
  throw std::runtime_error(std::string(what) + ": " + without_nul(path));
}

[[noreturn]] void too_large(const std::string& path) {
  file_failure("word list exceeds the limit of " + std::to_string(kMaxWordListBytes) + " bytes",
               path);
}

/// All the bytes of the open `file`, of `expected` bytes by its size,
/// reading at most one byte past kMaxWordListBytes: a file may grow while
/// it is read.
std::string read_bounded(detail::RegularFile& file, std::size_t expected, const std::string& path) {
  // One byte more than expected, so that a file that has not grown meets its
  // end without the buffer growing first.
  std::string bytes(std::min(expected, kMaxWordListBytes) + 1, '\0');
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      if (bytes.size() > kMaxWordListBytes) too_large(path);
      bytes.resize(std::min(2 * bytes.size(), kMaxWordListBytes + 1));
    }
    const std::ptrdiff_t count = file.read(bytes.data() + filled, bytes.size() - filled);
    if (count == 0) break;
    if (count < 0) file_failure("failed to read word list", path);
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace

namespace {

// The bytes of the list file at `path`, with the reader's refusals.
std::string read_list_file(const std::string& path) {
  detail::RegularFile file(path);
  switch (file.status()) {
    case detail::OpenStatus::kOpened:
      break;
    case detail::OpenStatus::kCannotOpen:
      file_failure("failed to open word list", path);
    case detail::OpenStatus::kCannotRead:
      file_failure("failed to read word list", path);
    case detail::OpenStatus::kNotRegular:
      file_failure("word list is not a regular file", path);
  }
  if (file.size() > kMaxWordListBytes) too_large(path);
  return read_bounded(file, static_cast<std::size_t>(file.size()), path);
}

}  // namespace

std::unordered_set<std::string> read_word_list(const std::string& path) {
  return parse_word_list(read_list_file(path), path);
}

std::unordered_map<std::string, std::string> read_stem_override_list(const std::string& path) {
  return parse_stem_override_list(read_list_file(path), path);
}

std::unordered_map<std::string, std::string> parse_stem_override_list(std::string_view text,
                                                                      std::string_view name) {
  constexpr std::string_view kArrow = "=>";
  std::unordered_map<std::string, std::string> overrides;
  std::size_t line = 1;
  for (std::size_t start = 0;; ++line) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t stop = feed == std::string_view::npos ? text.size() : feed;
    const std::string_view whole = text.substr(start, stop - start);
    const ScannedWord scanned = scan_word(whole);
    if (scanned.flaw == Flaw::kIllFormed) refuse_line(scanned.flaw, line, name);
    if (!scanned.word.empty() && !scanned.word.starts_with('#')) {
      const std::size_t arrow = whole.find(kArrow);
      const ScannedWord word = scan_word(whole.substr(0, std::min(arrow, whole.size())));
      const ScannedWord stem =
          arrow == std::string_view::npos ? ScannedWord{} : scan_word(whole.substr(arrow + 2));
      if (arrow == std::string_view::npos || word.word.empty() || stem.word.empty()) {
        throw std::invalid_argument("stem override list line is not 'word => stem' at line " +
                                    std::to_string(line) + ": " + without_nul(name));
      }
      if (word.flaw != Flaw::kNone) refuse_line(word.flaw, line, name);
      if (stem.flaw != Flaw::kNone) refuse_line(stem.flaw, line, name);
      overrides.insert_or_assign(std::string(word.word), std::string(stem.word));
    }
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return overrides;
}

std::unordered_set<std::string> parse_word_list(std::string_view text, std::string_view name) {
  std::unordered_set<std::string> words;
  std::size_t line = 1;
  for (std::size_t start = 0;; ++line) {
    const std::size_t feed = text.find('\n', start);
    const std::size_t stop = feed == std::string_view::npos ? text.size() : feed;
    const ScannedWord scanned = scan_word(text.substr(start, stop - start));
    if (scanned.flaw == Flaw::kIllFormed) refuse_line(scanned.flaw, line, name);
    if (!scanned.word.empty() && !scanned.word.starts_with('#')) {
      if (scanned.flaw != Flaw::kNone) refuse_line(scanned.flaw, line, name);
      words.emplace(scanned.word);
    }
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }
  return words;
}

std::string list_word(std::string_view word) {
  const ScannedWord scanned = scan_word(word);
  if (scanned.flaw != Flaw::kNone) {
    throw std::invalid_argument("word " + std::string(flaw_text(scanned.flaw)));
  }
  return std::string(scanned.word);
}

}  // namespace wordmill
