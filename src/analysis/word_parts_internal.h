// The parts of a token made of several words, as identifiers, file names and
// dotted paths write them: `fix_memory_leak`, `os.path`, `getElementById`,
// `HTTPServer`, `utf8` (not installed). The option split_word_parts runs it
// right after the tokenizer, on the raw token text, for tokens and for the
// terms calls (english_analyzer_parts.cpp).
//
//   wordmill::detail::WordPartSplitter splitter;
//   if (splitter.split("getElementById")) {
//     for (const auto& part : splitter.parts()) { /* "get" [0, 3), "Element" [3, 10), ... */ }
//   }
//
// The text is read as characters, each with the combining marks and format
// characters (General_Category M* and Cf) that follow it, which go wherever
// it goes. A character's class is that of its General_Category: Lu upper,
// Ll lower, Lt, Lm and Lo letters without case, Nd digit; "_" and "."
// are classes of their own. A low line is a cut and is dropped; a full stop
// between two letters is too. Between two kept characters there is a cut
// after a lower-case letter before an upper-case one, before the last
// upper-case letter of a run when a lower-case letter follows it, and between
// a letter and a digit either way. Nothing else is cut, and empty pieces are
// dropped. docs/python.md gives the reasons and a table of examples.
//
// A splitter made with split_at_joiners (the option of that name) also cuts
// at the marks the word-break rules let join two words, each dropped: `@`
// between two letters or digits (`jloup@gzip.org`), and an apostrophe (',
// U+2019, U+FF07) between two letters unless an s or S ends the text after
// it (`gzip'd`, `O'Neill`, but `John's`, which the possessive stage takes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "wordmill/token.h"

namespace wordmill::detail {

/// A part of a text: its bytes and its UTF-16 units, both from the text's
/// start, end exclusive.
struct WordPart {
  std::size_t byte_start;
  std::size_t byte_end;
  std::size_t unit_start;
  std::size_t unit_end;
};

class WordPartSplitter {
 public:
  /// A splitter of the documented cuts, and of the joiners' with
  /// `split_at_joiners`.
  explicit WordPartSplitter(bool split_at_joiners = false) noexcept
      : split_at_joiners_(split_at_joiners) {}

  /// Whether `text` is cut: false when it is one part exactly as it is (and
  /// parts() is then not to be read), true when parts() holds its parts in
  /// order, none of them empty, possibly none at all (a text of separators).
  /// Ill-formed UTF-8 reads as one U+FFFD per maximal ill-formed subpart,
  /// which is no letter or digit.
  /// Texts of up to 16 bytes that are cut are remembered with their parts
  /// (a few hundred at a time, each evicting the one it collides with):
  /// identifiers recur, and a cut token never reaches the chain's memo,
  /// which holds whole texts only, so each occurrence would be read anew.
  bool split(std::string_view text);

  /// split() without looking at or changing what is remembered: the plain
  /// path, which split() must always agree with.
  bool split_anew(std::string_view text);

  const std::vector<WordPart>& parts() const noexcept { return parts_; }

 private:
  enum class CharClass : std::uint8_t {
    kOther,
    kUpper,
    kLower,
    kCaselessLetter,
    kDigit,
    kLowLine,
    kFullStop,
  };
  struct Character {
    CharClass type;
    std::size_t byte_start;
    std::size_t unit_start;
  };

  static bool is_letter(CharClass type) noexcept {
    return type == CharClass::kUpper || type == CharClass::kLower ||
           type == CharClass::kCaselessLetter;
  }
  static CharClass ascii_class(unsigned char b) noexcept;
  // By General_Category; "_" and "." are ASCII.
  static CharClass non_ascii_class(std::int32_t c) noexcept;
  static bool could_cut(std::string_view text) noexcept;
  bool may_cut(std::string_view text) const noexcept;
  void read_characters(std::string_view text);
  bool is_dropped(std::size_t i) const noexcept;
  bool cuts_before(std::size_t i) const noexcept;
  // The joiners' cuts, apart from the rest: whether character i is a joiner
  // that is cut and dropped.
  bool is_cut_joiner(std::size_t i) const noexcept;

  // A cut text of up to kMaxRememberedBytes bytes and its parts, whose
  // offsets then fit a byte each.
  static constexpr std::size_t kMaxRememberedBytes = 16;
  static constexpr std::size_t kRememberedPartLimit = 8;
  static constexpr std::size_t kRememberedSlots = 512;
  struct Remembered {
    std::uint64_t raw[2] = {0, 0};  // the text's bytes, packed as the chain's memo keys them
    std::uint8_t size = 0;          // 0: an empty slot (no empty text is cut)
    std::uint8_t count = 0;
    std::uint8_t bounds[kRememberedPartLimit][4] = {};  // each part's byte and unit range
  };

  bool split_at_joiners_;
  // The text being split, for the joiners' cuts, which look at its bytes.
  std::string_view text_;
  // Reused from text to text; the last entry marks the text's end.
  std::vector<Character> characters_;
  std::vector<WordPart> parts_;
  // Made on the first text remembered.
  std::vector<Remembered> remembered_;
};

/// The token of `part` of `token`: its bytes of the token's text, its own
/// UTF-16 range inside the token's (clamped to the token's end when the
/// token's text and offsets disagree, as a caller's tokens may), the token's
/// keyword mark, increment 1 and position 0.
Token part_token(const Token& token, const WordPart& part);

}  // namespace wordmill::detail
