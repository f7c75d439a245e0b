// The token record that flows through every stage of analysis.
//
//   wordmill::Token t;            // text "", offsets [0, 0), position 0, increment 1
//
// Offsets count UTF-16 code units of the analyzed text (end exclusive), not
// bytes, so they line up with the string indices of JavaScript, Java and ICU.
#pragma once

#include <cstddef>
#include <string>

namespace wordmill {

/// One token of an analyzed text.
struct Token {
  /// The token's UTF-8 text; after filtering, the normalized (stemmed, folded) term.
  std::string text;
  /// Start in the tokenized text, in UTF-16 code units.
  std::size_t start_offset = 0;
  /// End (exclusive) in the tokenized text, in UTF-16 code units.
  std::size_t end_offset = 0;
  /// Zero-based position, derived from the increments by Analyzer::recompute_positions.
  std::size_t position = 0;
  /// Distance in positions from the previous token; above 1 where removed tokens left a gap.
  std::size_t position_increment = 1;
  /// Marks a token that must not be stemmed.
  bool keyword = false;
};

}  // namespace wordmill
