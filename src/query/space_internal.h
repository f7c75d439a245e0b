// The whitespace of query and rule text, shared by the query parser and the
// rule loader (not installed).
//
//   while (pos < text.size() && wordmill::query::detail::is_space_byte(text[pos])) ++pos;
#pragma once

namespace wordmill::query::detail {

/// The C locale's six whitespace bytes, tested byte by byte: isspace() would
/// depend on the process locale and is undefined for negative char values,
/// and no byte from 0x80 up may separate a clause or a statement from its
/// neighbours.
constexpr bool is_space_byte(char byte) noexcept {
  switch (byte) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
      return true;
    default:
      return false;
  }
}

}  // namespace wordmill::query::detail
