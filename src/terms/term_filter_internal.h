// The term extractor's test of one term, two ways: through ICU, which every
// term may take, and on the bytes of an ASCII term, which gives the same
// answer without the conversion. TermExtractor::keep_term picks one; the
// tests hold the second against the first.
#pragma once

#include <string_view>

#include "wordmill/term_extractor.h"

namespace wordmill::detail {

/// keep_term for any term: code points counted and classed by ICU.
bool keep_term_through_icu(std::string_view term, const TermExtractionOptions& options);

/// keep_term for a term of ASCII bytes only.
bool keep_ascii_term(std::string_view term, const TermExtractionOptions& options);

}  // namespace wordmill::detail
