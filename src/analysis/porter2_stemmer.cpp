#include "wordmill/porter2_stemmer.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "analysis/porter2_stemmer_internal.h"

namespace wordmill::detail {
namespace {

// Lowercase y is a vowel; the prelude marks each y that acts as a consonant
// (at the start of the word, or after a vowel) as Y, which is not.
bool is_vowel(char c) noexcept {
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y';
}

// The bytes after the first of a multi-byte UTF-8 character. Skipping them
// makes every other character one letter, as the algorithm counts letters.
bool is_continuation(char c) noexcept { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }

// Whether the bytes at `p` are those of `s`. A loop over a literal's few
// bytes, last first, where most comparisons fail, costs less than memcmp's
// call.
bool same_bytes(const char* p, std::string_view s) noexcept {
  for (std::size_t i = s.size(); i-- > 0;) {
    if (p[i] != s[i]) return false;
  }
  return true;
}

struct Exception {
  std::string_view word;
  std::string_view stem;
};

// Whole words the rules would get wrong, with the stems they get instead.
constexpr Exception kExceptionalForms[] = {
    {"skis", "ski"},    {"skies", "sky"},   {"dying", "die"},    {"lying", "lie"},
    {"tying", "tie"},   {"idly", "idl"},    {"gently", "gentl"}, {"ugly", "ugli"},
    {"early", "earli"}, {"only", "onli"},   {"singly", "singl"}, {"sky", "sky"},
    {"news", "news"},   {"howe", "howe"},   {"atlas", "atlas"},  {"cosmos", "cosmos"},
    {"bias", "bias"},   {"andes", "andes"},
};

// Whole words, after step 1a, that the later steps leave alone.
constexpr std::string_view kInvariantAfterStep1a[] = {
    "inning", "outing", "canning", "herring", "earring", "evening", "proceed", "exceed", "succeed",
};

// Prefixes after which R1 starts, where the usual rule would put it too
// early or too late for the words built on them.
constexpr std::string_view kRegionPrefixes[] = {"gener", "commun", "arsen", "past", "univers",
                                                "later", "emerg",  "organ", "inter"};

// One word being stemmed, in the caller's buffer. len_ is the word's length;
// p1_ and p2_ are where R1 and R2 start, fixed once the prelude has run while
// the word only loses or rewrites bytes at its end. No rule makes the word
// longer than it was on entry: each replacement is at most as long as what
// it replaces, and step 1b adds its e only after removing two bytes or more.
class Stemmer {
 public:
  Stemmer(char* bytes, std::int32_t length) noexcept : b_(bytes), len_(length) {}

  /// Stems the word; returns its new length.
  std::int32_t run() noexcept {
    if (exceptional_form()) return len_;
    if (!has_letters(0, len_, 3)) return len_;
    prelude();
    mark_regions();
    step1a();
    if (!invariant_after_step1a()) {
      step1b();
      step1c();
      step2();
      step3();
      step4();
      step5();
    }
    // The postlude gives the marked y's back, and with them any Y the word
    // came with, as the author's own implementation does; a word with no y
    // marked keeps its Y.
    if (marked_y_) {
      for (std::int32_t i = 0; i < len_; ++i) {
        if (b_[i] == 'Y') b_[i] = 'y';
      }
    }
    return len_;
  }

 private:
  bool ends(std::string_view suffix) const noexcept {
    return static_cast<std::size_t>(len_) >= suffix.size() &&
           same_bytes(b_ + len_ - static_cast<std::int32_t>(suffix.size()), suffix);
  }

  bool is(std::string_view whole) const noexcept {
    return static_cast<std::size_t>(len_) == whole.size() && same_bytes(b_, whole);
  }

  // Where `suffix` starts when the word ends with it.
  std::int32_t start_of(std::string_view suffix) const noexcept {
    return len_ - static_cast<std::int32_t>(suffix.size());
  }

  void replace_from(std::int32_t start, std::string_view with) noexcept {
    std::memcpy(b_ + start, with.data(), with.size());
    len_ = start + static_cast<std::int32_t>(with.size());
  }

  // Whether bytes [from, to) hold at least `count` letters.
  bool has_letters(std::int32_t from, std::int32_t to, int count) const noexcept {
    for (std::int32_t i = from; i < to && count > 0; ++i) {
      if (!is_continuation(b_[i])) --count;
    }
    return count <= 0;
  }

  // The first byte of the letter whose last byte is at `last`.
  std::int32_t letter_start(std::int32_t last) const noexcept {
    while (last > 0 && is_continuation(b_[last])) --last;
    return last;
  }

  bool vowel_before(std::int32_t end) const noexcept {
    for (std::int32_t i = 0; i < end; ++i) {
      if (is_vowel(b_[i])) return true;
    }
    return false;
  }

  bool exceptional_form() noexcept {
    // Every exceptional form has three to six bytes.
    if (len_ < 3 || len_ > 6) return false;
    for (const Exception& e : kExceptionalForms) {
      if (is(e.word)) {
        replace_from(0, e.stem);
        return true;
      }
    }
    return false;
  }

  bool invariant_after_step1a() const noexcept {
    // They have six or seven bytes.
    if (len_ < 6 || len_ > 7) return false;
    for (const std::string_view w : kInvariantAfterStep1a) {
      if (is(w)) return true;
    }
    return false;
  }

  void prelude() noexcept {
    if (b_[0] == '\'') {
      std::memmove(b_, b_ + 1, static_cast<std::size_t>(len_ - 1));
      --len_;
    }
    // One forward pass: a y after a Y is a vowel, so "ayyy" marks the second
    // and fourth letters, each decision seeing the one before it.
    for (std::int32_t i = 0; i < len_; ++i) {
      if (b_[i] == 'y' && (i == 0 || is_vowel(b_[i - 1]))) {
        b_[i] = 'Y';
        marked_y_ = true;
      }
    }
  }

  // The position after the first non-vowel that follows a vowel, from
  // `from` on; the word's end when there is none.
  std::int32_t region_after(std::int32_t from) const noexcept {
    std::int32_t i = from;
    while (i < len_ && !is_vowel(b_[i])) ++i;
    while (i < len_ && is_vowel(b_[i])) ++i;
    if (i >= len_) return len_;
    ++i;
    while (i < len_ && is_continuation(b_[i])) ++i;
    return i;
  }

  void mark_regions() noexcept {
    p1_ = -1;
    for (const std::string_view prefix : kRegionPrefixes) {
      if (static_cast<std::size_t>(len_) >= prefix.size() && same_bytes(b_, prefix)) {
        p1_ = static_cast<std::int32_t>(prefix.size());
        break;
      }
    }
    if (p1_ < 0) p1_ = region_after(0);
    p2_ = region_after(p1_);
  }

  // A short syllable ends the first `end` bytes: a vowel followed by a
  // non-vowel other than w, x and Y, preceded by a non-vowel; or a vowel at
  // the start of the word followed by any non-vowel; or "past", so that
  // "pasted" and "paste" keep the e that tells them from "past".
  bool ends_in_short_syllable(std::int32_t end) const noexcept {
    if (end < 2) return false;
    if (end >= 4 && same_bytes(b_ + end - 4, "past")) return true;
    const std::int32_t last = letter_start(end - 1);
    const char c = b_[last];
    if (is_vowel(c) || last < 1 || !is_vowel(b_[last - 1])) return false;
    if (last == 1) return true;
    return c != 'w' && c != 'x' && c != 'Y' && !is_vowel(b_[last - 2]);
  }

  void step1a() noexcept {
    // The apostrophe suffixes first, longest of 's', 's and '.
    if (ends("'s'")) {
      len_ -= 3;
    } else if (ends("'s")) {
      len_ -= 2;
    } else if (ends("'")) {
      len_ -= 1;
    }
    // Every suffix of the step ends in s or d: most words are done here.
    if (len_ < 1 || (b_[len_ - 1] != 's' && b_[len_ - 1] != 'd')) return;
    if (ends("sses")) {
      len_ -= 2;
    } else if (ends("ied") || ends("ies")) {
      const std::int32_t start = start_of("ies");
      replace_from(start, has_letters(0, start, 2) ? "i" : "ie");
    } else if (ends("ss") || ends("us")) {
      // Kept: "class", "bus".
    } else if (ends("s")) {
      // A vowel before the s, not next to it: "gas" and "gaps" lose it,
      // "this" and "was" keep it.
      const std::int32_t before = start_of("s") - 1;
      if (before >= 1 && vowel_before(letter_start(before))) --len_;
    }
  }

  void step1b() noexcept {
    // Every suffix of the step ends in d, g or y.
    if (len_ < 2 || (b_[len_ - 1] != 'd' && b_[len_ - 1] != 'g' && b_[len_ - 1] != 'y')) return;
    std::int32_t start;
    if (ends("eedly")) {
      start = start_of("eedly");
    } else if (ends("eed")) {
      start = start_of("eed");
    } else {
      if (ends("ingly")) {
        start = start_of("ingly");
      } else if (ends("edly")) {
        start = start_of("edly");
      } else if (ends("ing")) {
        start = start_of("ing");
      } else if (ends("ed")) {
        start = start_of("ed");
      } else {
        return;
      }
      if (!vowel_before(start)) return;
      // One letter and y before "ing": "dying", "vying" give "die", "vie".
      if (ends("ing") && start >= 2 && b_[start - 1] == 'y' && !has_letters(0, start - 1, 2)) {
        replace_from(start - 1, "ie");
        return;
      }
      len_ = start;
      if (ends("at") || ends("bl") || ends("iz")) {
        b_[len_++] = 'e';
      } else if (len_ >= 2 && b_[len_ - 1] == b_[len_ - 2] &&
                 std::string_view("bdfgmnprt").find(b_[len_ - 1]) != std::string_view::npos) {
        // Kept whole after a, e or o alone: "add", "ebb", "egg", "err", "odd".
        if (len_ != 3 || std::string_view("aeo").find(b_[0]) == std::string_view::npos) --len_;
      } else if (len_ == p1_ && ends_in_short_syllable(len_)) {
        b_[len_++] = 'e';
      }
      return;
    }
    if (start >= p1_) replace_from(start, "ee");
  }

  void step1c() noexcept {
    if (len_ < 3 || (b_[len_ - 1] != 'y' && b_[len_ - 1] != 'Y')) return;
    const std::int32_t before = letter_start(len_ - 2);
    if (before > 0 && !is_vowel(b_[before])) b_[len_ - 1] = 'i';
  }

  // The step's rule for `suffix` when it is the longest the word ends with,
  // starting in R1: replaced by `with`.
  bool r1_rule(std::string_view suffix, std::string_view with) noexcept {
    if (!ends(suffix)) return false;
    const std::int32_t start = start_of(suffix);
    if (start >= p1_) replace_from(start, with);
    return true;
  }

  void step2() noexcept {
    if (len_ < 2) return;
    switch (b_[len_ - 1]) {
      case 'l':
        r1_rule("ational", "ate") || r1_rule("tional", "tion");
        return;
      case 'n':
        r1_rule("ization", "ize") || r1_rule("ation", "ate");
        return;
      case 'r':
        r1_rule("izer", "ize") || r1_rule("ator", "ate");
        return;
      case 'm':
        r1_rule("alism", "al");
        return;
      case 't':
        r1_rule("ogist", "og");
        return;
      case 's':
        r1_rule("iveness", "ive") || r1_rule("fulness", "ful") || r1_rule("ousness", "ous");
        return;
      case 'i':
        break;
      default:
        return;
    }
    if (r1_rule("biliti", "ble") || r1_rule("lessli", "less") || r1_rule("aliti", "al") ||
        r1_rule("iviti", "ive") || r1_rule("fulli", "ful") || r1_rule("ousli", "ous") ||
        r1_rule("entli", "ent") || r1_rule("alli", "al") || r1_rule("enci", "ence") ||
        r1_rule("anci", "ance") || r1_rule("abli", "able") || r1_rule("bli", "ble")) {
      return;
    }
    if (ends("ogi")) {
      const std::int32_t start = start_of("ogi");
      if (start >= p1_ && start >= 1 && b_[start - 1] == 'l') replace_from(start, "og");
      return;
    }
    if (ends("li")) {
      const std::int32_t start = start_of("li");
      if (start >= p1_ && start >= 1 &&
          std::string_view("cdeghkmnrt").find(b_[start - 1]) != std::string_view::npos) {
        len_ = start;
      }
    }
  }

  void step3() noexcept {
    if (len_ < 3) return;
    switch (b_[len_ - 1]) {
      case 'l':
        r1_rule("ational", "ate") || r1_rule("tional", "tion") || r1_rule("ical", "ic") ||
            r1_rule("ful", "");
        return;
      case 'e':
        if (r1_rule("alize", "al") || r1_rule("icate", "ic")) return;
        if (ends("ative")) {
          const std::int32_t start = start_of("ative");
          if (start >= p1_ && start >= p2_) len_ = start;
        }
        return;
      case 'i':
        r1_rule("iciti", "ic");
        return;
      case 's':
        r1_rule("ness", "");
        return;
      default:
        return;
    }
  }

  // The step's rule for `suffix` when it is the longest the word ends with,
  // starting in R2: removed.
  bool r2_rule(std::string_view suffix) noexcept {
    if (!ends(suffix)) return false;
    const std::int32_t start = start_of(suffix);
    if (start >= p2_) len_ = start;
    return true;
  }

  void step4() noexcept {
    if (len_ < 2) return;
    switch (b_[len_ - 1]) {
      case 'l':
        r2_rule("al");
        return;
      case 'e':
        r2_rule("ance") || r2_rule("ence") || r2_rule("able") || r2_rule("ible") ||
            r2_rule("ate") || r2_rule("ive") || r2_rule("ize");
        return;
      case 'r':
        r2_rule("er");
        return;
      case 'c':
        r2_rule("ic");
        return;
      case 't':
        r2_rule("ement") || r2_rule("ment") || r2_rule("ant") || r2_rule("ent");
        return;
      case 'm':
        r2_rule("ism");
        return;
      case 'i':
        r2_rule("iti");
        return;
      case 's':
        r2_rule("ous");
        return;
      case 'n':
        if (ends("ion")) {
          const std::int32_t start = start_of("ion");
          if (start >= p2_ && start >= 1 && (b_[start - 1] == 's' || b_[start - 1] == 't')) {
            len_ = start;
          }
        }
        return;
      default:
        return;
    }
  }

  void step5() noexcept {
    if (len_ < 1) return;
    const std::int32_t last = len_ - 1;
    if (b_[last] == 'e') {
      if (last >= p2_ || (last >= p1_ && !ends_in_short_syllable(last))) len_ = last;
    } else if (b_[last] == 'l') {
      if (last >= p2_ && last >= 1 && b_[last - 1] == 'l') len_ = last;
    }
  }

  char* b_;
  std::int32_t len_;
  std::int32_t p1_ = 0;
  std::int32_t p2_ = 0;
  bool marked_y_ = false;
};

}  // namespace

void porter2_stem_in_place(std::string& word) noexcept {
  // The indices are 32-bit, so a word too long for them is kept whole.
  if (word.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return;
  Stemmer stemmer(word.data(), static_cast<std::int32_t>(word.size()));
  const auto stem_length = static_cast<std::size_t>(stemmer.run());
  if (stem_length != word.size()) word.resize(stem_length);
}

std::string porter2_stem(std::string_view word) {
  std::string stem(word);
  porter2_stem_in_place(stem);
  return stem;
}

}  // namespace wordmill::detail
