// Inputs of the analysis benchmarks and the digest tool, all derived
// deterministically from one English prose file: the prose itself, a mixed
// text in which every third word is replaced by a word of another script, and
// the prose's words as a word list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "wordmill/token.h"

namespace wordmill::bench {

/// The whole file, bytes unchanged; throws std::runtime_error when unreadable.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return bytes;
}

inline bool is_ascii_letter(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Replacement words: accented Latin, Greek (monotonic and polytonic),
// Cyrillic and CJK (Han, kana, Hangul). Real words, so that folding,
// lowercasing and segmentation meet what they meet in real text.
inline const std::vector<std::string_view>& foreign_words(std::size_t group) {
  static const std::vector<std::string_view> kLatin = {
      "café",    "naïve",  "façade",   "résumé",  "crème",  "brûlée",   "déjà",        "élan",
      "fiancée", "piñata", "jalapeño", "señor",   "mañana", "Ångström", "smörgåsbord", "Größe",
      "Straße",  "Müller", "Fußball",  "Øresund", "Dvořák", "Łódź",     "Kraków",      "São",
      "coração", "Ærø",    "œuvre",    "Škoda",   "Žižek",  "İstanbul", "château",     "Zürich",
  };
  static const std::vector<std::string_view> kGreek = {
      "λόγος",    "ἀρετή",    "φιλοσοφία", "Ἀθῆναι",    "γλῶσσα", "ψυχή",       "θάλασσα",
      "ἄνθρωπος", "Ελλάδα",   "καλημέρα",  "ευχαριστώ", "πόλις",  "δημοκρατία", "ἱστορία",
      "μουσική",  "Σωκράτης", "ἀλήθεια",   "οἶκος",     "χρόνος", "κόσμος",
  };
  static const std::vector<std::string_view> kCyrillic = {
      "слово", "язык",  "Москва", "ёлка",    "йогурт", "книга", "человек",
      "время", "жизнь", "Россия", "Україна", "їжак",   "ґанок", "Беларусь",
      "щастя", "мир",   "дружба", "Пётр",    "объём",  "съезд",
  };
  static const std::vector<std::string_view> kCjk = {
      "日本語", "中文",     "漢字",   "東京", "ひらがな", "カタカナ", "한국어",
      "北京",   "学校",     "図書館", "電車", "さくら",   "東京都",   "上海",
      "서울",   "漢字文化", "研究",   "大学", "自然",     "言語",
  };
  static const std::vector<std::string_view>* const kGroups[] = {&kLatin, &kGreek, &kCyrillic,
                                                                 &kCjk};
  return *kGroups[group % 4];
}

// A fixed 64-bit mix (splitmix64's finalizer): the same choice on every
// platform and run.
inline std::uint64_t mix64(std::uint64_t x) noexcept {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

/// The prose with a third of its words replaced: words are maximal runs of
/// ASCII letters, and word k (from 0) is replaced when k % 3 == 1, by a word
/// of group (k / 3) % 4 (Latin, Greek, Cyrillic, CJK) picked by mix64(k).
/// Everything between words is kept.
inline std::string make_mixed_text(std::string_view prose) {
  std::string mixed;
  mixed.reserve(prose.size() + prose.size() / 2);
  std::uint64_t k = 0;
  std::size_t i = 0;
  while (i < prose.size()) {
    if (!is_ascii_letter(prose[i])) {
      mixed.push_back(prose[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < prose.size() && is_ascii_letter(prose[end])) ++end;
    if (k % 3 == 1) {
      const std::vector<std::string_view>& group = foreign_words(static_cast<std::size_t>(k / 3));
      mixed += group[mix64(k) % group.size()];
    } else {
      mixed.append(prose, i, end - i);
    }
    ++k;
    i = end;
  }
  return mixed;
}

/// Every word of the prose (maximal run of ASCII letters), lowercased, in
/// text order: what the stemmer meets in running English.
inline std::vector<std::string> make_word_list(std::string_view prose) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < prose.size()) {
    if (!is_ascii_letter(prose[i])) {
      ++i;
      continue;
    }
    std::string word;
    while (i < prose.size() && is_ascii_letter(prose[i])) {
      char c = prose[i++];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      word.push_back(c);
    }
    words.push_back(std::move(word));
  }
  return words;
}

/// FNV-1a, 64 bits, fed field by field.
class Digest {
 public:
  void bytes(std::string_view data) noexcept {
    for (const char c : data) {
      hash_ ^= static_cast<unsigned char>(c);
      hash_ *= 0x100000001B3ULL;
    }
  }
  void number(std::uint64_t value) noexcept {
    for (int i = 0; i < 8; ++i) {
      hash_ ^= (value >> (8 * i)) & 0xFF;
      hash_ *= 0x100000001B3ULL;
    }
  }
  /// Text (length first, so that boundaries count), offsets, position,
  /// increment and keyword flag.
  void token(const Token& t) noexcept {
    number(t.text.size());
    bytes(t.text);
    number(t.start_offset);
    number(t.end_offset);
    number(t.position);
    number(t.position_increment);
    number(t.keyword ? 1 : 0);
  }
  void term(std::string_view text) noexcept {
    number(text.size());
    bytes(text);
  }
  std::uint64_t value() const noexcept { return hash_; }

 private:
  std::uint64_t hash_ = 0xCBF29CE484222325ULL;
};

inline std::uint64_t digest_tokens(const std::vector<Token>& tokens) {
  Digest d;
  for (const Token& t : tokens) d.token(t);
  return d.value();
}

inline std::string hex64(std::uint64_t value) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return out;
}

}  // namespace wordmill::bench
