// The visible text and the title of an HTML page in one pass over its bytes,
// for the package's folder indexing (not installed). It follows the HTML
// tokenizer's states where they decide what is text (tags and their quoted
// attributes, comments, doctypes, bogus comments, raw text and RCDATA
// elements, script data with its escapes, plaintext, character references)
// and the tree builder's open elements and list of active formatting
// elements where they decide where a block starts and ends, what is hidden
// and what is the head's. What it gives is
// what the package's parsed reading gives (wordmill/_extract.py): each block
// element starts and ends a line, whitespace runs are one space but for line
// breaks in preformatted elements, no line is blank or has spaces at its
// ends, and the head's first title is given apart, its whitespace collapsed.
//
// A page whose tree the builder would rearrange or read in a way not
// followed here (text or elements moved out of a table, the adoption
// agency's moves, MathML and SVG's HTML or raw text parts, a select of more
// than options, frameset, a NUL byte, nesting over 512 deep, ...) gives no
// result, and the caller reads it with the full parser instead.
//
//   if (auto page = wordmill::html::visible_text(bytes)) use(page->text, page->title);
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace wordmill::html {

struct NamedReference {
  std::string_view name;   // without the "&"; most end in ";"
  std::string_view value;  // UTF-8
};

inline constexpr std::size_t kLongestReferenceName = 32;
inline constexpr std::size_t kNamedReferenceCount = 2231;
/// Sorted by name (bytewise), for a binary search.
extern const std::array<NamedReference, kNamedReferenceCount> kNamedReferences;

struct VisibleText {
  std::string text;   // lines joined by "\n"
  std::string title;  // empty when the head has none, or an empty one
};

/// The page's visible text and title, from its bytes as UTF-8 (the caller
/// decodes other encodings first and takes off a byte order mark; bytes
/// that are not UTF-8 are copied as they are, and never read past the
/// end); std::nullopt for a page this reading does not follow.
std::optional<VisibleText> visible_text(std::string_view page);

/// Whether the bytes are well-formed UTF-8 (Unicode's Table 3-7).
bool is_utf8(std::string_view page);

}  // namespace wordmill::html
