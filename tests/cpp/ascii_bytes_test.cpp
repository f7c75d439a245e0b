// The byte-level fast paths of analysis/ascii_internal.h, each against the
// plain byte loop it stands for: every byte value or a high byte at every
// place of every short length, in buffers sized exactly where a read past
// the end would show under AddressSanitizer, and generated texts whose seed
// is printed with any difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/ascii_internal.h"

namespace wordmill::detail {
namespace {

// Bytes 0x00..0x7F in order, NUL and the other control bytes included.
std::string all_ascii_bytes() {
  std::string bytes;
  for (int c = 0; c < 0x80; ++c) bytes.push_back(static_cast<char>(c));
  return bytes;
}

TEST(AsciiBytes, IsAsciiLooksAtEveryByte) {
  EXPECT_TRUE(is_ascii(""));
  EXPECT_TRUE(is_ascii(all_ascii_bytes()));
  EXPECT_FALSE(is_ascii("\x80"));
  EXPECT_FALSE(is_ascii("caf\xC3\xA9"));
  // A high byte in every place of a 16-byte block and of the tail.
  for (std::size_t length : {1u, 15u, 16u, 17u, 33u, 40u}) {
    for (std::size_t i = 0; i < length; ++i) {
      std::string text(length, 'a');
      text[i] = '\xFF';
      EXPECT_FALSE(is_ascii(text)) << "length " << length << ", high byte at " << i;
    }
    EXPECT_TRUE(is_ascii(std::string(length, '\x7F'))) << "length " << length;
  }
}

// Every length up to three blocks, each with a high byte at every place, in a
// heap buffer of exactly that size (so that a read past the end is caught
// under AddressSanitizer).
TEST(AsciiBytes, IsAsciiReadsEveryByteAndNoMore) {
  for (std::size_t length = 0; length <= 48; ++length) {
    const std::unique_ptr<char[]> buffer(new char[length == 0 ? 1 : length]);
    std::fill_n(buffer.get(), length, 'a');
    EXPECT_TRUE(is_ascii(std::string_view(buffer.get(), length))) << "length " << length;
    for (std::size_t i = 0; i < length; ++i) {
      for (const char high : {'\x80', '\xC3', '\xFF'}) {
        buffer[i] = high;
        EXPECT_FALSE(is_ascii(std::string_view(buffer.get(), length)))
            << "length " << length << ", byte "
            << static_cast<int>(static_cast<unsigned char>(high)) << " at " << i;
      }
      buffer[i] = '\x7F';
    }
    EXPECT_TRUE(is_ascii(std::string_view(buffer.get(), length))) << "length " << length;
  }
}

// The word-at-a-time lowercasing against the byte rule, for every ASCII byte
// at every place of every length up to three words.
TEST(AsciiBytes, LowercaseAsciiInPlaceMatchesTheByteRule) {
  for (std::size_t length = 0; length <= 24; ++length) {
    for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
      for (int c = 0; c < 0x80; ++c) {
        std::string text;
        for (std::size_t k = 0; k < length; ++k)
          text.push_back(static_cast<char>("AzZa@[`{"[k % 8]));
        if (length > 0) text[i] = static_cast<char>(c);
        std::string expected = text;
        for (char& e : expected) {
          if (e >= 'A' && e <= 'Z') e = static_cast<char>(e + 32);
        }
        lowercase_ascii_in_place(text.data(), text.size());
        ASSERT_EQ(text, expected) << "length " << length << ", byte " << c << " at " << i;
      }
    }
  }
}

// Lowercases ASCII exactly as the byte rule does and leaves any text with a
// byte of 0x80 or above untouched, wherever that byte is, at every length up
// to three words (the short lengths share their loads between test and change).
TEST(AsciiBytes, LowercaseInPlaceIfAsciiTouchesOnlyAscii) {
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string ascii;
    for (std::size_t k = 0; k < length; ++k)
      ascii.push_back(static_cast<char>("AzZa@[`{QqM"[k % 11]));
    std::string expected = ascii;
    for (char& e : expected) {
      if (e >= 'A' && e <= 'Z') e = static_cast<char>(e + 32);
    }
    std::string text = ascii;
    ASSERT_TRUE(lowercase_in_place_if_ascii(text.data(), text.size())) << "length " << length;
    ASSERT_EQ(text, expected) << "length " << length;
    for (std::size_t i = 0; i < length; ++i) {
      for (const char high : {'\x80', '\xC3', '\xFF'}) {
        std::string mixed = ascii;
        mixed[i] = high;
        const std::string before = mixed;
        ASSERT_FALSE(lowercase_in_place_if_ascii(mixed.data(), mixed.size()))
            << "length " << length << ", high byte at " << i;
        ASSERT_EQ(mixed, before) << "length " << length << ", high byte at " << i;
      }
    }
  }
}

// The range test on every ASCII byte at every place of a word, beside
// neighbours at both ends of ASCII and at the letters' edges (a carry or a
// borrow between places would spoil a neighbour's answer), for the ranges the
// analysis asks about and both ends of ASCII.
TEST(AsciiBytes, BytesBetweenEqualsTheComparison) {
  const std::vector<std::pair<char, char>> ranges = {{'A', 'Z'},   {'a', 'z'},      {'0', '9'},
                                                     {'_', '_'},   {'@', '@'},      {'\0', '\x7F'},
                                                     {'\0', '\0'}, {'\x7F', '\x7F'}};
  for (const auto& [low, high] : ranges) {
    for (const char neighbour : {'\0', '\x7F', 'A', 'Z', 'a', 'z'}) {
      for (std::size_t place = 0; place < 8; ++place) {
        for (int value = 0; value < 0x80; ++value) {
          char bytes[8];
          std::fill_n(bytes, 8, neighbour);
          bytes[place] = static_cast<char>(value);
          const std::uint64_t marks = ascii_bytes_between(load8(bytes), low, high);
          char marked[8];
          std::memcpy(marked, &marks, 8);
          for (std::size_t k = 0; k < 8; ++k) {
            const bool inside = bytes[k] >= low && bytes[k] <= high;
            ASSERT_EQ(static_cast<unsigned char>(marked[k]), inside ? 0x80 : 0x00)
                << "range " << int{low} << "-" << int{high} << ", byte " << value << " at " << place
                << " among " << int{neighbour} << ", place " << k;
          }
        }
      }
    }
  }
}

// The first marked byte against a scan of the bytes, for every set of marks.
TEST(AsciiBytes, FirstMarkedByteIsTheLowestAddress) {
  for (unsigned set = 1; set < 256; ++set) {
    char bytes[8];
    for (std::size_t k = 0; k < 8; ++k) bytes[k] = ((set >> k) & 1) != 0 ? '\x80' : '\0';
    std::size_t expected = 0;
    while (bytes[expected] == '\0') ++expected;
    ASSERT_EQ(first_marked_byte(load8(bytes)), expected) << "marks " << set;
  }
}

// For every length up to a word, two texts that differ in one byte (at every
// place, by every bit) get different keys, and the key reads no byte outside
// the text; then generated pairs of texts get equal keys exactly when equal.
TEST(AsciiBytes, PackUpTo8TellsTextsOfOneLengthApart) {
  for (std::size_t length = 0; length <= 8; ++length) {
    const std::unique_ptr<char[]> buffer(new char[length == 0 ? 1 : length]);
    for (std::size_t k = 0; k < length; ++k) buffer[k] = static_cast<char>('a' + k);
    const std::uint64_t key = pack_up_to_8(buffer.get(), length);
    for (std::size_t place = 0; place < length; ++place) {
      for (int bit = 0; bit < 8; ++bit) {
        buffer[place] = static_cast<char>(buffer[place] ^ (1 << bit));
        ASSERT_NE(pack_up_to_8(buffer.get(), length), key)
            << "length " << length << ", bit " << bit << " of byte " << place;
        buffer[place] = static_cast<char>(buffer[place] ^ (1 << bit));
      }
    }
  }
  constexpr std::uint32_t kSeed = 20270103;
  std::mt19937 random(kSeed);
  for (int round = 0; round < 20000; ++round) {
    const std::size_t length = random() % 9;
    std::string a(length, '\0');
    std::string b(length, '\0');
    // Few byte values, so that equal texts come up often.
    for (std::size_t k = 0; k < length; ++k) {
      a[k] = "a\x80Z"[random() % 3];
      b[k] = "a\x80Z"[random() % 3];
    }
    ASSERT_EQ(pack_up_to_8(a.data(), length) == pack_up_to_8(b.data(), length), a == b)
        << "seed " << kSeed << ", round " << round;
  }
}

// The eight-bytes-at-a-time search against a byte loop, for every range of
// short buffers sized exactly (so that a read past the end shows under
// AddressSanitizer) with one high byte at every place or none.
TEST(AsciiBytes, FirstNonAsciiEqualsAByteLoop) {
  constexpr std::size_t kLength = 40;
  for (std::size_t high = 0; high <= kLength; ++high) {
    const std::unique_ptr<char[]> buffer(new char[kLength]);
    std::fill_n(buffer.get(), kLength, 'x');
    if (high < kLength) buffer[high] = '\xC3';
    for (std::size_t start = 0; start <= kLength; ++start) {
      for (std::size_t limit = start; limit <= kLength; ++limit) {
        std::size_t expected = start;
        while (expected < limit && static_cast<unsigned char>(buffer[expected]) < 0x80) ++expected;
        ASSERT_EQ(first_non_ascii(buffer.get(), start, limit), expected)
            << "high byte at " << high << ", range " << start << "-" << limit;
      }
    }
  }
}

// The block count against std::count, over every range of short buffers
// sized exactly (so that a read past the end shows under AddressSanitizer),
// filled with the byte sought, bytes next to it and high bytes, and over a
// long text, where the counters are summed before they could overflow.
TEST(AsciiBytes, CountByteEqualsStdCount) {
  constexpr std::size_t kLength = 37;
  constexpr std::uint32_t kSeed = 20270103;
  std::mt19937 random(kSeed);
  for (const char sought : {'\n', ';', '\0', '\x80', '\xFF'}) {
    const char choices[] = {sought, static_cast<char>(sought ^ 1), static_cast<char>(sought ^ 0x80),
                            'x', '\x7F'};
    for (int round = 0; round < 20; ++round) {
      const std::unique_ptr<char[]> buffer(new char[kLength]);
      for (std::size_t i = 0; i < kLength; ++i) buffer[i] = choices[random() % 5];
      const std::string_view text(buffer.get(), kLength);
      for (std::size_t from = 0; from <= kLength; ++from) {
        for (std::size_t to = from; to <= kLength; ++to) {
          const auto expected =
              static_cast<std::size_t>(std::count(text.begin() + from, text.begin() + to, sought));
          ASSERT_EQ(count_byte(text, from, to, sought), expected)
              << "seed " << kSeed << ", byte " << static_cast<int>(sought) << ", round " << round
              << ", range " << from << "-" << to;
        }
      }
    }
  }
  const std::string every_byte_sought(16 * 300 + 5, '\n');
  EXPECT_EQ(count_byte(every_byte_sought, 3, every_byte_sought.size(), '\n'),
            every_byte_sought.size() - 3);
}

}  // namespace
}  // namespace wordmill::detail
