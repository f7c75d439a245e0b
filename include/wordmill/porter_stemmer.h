// The Porter (1980) suffix-stripping stemmer, on bytes.
//
//   wordmill::detail::porter_stem("generalizations");  // "gener"
//
// Departures from the paper: words of one or two bytes are returned unchanged;
// step 2 has "bli" -> "ble" in place of "abli" -> "able" and the extra rule
// "logi" -> "log"; and step 1b never removes a byte of a multi-byte UTF-8
// character when undoubling a final consonant, so valid UTF-8 stays valid.
// Only lowercase ASCII letters count as vowels; case is never changed.
#pragma once

#include <string>
#include <string_view>

namespace wordmill::detail {

/// The stem of `word`, never longer than `word`.
std::string porter_stem(std::string_view word);

}  // namespace wordmill::detail
