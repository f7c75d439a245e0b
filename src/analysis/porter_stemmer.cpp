#include "wordmill/porter_stemmer.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>

#include "analysis/porter_stemmer_internal.h"

namespace wordmill::detail {
namespace {

bool is_vowel_letter(char c) noexcept {
  return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

// The last two letters of a step's suffixes, as a table: bit (y - 'a') of
// entry (x - 'a') is set when some suffix ends in x, y. Every suffix of steps
// 2, 3 and 4 has at least two letters, so a word whose last two bytes are
// not such a pair matches none of them, and the step is over before its
// dispatch and its suffix comparisons, which is where most words end.
using EndingPairs = std::array<std::uint32_t, 26>;

constexpr EndingPairs ending_pairs(std::initializer_list<std::string_view> suffixes) {
  EndingPairs pairs{};
  for (const std::string_view suffix : suffixes) {
    const char x = suffix[suffix.size() - 2];
    const char y = suffix[suffix.size() - 1];
    pairs[static_cast<std::size_t>(x - 'a')] |= std::uint32_t{1} << (y - 'a');
  }
  return pairs;
}

constexpr EndingPairs kStep2Pairs =
    ending_pairs({"ational", "tional",  "enci",    "anci",    "izer",    "logi",  "bli",
                  "alli",    "entli",   "eli",     "ousli",   "ization", "ation", "ator",
                  "alism",   "iveness", "fulness", "ousness", "aliti",   "iviti", "biliti"});
constexpr EndingPairs kStep3Pairs =
    ending_pairs({"icate", "ative", "alize", "iciti", "ical", "ful", "ness"});
constexpr EndingPairs kStep4Pairs =
    ending_pairs({"al", "ance", "ence", "er", "ic", "able", "ible", "ant", "ement", "ment", "ent",
                  "ion", "ou", "ism", "ate", "iti", "ous", "ive", "ize"});

// One word being stemmed. The bytes live in the caller's buffer and are
// edited in place; end_ is the index of the word's last byte and stem_end_
// the index of the last byte in front of the suffix that matched last (-1
// when that stem is empty). Every rule only moves end_ down or rewrites bytes
// it has just cut off, so the word never outgrows the buffer.
class Stemmer {
 public:
  Stemmer(char* bytes, std::int32_t length) noexcept : b_(bytes), end_(length - 1) {}

  /// Runs every step; returns the stem's length.
  std::int32_t run() noexcept {
    step1a();
    step1b();
    step1c();
    step2();
    step3();
    step4();
    step5a();
    step5b();
    return end_ + 1;
  }

 private:
  // A y is a consonant at the start of the word or after a vowel, and a vowel
  // otherwise, so a run of y's alternates from the byte that settles its
  // first y. Finding that byte by a backward walk keeps this free of
  // recursion, which a long run of y's would otherwise turn into deep stacks.
  bool is_consonant(std::int32_t i) const noexcept {
    const char c = b_[i];
    if (is_vowel_letter(c)) return false;
    if (c != 'y') return true;
    std::int32_t first = i;
    while (first > 0 && b_[first - 1] == 'y') --first;
    const bool first_is_consonant = first == 0 || is_vowel_letter(b_[first - 1]);
    return ((i - first) % 2 == 0) == first_is_consonant;
  }

  // The number of vowel-to-consonant changes in bytes 0..last: m in
  // [C](VC)^m[V]. One forward pass, carrying the previous byte's class.
  std::int32_t measure(std::int32_t last) const noexcept {
    std::int32_t m = 0;
    bool previous_consonant = true;
    for (std::int32_t i = 0; i <= last; ++i) {
      const bool consonant = next_is_consonant(i, previous_consonant);
      if (consonant && !previous_consonant) ++m;
      previous_consonant = consonant;
    }
    return m;
  }

  bool stem_has_vowel() const noexcept {
    bool previous_consonant = true;
    for (std::int32_t i = 0; i <= stem_end_; ++i) {
      previous_consonant = next_is_consonant(i, previous_consonant);
      if (!previous_consonant) return true;
    }
    return false;
  }

  // is_consonant(i) for a forward pass that knows the class of byte i - 1.
  bool next_is_consonant(std::int32_t i, bool previous_consonant) const noexcept {
    const char c = b_[i];
    if (is_vowel_letter(c)) return false;
    if (c != 'y') return true;
    return i == 0 || !previous_consonant;
  }

  // *d: bytes i - 1 and i are the same consonant.
  bool double_consonant(std::int32_t i) const noexcept {
    return i >= 1 && b_[i] == b_[i - 1] && is_consonant(i);
  }

  // *o: bytes i - 2, i - 1, i are consonant, vowel, consonant, and byte i is
  // not w, x or y.
  bool cvc(std::int32_t i) const noexcept {
    if (i < 2 || !is_consonant(i) || is_consonant(i - 1) || !is_consonant(i - 2)) return false;
    const char c = b_[i];
    return c != 'w' && c != 'x' && c != 'y';
  }

  // False when the word's last two bytes end none of the suffixes of `pairs`.
  bool may_end_with(const EndingPairs& pairs) const noexcept {
    if (end_ < 1) return false;
    const auto x = static_cast<unsigned char>(b_[end_ - 1] - 'a');
    const auto y = static_cast<unsigned char>(b_[end_] - 'a');
    return x < 26 && y < 26 && ((pairs[x] >> y) & 1U) != 0;
  }

  // On a match, sets the stem end in front of `suffix`.
  bool ends(std::string_view suffix) noexcept {
    const auto length = static_cast<std::int32_t>(suffix.size());
    if (length > end_ + 1) return false;
    if (std::memcmp(b_ + end_ + 1 - length, suffix.data(), suffix.size()) != 0) return false;
    stem_end_ = end_ - length;
    return true;
  }

  // Writes `ending` right after the stem end and makes it the word's end.
  void set_to(std::string_view ending) noexcept {
    std::memcpy(b_ + stem_end_ + 1, ending.data(), ending.size());
    end_ = stem_end_ + static_cast<std::int32_t>(ending.size());
  }

  void replace_if_measure_positive(std::string_view ending) noexcept {
    if (measure(stem_end_) > 0) set_to(ending);
  }

  void remove_if_measure_above_one() noexcept {
    if (measure(stem_end_) > 1) end_ = stem_end_;
  }

  void step1a() noexcept {
    if (b_[end_] != 's') return;
    if (ends("sses")) {
      end_ -= 2;
    } else if (ends("ies")) {
      set_to("i");
    } else if (end_ >= 1 && b_[end_ - 1] != 's') {
      --end_;
    }
  }

  void step1b() noexcept {
    // Every suffix of this step ends in "d" or "g"; most words end otherwise.
    if (b_[end_] != 'd' && b_[end_] != 'g') return;
    if (ends("eed")) {
      if (measure(stem_end_) > 0) --end_;
      return;
    }
    if (!((ends("ed") || ends("ing")) && stem_has_vowel())) return;
    end_ = stem_end_;
    if (ends("at")) {
      set_to("ate");
    } else if (ends("bl")) {
      set_to("ble");
    } else if (ends("iz")) {
      set_to("ize");
    } else if (double_consonant(end_)) {
      // A doubled byte of 0x80 or above is half of a multi-byte UTF-8
      // character (the tail of U+0924 is A4 A4): removing one would leave
      // ill-formed UTF-8, so it is kept like a doubled l, s or z.
      const char c = b_[end_];
      const bool keep = c == 'l' || c == 's' || c == 'z' || static_cast<unsigned char>(c) >= 0x80;
      if (!keep) --end_;
    } else if (measure(end_) == 1 && cvc(end_)) {
      stem_end_ = end_;
      set_to("e");
    }
  }

  void step1c() noexcept {
    if (ends("y") && stem_has_vowel()) b_[end_] = 'i';
  }

  // Steps 2 and 4 pick their group by the second-to-last byte, which a
  // one-byte word does not have.
  char second_to_last() const noexcept { return end_ >= 1 ? b_[end_ - 1] : '\0'; }

  void step2() noexcept {
    if (!may_end_with(kStep2Pairs)) return;
    switch (second_to_last()) {
      case 'a':
        if (ends("ational")) return replace_if_measure_positive("ate");
        if (ends("tional")) return replace_if_measure_positive("tion");
        return;
      case 'c':
        if (ends("enci")) return replace_if_measure_positive("ence");
        if (ends("anci")) return replace_if_measure_positive("ance");
        return;
      case 'e':
        if (ends("izer")) return replace_if_measure_positive("ize");
        return;
      case 'g':
        if (ends("logi")) return replace_if_measure_positive("log");
        return;
      case 'l':
        if (ends("bli")) return replace_if_measure_positive("ble");
        if (ends("alli")) return replace_if_measure_positive("al");
        if (ends("entli")) return replace_if_measure_positive("ent");
        if (ends("eli")) return replace_if_measure_positive("e");
        if (ends("ousli")) return replace_if_measure_positive("ous");
        return;
      case 'o':
        if (ends("ization")) return replace_if_measure_positive("ize");
        if (ends("ation")) return replace_if_measure_positive("ate");
        if (ends("ator")) return replace_if_measure_positive("ate");
        return;
      case 's':
        if (ends("alism")) return replace_if_measure_positive("al");
        if (ends("iveness")) return replace_if_measure_positive("ive");
        if (ends("fulness")) return replace_if_measure_positive("ful");
        if (ends("ousness")) return replace_if_measure_positive("ous");
        return;
      case 't':
        if (ends("aliti")) return replace_if_measure_positive("al");
        if (ends("iviti")) return replace_if_measure_positive("ive");
        if (ends("biliti")) return replace_if_measure_positive("ble");
        return;
      default:
        return;
    }
  }

  void step3() noexcept {
    if (!may_end_with(kStep3Pairs)) return;
    switch (b_[end_]) {
      case 'e':
        if (ends("icate")) return replace_if_measure_positive("ic");
        if (ends("ative")) return replace_if_measure_positive("");
        if (ends("alize")) return replace_if_measure_positive("al");
        return;
      case 'i':
        if (ends("iciti")) return replace_if_measure_positive("ic");
        return;
      case 'l':
        if (ends("ical")) return replace_if_measure_positive("ic");
        if (ends("ful")) return replace_if_measure_positive("");
        return;
      case 's':
        if (ends("ness")) return replace_if_measure_positive("");
        return;
      default:
        return;
    }
  }

  // Finds the group's first matching suffix; only that one is ever removed.
  bool step4_match() noexcept {
    switch (second_to_last()) {
      case 'a':
        return ends("al");
      case 'c':
        return ends("ance") || ends("ence");
      case 'e':
        return ends("er");
      case 'i':
        return ends("ic");
      case 'l':
        return ends("able") || ends("ible");
      case 'n':
        return ends("ant") || ends("ement") || ends("ment") || ends("ent");
      case 'o':
        // "ion" counts only after s or t; a word ending in "ion" cannot end
        // in "ou", so a refused "ion" leaves nothing to match.
        if (ends("ion") && stem_end_ >= 0 && (b_[stem_end_] == 's' || b_[stem_end_] == 't')) {
          return true;
        }
        return ends("ou");
      case 's':
        return ends("ism");
      case 't':
        return ends("ate") || ends("iti");
      case 'u':
        return ends("ous");
      case 'v':
        return ends("ive");
      case 'z':
        return ends("ize");
      default:
        return false;
    }
  }

  void step4() noexcept {
    if (may_end_with(kStep4Pairs) && step4_match()) remove_if_measure_above_one();
  }

  void step5a() noexcept {
    if (b_[end_] != 'e') return;
    const std::int32_t m = measure(end_);
    if (m > 1 || (m == 1 && !cvc(end_ - 1))) --end_;
  }

  void step5b() noexcept {
    if (b_[end_] == 'l' && double_consonant(end_) && measure(end_) > 1) --end_;
  }

  char* b_;
  std::int32_t end_;
  std::int32_t stem_end_ = -1;
};

}  // namespace

void porter_stem_in_place(std::string& word) noexcept {
  // Words of one or two bytes are kept whole. The indices are 32-bit, so a
  // word too long for them is kept whole as well.
  if (word.size() <= 2 ||
      word.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    return;
  }
  Stemmer stemmer(word.data(), static_cast<std::int32_t>(word.size()));
  const auto stem_length = static_cast<std::size_t>(stemmer.run());
  if (stem_length != word.size()) word.resize(stem_length);
}

std::string porter_stem(std::string_view word) {
  std::string stem(word);
  porter_stem_in_place(stem);
  return stem;
}

}  // namespace wordmill::detail
