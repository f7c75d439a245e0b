// The offset checks of the Python module's Arrow output: where 32-bit
// offsets stop holding a column, found from its sizes alone, so that the
// limit is tested without a column of gigabytes; the checks of offsets read
// from a pickle; and how a table too large for 32-bit offsets is cut into
// batches.
#include "arrow_offsets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using wordmill::python::arrow::batch_ends;
using wordmill::python::arrow::kMaxNarrowOffset;
using wordmill::python::arrow::narrow_offsets_refusal;
using wordmill::python::arrow::offsets_refusal;

TEST(NarrowOffsetsTest, HoldUpToTheLargestInt32AtEitherLevel) {
  EXPECT_EQ(kMaxNarrowOffset, 2147483647u);
  EXPECT_EQ(narrow_offsets_refusal(0, 0), std::nullopt);
  EXPECT_EQ(narrow_offsets_refusal(kMaxNarrowOffset, kMaxNarrowOffset), std::nullopt);
  EXPECT_EQ(narrow_offsets_refusal(1, kMaxNarrowOffset + 1),
            "the terms take 2147483648 bytes, more than the 2147483647 that the 32-bit offsets "
            "of a string column can address");
  EXPECT_EQ(narrow_offsets_refusal(kMaxNarrowOffset + 1, kMaxNarrowOffset),
            "the column holds 2147483648 terms, more than the 2147483647 that the 32-bit "
            "offsets of a list column can address");
  // Bytes are named first when both are too many: there are never more
  // terms than bytes but for empty terms.
  EXPECT_EQ(narrow_offsets_refusal(std::uint64_t{1} << 40, std::uint64_t{1} << 40)->substr(0, 9),
            "the terms");
}

struct OffsetsCase {
  std::vector<std::int64_t> offsets;
  std::uint64_t end;
  std::optional<std::string> refusal;
};

class OffsetsRefusalTest : public testing::TestWithParam<OffsetsCase> {};

TEST_P(OffsetsRefusalTest, NamesWhatIsWrong) {
  const OffsetsCase& c = GetParam();
  EXPECT_EQ(offsets_refusal(c.offsets.data(), c.offsets.size(), c.end, "term offsets", "term"),
            c.refusal);
  // The same values in 32 bits are judged alike.
  std::vector<std::int32_t> narrow(c.offsets.begin(), c.offsets.end());
  EXPECT_EQ(offsets_refusal(narrow.data(), narrow.size(), c.end, "term offsets", "term"),
            c.refusal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OffsetsRefusalTest,
    testing::Values(OffsetsCase{{0}, 0, std::nullopt},
                    OffsetsCase{{0, 0, 3, 3, 9}, 9, std::nullopt},
                    OffsetsCase{{}, 0, "term offsets are empty: they hold at least one offset"},
                    OffsetsCase{{2, 3}, 3, "term offsets do not start at 0"},
                    OffsetsCase{{0, 4, 3, 9}, 9, "term offsets decrease at term 1"},
                    OffsetsCase{{0, 4, -1}, 0, "term offsets decrease at term 1"},
                    OffsetsCase{{0, 4, 9}, 8, "term offsets end at 9, not at 8"},
                    OffsetsCase{{0, 4, 7}, 8, "term offsets end at 7, not at 8"}));

// Strings of these sizes, as offsets from 0.
std::vector<std::int64_t> offsets_of(const std::vector<std::int64_t>& sizes) {
  std::vector<std::int64_t> offsets{0};
  for (const std::int64_t size : sizes) offsets.push_back(offsets.back() + size);
  return offsets;
}

TEST(BatchEndsTest, CutsAsFewBatchesAsWillDoEachWithinTheLimit) {
  const auto ends = [](const std::vector<std::int64_t>& sizes, std::uint64_t limit) {
    const std::vector<std::int64_t> offsets = offsets_of(sizes);
    return batch_ends(offsets.data(), sizes.size(), limit);
  };
  using Ends = std::vector<std::size_t>;
  EXPECT_EQ(ends({}, 10), Ends{});
  EXPECT_EQ(ends({3, 3, 4}, 10), Ends{3});
  EXPECT_EQ(ends({3, 3, 4, 1}, 10), (Ends{3, 4}));
  EXPECT_EQ(ends({10, 10, 10}, 10), (Ends{1, 2, 3}));
  EXPECT_EQ(ends({0, 0, 6, 0, 5, 0}, 10), (Ends{4, 6}));
  // A string over the limit is a batch of its own, for the caller to refuse.
  EXPECT_EQ(ends({2, 12, 2}, 10), (Ends{1, 2, 3}));
  // At the real limit: a table of 3 GiB of terms in 1 GiB pieces.
  const std::int64_t gib = std::int64_t{1} << 30;
  EXPECT_EQ(ends({gib, gib, gib}, kMaxNarrowOffset), (Ends{1, 2, 3}));
  EXPECT_EQ(ends({gib - 1, gib, 1, gib}, kMaxNarrowOffset), (Ends{2, 4}));
}

}  // namespace
