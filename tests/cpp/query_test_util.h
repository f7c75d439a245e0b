// Shared rendering and notation for the query and rule tests.
//
// escape_bytes makes every byte of a text visible, so that golden strings
// stay on one line; kind_name, kind_operator and occur_name spell the enum
// members; parse_rules reads rules written "match OP rewrite", separated by
// " | ", OP one of " -> ", " => " and " ~> ".
//
//   escape_bytes("a\tb\x01")      // "a\\tb\\x01"
//   parse_rules("tv -> television | nyc ~> new york city")
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "wordmill/query/query_types.h"

namespace wordmill::testing {

// A backslash as \\, the control bytes tab, line feed, vertical tab, form
// feed and carriage return as \t \n \v \f \r, any other byte below 0x20 (and
// 0x7F) as \xNN; bytes from 0x80 up unchanged.
inline std::string escape_bytes(std::string_view text) {
  std::string out;
  for (const char byte : text) {
    const auto value = static_cast<unsigned char>(byte);
    switch (byte) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\v':
        out += "\\v";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (value < 0x20 || value == 0x7F) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02X", value);
          out += hex;
        } else {
          out += byte;
        }
    }
  }
  return out;
}

// The member's name, e.g. "CANONICAL"; "UNKNOWN" for a value out of range.
inline std::string kind_name(query::RewriteKind kind) {
  switch (kind) {
    case query::RewriteKind::CANONICAL:
      return "CANONICAL";
    case query::RewriteKind::EQUIVALENT:
      return "EQUIVALENT";
    case query::RewriteKind::EXPANSION:
      return "EXPANSION";
  }
  return "UNKNOWN";
}

// The operator that writes the kind in rule text, e.g. "->"; "??" for a
// value out of range.
inline std::string kind_operator(query::RewriteKind kind) {
  switch (kind) {
    case query::RewriteKind::CANONICAL:
      return "->";
    case query::RewriteKind::EQUIVALENT:
      return "=>";
    case query::RewriteKind::EXPANSION:
      return "~>";
  }
  return "??";
}

// The member's name, e.g. "MUST_NOT"; "UNKNOWN" for a value out of range.
inline std::string occur_name(query::ClauseOccur occur) {
  switch (occur) {
    case query::ClauseOccur::SHOULD:
      return "SHOULD";
    case query::ClauseOccur::MUST:
      return "MUST";
    case query::ClauseOccur::MUST_NOT:
      return "MUST_NOT";
  }
  return "UNKNOWN";
}

// Rules written "match OP rewrite", separated by " | "; OP is " -> "
// (CANONICAL), " => " (EQUIVALENT) or " ~> " (EXPANSION).
inline std::vector<query::RewriteDefinition> parse_rules(std::string_view text) {
  std::vector<query::RewriteDefinition> rules;
  while (!text.empty()) {
    const std::size_t bar = text.find(" | ");
    const std::string_view statement = text.substr(0, bar);
    text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 3);
    for (const auto& [op, kind] : {std::pair{" -> ", query::RewriteKind::CANONICAL},
                                   std::pair{" => ", query::RewriteKind::EQUIVALENT},
                                   std::pair{" ~> ", query::RewriteKind::EXPANSION}}) {
      const std::size_t at = statement.find(op);
      if (at == std::string_view::npos) continue;
      rules.push_back(query::RewriteDefinition{std::string(statement.substr(0, at)),
                                               std::string(statement.substr(at + 4)), kind});
    }
  }
  return rules;
}

}  // namespace wordmill::testing
