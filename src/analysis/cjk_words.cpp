#include <unicode/appendable.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucharstrie.h>
#include <unicode/udata.h>
#include <unicode/unistr.h>
#include <unicode/ures.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <exception>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "analysis/cjk_words_internal.h"
#include "analysis/interruption_internal.h"
#include "analysis/utf8_internal.h"

namespace wordmill::detail {
namespace {

// ICU's engine for Chinese and Japanese: the longest dictionary word it
// looks for (in units), the cost of a character the dictionary lacks, the
// longest Katakana run it prices, and that price by the run's length.
constexpr std::size_t kMaxWordUnits = 20;
constexpr std::uint32_t kUnknownCharacterCost = 255;
constexpr std::size_t kMaxKatakanaRun = 20;
constexpr std::uint32_t kKatakanaCost[] = {8192, 984, 408, 240, 204, 252, 300, 372, 480};
constexpr std::uint32_t kLongKatakanaCost = 8192;
constexpr std::uint32_t kUnreached = 0xFFFFFFFF;

std::uint32_t katakana_cost(std::size_t length) {
  return length < std::size(kKatakanaCost) ? kKatakanaCost[length] : kLongKatakanaCost;
}

// The layout of a break iterator's dictionary file: a table of int32
// indexes, of which the first is the offset of the trie and the fifth its
// type.
constexpr int kTrieOffsetIndex = 0;
constexpr int kTrieTypeIndex = 4;
constexpr std::int32_t kTrieTypeMask = 7;
constexpr std::int32_t kTrieOfUnits = 1;

std::uint32_t decode_three(const char* p) noexcept {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return ((b[0] & 0x0Fu) << 12) | ((b[1] & 0x3Fu) << 6) | (b[2] & 0x3Fu);
}

// The code point of the plane at byte `i` when it takes three bytes, else 0.
std::uint32_t three_byte_character(const char* bytes, std::size_t i, std::size_t size) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes) + i;
  const PlaneCharacter c = decode_plane_character(p, size - i);
  return c.length == 3 ? c.code_point : 0;
}

struct Scratch {
  std::vector<char16_t> units;
  std::vector<std::uint32_t> best;
  std::vector<std::int32_t> previous;
};

}  // namespace

struct CjkDictionary::Data {
  UDataMemory* file = nullptr;
  const char16_t* trie = nullptr;
  // The trie after its first step on each character that begins a word:
  // that step searches the root's thousands of branches, most of a word's
  // lookup. first_step[c] is one more than the index in first_steps, or 0
  // for a character that begins none.
  struct Step {
    icu::UCharsTrie::State state;
    UStringTrieResult result;
    std::int32_t value;
    // The steps on from here, for a first step: [second_begin, second_end)
    // of second_units and second_steps, by unit.
    std::uint32_t second_begin;
    std::uint32_t second_end;
  };
  std::vector<Step> first_steps;
  // The second steps too, which search a branch of tens or hundreds of
  // units each, kept sorted by unit within each first step.
  std::vector<char16_t> second_units;
  std::vector<Step> second_steps;
  // One bit for each pair of units that begins a word, by a hash of the
  // pair, so that most pairs that begin none are known without the search:
  // in running text most neighbours are not the start of a word.
  static constexpr unsigned kPairBits = 21;
  std::vector<std::uint64_t> pairs = std::vector<std::uint64_t>(std::size_t{1} << (kPairBits - 6));
  static std::uint32_t pair_bit(char16_t first, char16_t second) noexcept {
    return ((std::uint32_t{first} << 16 | second) * 0x9E3779B1u) >> (32 - kPairBits);
  }
  bool may_begin_word(char16_t first, char16_t second) const noexcept {
    const std::uint32_t bit = pair_bit(first, second);
    return (pairs[bit >> 6] >> (bit & 63) & 1) != 0;
  }
  std::unique_ptr<std::uint32_t[]> first_step{new std::uint32_t[0x10000]()};
  ~Data() {
    if (file != nullptr) udata_close(file);
  }
};

CjkDictionary::CjkDictionary() : data_(new Data), flags_(new std::uint8_t[0x10000]) {
  UErrorCode status = U_ZERO_ERROR;
  // The file ICU's iterators take for Han, as their resource bundle names it.
  const char* const tree = U_ICUDATA_NAME U_TREE_SEPARATOR_STRING "brkitr";
  UResourceBundle* bundle = ures_open(tree, "", &status);
  UResourceBundle* dictionaries = ures_getByKey(bundle, "dictionaries", nullptr, &status);
  std::int32_t length = 0;
  const UChar* name = ures_getStringByKey(dictionaries, "Hani", &length, &status);
  std::string file_name;
  if (U_SUCCESS(status)) icu::UnicodeString(name, length).toUTF8String(file_name);
  ures_close(dictionaries);
  ures_close(bundle);
  const std::size_t dot = file_name.rfind('.');
  if (U_FAILURE(status) || dot == std::string::npos) {
    throw std::runtime_error("ICU's data names no dictionary for Han");
  }
  const std::string base = file_name.substr(0, dot);
  const std::string type = file_name.substr(dot + 1);
  data_->file = udata_open(tree, type.c_str(), base.c_str(), &status);
  if (U_FAILURE(status)) throw std::runtime_error("failed to open ICU's dictionary for Han");
  const auto* bytes = static_cast<const std::uint8_t*>(udata_getMemory(data_->file));
  const auto* indexes = reinterpret_cast<const std::int32_t*>(bytes);
  if ((indexes[kTrieTypeIndex] & kTrieTypeMask) != kTrieOfUnits) {
    throw std::runtime_error("ICU's dictionary for Han is not a trie of UTF-16 units");
  }
  data_->trie = reinterpret_cast<const char16_t*>(bytes + indexes[kTrieOffsetIndex]);

  icu::UCharsTrie trie(data_->trie);
  for (std::uint32_t c = 0; c < 0x10000; ++c) {
    const UStringTrieResult result = trie.first(static_cast<std::int32_t>(c));
    if (result == USTRINGTRIE_NO_MATCH) continue;
    Data::Step step{{}, result, USTRINGTRIE_HAS_VALUE(result) ? trie.getValue() : 0, 0, 0};
    trie.saveState(step.state);
    step.second_begin = static_cast<std::uint32_t>(data_->second_units.size());
    if (USTRINGTRIE_HAS_NEXT(result)) {
      icu::UnicodeString following;
      icu::UnicodeStringAppendable appendable(following);
      trie.getNextUChars(appendable);
      std::vector<char16_t> units(following.getBuffer(),
                                  following.getBuffer() + following.length());
      std::sort(units.begin(), units.end());
      for (const char16_t unit : units) {
        trie.resetToState(step.state);
        const UStringTrieResult second = trie.next(unit);
        Data::Step next{{}, second, USTRINGTRIE_HAS_VALUE(second) ? trie.getValue() : 0, 0, 0};
        trie.saveState(next.state);
        data_->second_units.push_back(unit);
        data_->second_steps.push_back(next);
        const std::uint32_t bit = Data::pair_bit(static_cast<char16_t>(c), unit);
        data_->pairs[bit >> 6] |= std::uint64_t{1} << (bit & 63);
      }
    }
    step.second_end = static_cast<std::uint32_t>(data_->second_units.size());
    data_->first_steps.push_back(step);
    data_->first_step[c] = static_cast<std::uint32_t>(data_->first_steps.size());
  }

  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error("failed to get ICU's NFKC normalizer");
  for (std::uint32_t code_point = 0; code_point < 0x10000; ++code_point) {
    flags_[code_point] = 0;
    const auto c = static_cast<UChar32>(code_point);
    if (code_point < 0x800 || (code_point >= 0xD800 && code_point <= 0xDFFF)) continue;
    UErrorCode script_status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &script_status);
    if (U_FAILURE(script_status)) continue;
    const bool han = script == USCRIPT_HAN;
    const bool hiragana = script == USCRIPT_HIRAGANA;
    const bool katakana_script = script == USCRIPT_KATAKANA;
    const auto word_break = u_getIntPropertyValue(c, UCHAR_WORD_BREAK);
    const bool katakana_class = word_break == U_WB_KATAKANA;
    // The set ICU's engine takes whole.
    const bool engine = han || hiragana || katakana_script || c == 0x30FC || c == 0xFF70 ||
                        c == 0xFF9E || c == 0xFF9F;
    // The rules' KanaKanji, which they chain into one segment of status 400.
    // Alone, a Han character that is not an ideograph (the iteration mark
    // "々") has status 0, so such a character does not start a run: a run
    // that holds it has another character before it.
    const bool kana_kanji = han || hiragana || katakana_class;
    const bool status_400 =
        (han && u_hasBinaryProperty(c, UCHAR_IDEOGRAPHIC)) || hiragana || katakana_class;
    if (!engine || !kana_kanji) continue;
    if (word_break == U_WB_EXTEND || word_break == U_WB_FORMAT || word_break == U_WB_ZWJ) {
      continue;
    }
    if (u_getIntPropertyValue(c, UCHAR_LINE_BREAK) == U_LB_COMPLEX_CONTEXT) continue;
    // A string of characters each its own NFKC with a boundary before it is
    // normalized, so the engine reads the run as it is.
    UErrorCode normal_status = U_ZERO_ERROR;
    if (!nfkc->hasBoundaryBefore(c) || !nfkc->isNormalized(icu::UnicodeString(c), normal_status) ||
        U_FAILURE(normal_status)) {
      continue;
    }
    std::uint8_t f = kInRun;
    if (status_400 && (han || hiragana || katakana_script)) f |= kStartsRun;
    if ((c >= 0x30A1 && c <= 0x30FE && c != 0x30FB) || (c >= 0xFF66 && c <= 0xFF9F)) {
      f |= kKatakanaRun;
    }
    flags_[code_point] = f;
  }
}

CjkDictionary::~CjkDictionary() = default;

std::size_t CjkDictionary::run_end(const WordBreakTable& table, const char* bytes,
                                   std::size_t start, std::size_t size) const noexcept {
  if ((flags(three_byte_character(bytes, start, size)) & kStartsRun) == 0) return 0;
  std::size_t i = start + 3;
  while (i < size && (flags(three_byte_character(bytes, i, size)) & kInRun) != 0) i += 3;
  if (i == size) return i;
  // Only these join a character of the run to what follows it.
  const WordBreakClass after = table.classify(bytes, i, size).word_class;
  if (after == WordBreakClass::kUnknown || after == WordBreakClass::kExtend ||
      after == WordBreakClass::kExtendNumLet) {
    return 0;
  }
  return i;
}

AsciiSegment CjkDictionary::segment_before_run(const WordBreakTable& table, const char* bytes,
                                               std::size_t start, std::size_t size,
                                               UnicodeSegment& segment) const noexcept {
  const std::size_t at = segment.unknown_at;
  if (at <= start || (flags(three_byte_character(bytes, at, size)) & kStartsRun) == 0) {
    return AsciiSegment::kUnknown;
  }
  // Every character before `at` was read with a known class: well-formed.
  std::size_t before = at - 1;
  while (before > start && (static_cast<unsigned char>(bytes[before]) & 0xC0) == 0x80) --before;
  const WordBreakClass c = table.classify(bytes, before, size).word_class;
  if (c == WordBreakClass::kUnknown || c == WordBreakClass::kExtend ||
      c == WordBreakClass::kExtendNumLet) {
    return AsciiSegment::kUnknown;
  }
  return next_unicode_segment(table, bytes, start, at, segment);
}

void CjkDictionary::segment(const char* run, std::size_t count,
                            std::vector<std::int32_t>& boundaries) const {
  thread_local Scratch scratch;
  std::vector<char16_t>& units = scratch.units;
  std::vector<std::uint32_t>& best = scratch.best;
  std::vector<std::int32_t>& previous = scratch.previous;
  units.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    units[i] = static_cast<char16_t>(decode_three(run + 3 * i));
  }
  best.assign(count + 1, kUnreached);
  previous.assign(count + 1, -1);
  best[0] = 0;
  const auto offer = [&](std::size_t from, std::size_t to, std::uint32_t cost) {
    if (cost < best[to]) {
      best[to] = cost;
      previous[to] = static_cast<std::int32_t>(from);
    }
  };
  icu::UCharsTrie trie(data_->trie);
  bool previous_katakana = false;
  // A run may be a whole text of millions of characters.
  InterruptionCountdown countdown;
  for (std::size_t i = 0; i < count; ++i) {
    countdown.step();
    const std::uint32_t base = best[i];
    if (base == kUnreached) continue;
    bool one_character_word = false;
    // The walk ICU's dictionary matcher takes, from the stored first step.
    const std::uint32_t first = data_->first_step[units[i]];
    if (first != 0) {
      const Data::Step& step = data_->first_steps[first - 1];
      if (USTRINGTRIE_HAS_VALUE(step.result)) {
        one_character_word = true;
        offer(i, i + 1, base + static_cast<std::uint32_t>(step.value));
      }
      const char16_t* const units_begin = data_->second_units.data() + step.second_begin;
      const char16_t* const units_end = data_->second_units.data() + step.second_end;
      const char16_t* found = units_end;
      if (i + 1 < count && units_begin != units_end &&
          data_->may_begin_word(units[i], units[i + 1])) {
        // A search without branches on the comparisons, which text makes
        // unpredictable.
        const char16_t wanted = units[i + 1];
        const char16_t* low = units_begin;
        for (std::size_t length = static_cast<std::size_t>(units_end - units_begin); length > 1;) {
          const std::size_t half = length / 2;
          low = low[half] <= wanted ? low + half : low;
          length -= half;
        }
        if (*low == wanted) found = low;
      }
      if (found != units_end) {
        const Data::Step& second =
            data_->second_steps[step.second_begin + static_cast<std::size_t>(found - units_begin)];
        UStringTrieResult result = second.result;
        if (USTRINGTRIE_HAS_VALUE(result)) {
          offer(i, i + 2, base + static_cast<std::uint32_t>(second.value));
        }
        if (USTRINGTRIE_HAS_NEXT(result)) trie.resetToState(second.state);
        for (std::size_t k = i + 2;
             USTRINGTRIE_HAS_NEXT(result) && k < count && k - i < kMaxWordUnits; ++k) {
          result = trie.next(units[k]);
          if (USTRINGTRIE_HAS_VALUE(result)) {
            offer(i, k + 1, base + static_cast<std::uint32_t>(trie.getValue()));
          }
          if (!USTRINGTRIE_HAS_NEXT(result)) break;
        }
      }
    }
    if (!one_character_word) offer(i, i + 1, base + kUnknownCharacterCost);
    const bool katakana = (flags_[units[i]] & kKatakanaRun) != 0;
    if (katakana && !previous_katakana) {
      std::size_t length = 1;
      while (i + length < count && length < kMaxKatakanaRun &&
             (flags_[units[i + length]] & kKatakanaRun) != 0) {
        ++length;
      }
      if (length < kMaxKatakanaRun) offer(i, i + length, base + katakana_cost(length));
    }
    previous_katakana = katakana;
  }
  boundaries.clear();
  for (std::int32_t i = static_cast<std::int32_t>(count); i > 0; i = previous[i]) {
    boundaries.push_back(i);
  }
  boundaries.push_back(0);
  std::reverse(boundaries.begin(), boundaries.end());
  // The scratch stays with the thread for the next run, but not at the size
  // of a run of a whole book: ten bytes a character.
  constexpr std::size_t kKeptCharacters = std::size_t{1} << 20;
  if (count > kKeptCharacters) {
    units = {};
    best = {};
    previous = {};
  }
}

const CjkDictionary* cjk_dictionary() noexcept {
  static const std::unique_ptr<const CjkDictionary> dictionary =
      []() -> std::unique_ptr<const CjkDictionary> {
    try {
      return std::make_unique<const CjkDictionary>();
    } catch (const std::exception&) {
      return nullptr;
    }
  }();
  return dictionary.get();
}

}  // namespace wordmill::detail
