#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "analysis/html_text_internal.h"
#include "analysis/utf8_internal.h"

namespace wordmill::html {
namespace {

// ------------------------------------------------------------------ tags

enum class Tag : std::uint8_t {
  kOther,  // any element not named below: inline, compared by name
  kA,
  kAddress,
  kApplet,
  kArea,
  kArticle,
  kAside,
  kB,
  kBase,
  kBasefont,
  kBgsound,
  kBig,
  kBlockquote,
  kBody,
  kBr,
  kButton,
  kCaption,
  kCenter,
  kCode,
  kCol,
  kColgroup,
  kDd,
  kDetails,
  kDialog,
  kDir,
  kDiv,
  kDl,
  kDt,
  kEm,
  kEmbed,
  kFieldset,
  kFigcaption,
  kFigure,
  kFont,
  kFooter,
  kForm,
  kFrame,
  kFrameset,
  kH1,
  kH2,
  kH3,
  kH4,
  kH5,
  kH6,
  kHead,
  kHeader,
  kHgroup,
  kHr,
  kHtml,
  kI,
  kIframe,
  kImage,
  kImg,
  kInput,
  kKeygen,
  kLegend,
  kLi,
  kLink,
  kListing,
  kMain,
  kMarquee,
  kMath,
  kMenu,
  kMeta,
  kNav,
  kNobr,
  kNoembed,
  kNoframes,
  kNoscript,
  kObject,
  kOl,
  kOptgroup,
  kOption,
  kP,
  kParam,
  kPlaintext,
  kPre,
  kRb,
  kRp,
  kRt,
  kRtc,
  kS,
  kScript,
  kSearch,
  kSection,
  kSelect,
  kSmall,
  kSource,
  kStrike,
  kStrong,
  kStyle,
  kSummary,
  kSvg,
  kTable,
  kTbody,
  kTd,
  kTemplate,
  kTextarea,
  kTfoot,
  kTh,
  kThead,
  kTitle,
  kTr,
  kTrack,
  kTt,
  kU,
  kUl,
  kWbr,
  kXmp,
  kCount,
};

constexpr std::uint64_t packed(std::string_view name) {
  std::uint64_t key = 0;
  for (char c : name) key = key << 8 | static_cast<unsigned char>(c);
  return key;
}

struct TagName {
  std::string_view name;
  Tag tag;
};

constexpr TagName kTagNames[] = {
    {"a", Tag::kA},
    {"address", Tag::kAddress},
    {"applet", Tag::kApplet},
    {"area", Tag::kArea},
    {"article", Tag::kArticle},
    {"aside", Tag::kAside},
    {"b", Tag::kB},
    {"base", Tag::kBase},
    {"basefont", Tag::kBasefont},
    {"bgsound", Tag::kBgsound},
    {"big", Tag::kBig},
    {"body", Tag::kBody},
    {"br", Tag::kBr},
    {"button", Tag::kButton},
    {"caption", Tag::kCaption},
    {"center", Tag::kCenter},
    {"code", Tag::kCode},
    {"col", Tag::kCol},
    {"colgroup", Tag::kColgroup},
    {"dd", Tag::kDd},
    {"details", Tag::kDetails},
    {"dialog", Tag::kDialog},
    {"dir", Tag::kDir},
    {"div", Tag::kDiv},
    {"dl", Tag::kDl},
    {"dt", Tag::kDt},
    {"em", Tag::kEm},
    {"embed", Tag::kEmbed},
    {"fieldset", Tag::kFieldset},
    {"figure", Tag::kFigure},
    {"font", Tag::kFont},
    {"footer", Tag::kFooter},
    {"form", Tag::kForm},
    {"frame", Tag::kFrame},
    {"frameset", Tag::kFrameset},
    {"h1", Tag::kH1},
    {"h2", Tag::kH2},
    {"h3", Tag::kH3},
    {"h4", Tag::kH4},
    {"h5", Tag::kH5},
    {"h6", Tag::kH6},
    {"head", Tag::kHead},
    {"header", Tag::kHeader},
    {"hgroup", Tag::kHgroup},
    {"hr", Tag::kHr},
    {"html", Tag::kHtml},
    {"i", Tag::kI},
    {"iframe", Tag::kIframe},
    {"image", Tag::kImage},
    {"img", Tag::kImg},
    {"input", Tag::kInput},
    {"keygen", Tag::kKeygen},
    {"legend", Tag::kLegend},
    {"li", Tag::kLi},
    {"link", Tag::kLink},
    {"listing", Tag::kListing},
    {"main", Tag::kMain},
    {"marquee", Tag::kMarquee},
    {"math", Tag::kMath},
    {"menu", Tag::kMenu},
    {"meta", Tag::kMeta},
    {"nav", Tag::kNav},
    {"nobr", Tag::kNobr},
    {"noembed", Tag::kNoembed},
    {"noframes", Tag::kNoframes},
    {"noscript", Tag::kNoscript},
    {"object", Tag::kObject},
    {"ol", Tag::kOl},
    {"optgroup", Tag::kOptgroup},
    {"option", Tag::kOption},
    {"p", Tag::kP},
    {"param", Tag::kParam},
    {"pre", Tag::kPre},
    {"rb", Tag::kRb},
    {"rp", Tag::kRp},
    {"rt", Tag::kRt},
    {"rtc", Tag::kRtc},
    {"s", Tag::kS},
    {"script", Tag::kScript},
    {"search", Tag::kSearch},
    {"section", Tag::kSection},
    {"select", Tag::kSelect},
    {"small", Tag::kSmall},
    {"source", Tag::kSource},
    {"strike", Tag::kStrike},
    {"strong", Tag::kStrong},
    {"style", Tag::kStyle},
    {"summary", Tag::kSummary},
    {"svg", Tag::kSvg},
    {"table", Tag::kTable},
    {"tbody", Tag::kTbody},
    {"td", Tag::kTd},
    {"template", Tag::kTemplate},
    {"textarea", Tag::kTextarea},
    {"tfoot", Tag::kTfoot},
    {"th", Tag::kTh},
    {"thead", Tag::kThead},
    {"title", Tag::kTitle},
    {"tr", Tag::kTr},
    {"track", Tag::kTrack},
    {"tt", Tag::kTt},
    {"u", Tag::kU},
    {"ul", Tag::kUl},
    {"wbr", Tag::kWbr},
    {"xmp", Tag::kXmp},
};

// The names longer than a packed key holds.
constexpr std::string_view kBlockquote = "blockquote";
constexpr std::string_view kFigcaption = "figcaption";
constexpr std::string_view kPlaintext = "plaintext";

struct PackedTag {
  std::uint64_t key;
  Tag tag;
};

// An open-addressed table of the packed names, for one or two probes a tag.
constexpr std::size_t kTagSlots = 512;

constexpr std::size_t tag_slot(std::uint64_t key) {
  return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15ULL) >> 55);
}

struct TagTable {
  std::array<PackedTag, kTagSlots> slots{};  // key 0: empty
  constexpr TagTable() {
    for (const TagName& name : kTagNames) {
      const std::uint64_t key = packed(name.name);
      std::size_t slot = tag_slot(key);
      while (slots[slot].key != 0) slot = (slot + 1) % kTagSlots;
      slots[slot] = {key, name.tag};
    }
  }
};

constexpr TagTable kTagTable;

/// The tag of a lowercased name.
Tag tag_of(std::string_view name) {
  if (name.size() > 8) {
    if (name == kBlockquote) return Tag::kBlockquote;
    if (name == kFigcaption) return Tag::kFigcaption;
    if (name == kPlaintext) return Tag::kPlaintext;
    return Tag::kOther;
  }
  const std::uint64_t key = packed(name);
  for (std::size_t slot = tag_slot(key);; slot = (slot + 1) % kTagSlots) {
    const PackedTag& entry = kTagTable.slots[slot];
    if (entry.key == key) return entry.tag;
    if (entry.key == 0) return Tag::kOther;
  }
}

enum Property : std::uint16_t {
  kBlock = 1,          // starts and ends a line of text
  kSpecial = 2,        // the tree builder's "special" category
  kFormatting = 4,     // kept in the list of active formatting elements
  kScope = 8,          // bounds "in scope"
  kClosesP = 16,       // its start tag closes an open p in button scope
  kImpliedEnd = 32,    // closed by "generate implied end tags"
  kPreformatted = 64,  // keeps its line breaks
  kUnfollowed = 128,   // its start tag sends the page to the full parser
  kVoid = 256,         // has no content and no end
};

struct TagProperties {
  std::array<std::uint16_t, static_cast<std::size_t>(Tag::kCount)> bits{};
  constexpr void set(std::initializer_list<Tag> tags, std::uint16_t property) {
    for (Tag tag : tags) bits[static_cast<std::size_t>(tag)] |= property;
  }
  constexpr TagProperties() {
    using enum Tag;
    set({kAddress, kArticle, kAside,  kBlockquote, kBr,       kCaption, kCenter,   kDd,
         kDetails, kDialog,  kDir,    kDiv,        kDl,       kDt,      kFieldset, kFigcaption,
         kFigure,  kFooter,  kForm,   kFrame,      kH1,       kH2,      kH3,       kH4,
         kH5,      kH6,      kHeader, kHgroup,     kHr,       kLi,      kLegend,   kListing,
         kMain,    kMenu,    kNav,    kOl,         kOptgroup, kOption,  kP,        kPlaintext,
         kPre,     kSection, kSelect, kSummary,    kTable,    kTbody,   kTd,       kTextarea,
         kTfoot,   kTh,      kThead,  kTr,         kUl,       kXmp},
        kBlock);
    set({kAddress,    kApplet,   kArea,   kArticle, kAside,     kBase,     kBasefont, kBgsound,
         kBlockquote, kBody,     kBr,     kButton,  kCaption,   kCenter,   kCol,      kColgroup,
         kDd,         kDetails,  kDir,    kDiv,     kDl,        kDt,       kEmbed,    kFieldset,
         kFigcaption, kFigure,   kFooter, kForm,    kFrame,     kFrameset, kH1,       kH2,
         kH3,         kH4,       kH5,     kH6,      kHead,      kHeader,   kHgroup,   kHr,
         kHtml,       kIframe,   kImg,    kInput,   kKeygen,    kLi,       kLink,     kListing,
         kMain,       kMarquee,  kMenu,   kMeta,    kNav,       kNoembed,  kNoframes, kNoscript,
         kObject,     kOl,       kP,      kParam,   kPlaintext, kPre,      kScript,   kSearch,
         kSection,    kSelect,   kSource, kStyle,   kSummary,   kTable,    kTbody,    kTd,
         kTemplate,   kTextarea, kTfoot,  kTh,      kThead,     kTitle,    kTr,       kTrack,
         kUl,         kWbr,      kXmp},
        kSpecial);
    set({kA, kB, kBig, kCode, kEm, kFont, kI, kNobr, kS, kSmall, kStrike, kStrong, kTt, kU},
        kFormatting);
    set({kApplet, kCaption, kHtml, kTable, kTd, kTh, kMarquee, kObject, kTemplate}, kScope);
    set({kAddress, kArticle,   kAside,    kBlockquote, kCenter, kDetails, kDialog,  kDir,
         kDiv,     kDl,        kFieldset, kFigcaption, kFigure, kFooter,  kHeader,  kHgroup,
         kMain,    kMenu,      kNav,      kOl,         kP,      kSection, kSummary, kUl,
         kH1,      kH2,        kH3,       kH4,         kH5,     kH6,      kPre,     kListing,
         kForm,    kPlaintext, kLi,       kDd,         kDt,     kHr,      kXmp,     kTable},
        kClosesP);
    set({kDd, kDt, kLi, kOptgroup, kOption, kP, kRb, kRp, kRt, kRtc}, kImpliedEnd);
    set({kPre, kListing, kTextarea, kPlaintext, kXmp}, kPreformatted);
    // Misnesting, moves and modes of the tree builder not followed here; a
    // dialog and a search are read differently by builders of other years.
    set({kApplet, kDialog, kFrameset, kMarquee, kMath, kOptgroup, kOption, kRb, kRp, kRt, kRtc,
         kSearch},
        kUnfollowed);
    set({kArea, kBase, kBasefont, kBgsound, kBr, kCol, kEmbed, kFrame, kHr, kImage, kImg, kInput,
         kKeygen, kLink, kMeta, kParam, kSource, kTrack, kWbr},
        kVoid);
  }
};

constexpr TagProperties kTagProperties;

bool has(Tag tag, std::uint16_t property) {
  return (kTagProperties.bits[static_cast<std::size_t>(tag)] & property) != 0;
}

bool is_heading(Tag tag) { return tag >= Tag::kH1 && tag <= Tag::kH6; }

bool is_table_section(Tag tag) {
  return tag == Tag::kTbody || tag == Tag::kThead || tag == Tag::kTfoot;
}

// ------------------------------------------------------------ characters

/// ASCII whitespace as the tokenizer and the tree builder take it (a
/// carriage return of the page is a line feed by then).
bool is_html_space(unsigned char c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
}

bool is_alpha(unsigned char c) { return static_cast<unsigned char>((c | 0x20) - 'a') < 26; }

bool is_alnum(unsigned char c) { return is_alpha(c) || static_cast<unsigned char>(c - '0') < 10; }

char lowered(unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c); }

/// The length of the whitespace character (as Python's str.split() takes
/// it) at p, of a multi-byte UTF-8 sequence; 0 if it is none.
std::size_t wide_space(const char* p, const char* end) {
  const auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p[i]); };
  const std::ptrdiff_t left = end - p;
  switch (b(0)) {
    case 0xc2:  // U+0085, U+00A0
      return left >= 2 && (b(1) == 0x85 || b(1) == 0xa0) ? 2 : 0;
    case 0xe1:  // U+1680
      return left >= 3 && b(1) == 0x9a && b(2) == 0x80 ? 3 : 0;
    case 0xe2:  // U+2000-200A, U+2028, U+2029, U+202F, U+205F
      if (left < 3) return 0;
      if (b(1) == 0x80)
        return (b(2) >= 0x80 && b(2) <= 0x8a) || b(2) == 0xa8 || b(2) == 0xa9 || b(2) == 0xaf ? 3
                                                                                              : 0;
      return b(1) == 0x81 && b(2) == 0x9f ? 3 : 0;
    case 0xe3:  // U+3000
      return left >= 3 && b(1) == 0x80 && b(2) == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

/// The bytes that are part of a word whatever follows them: ASCII but for
/// whitespace, controls and DEL, and the bytes of multi-byte sequences but
/// the leads of those that may be whitespace.
struct WordBytes {
  std::array<bool, 256> word{};
  constexpr WordBytes() {
    for (int c = 0; c < 256; ++c) {
      word[static_cast<std::size_t>(c)] =
          c < 0x80 ? c > ' ' && c != 0x7f : c != 0xc2 && c != 0xe1 && c != 0xe2 && c != 0xe3;
    }
  }
};
constexpr WordBytes kWordBytes;

/// Text put together as the parsed reading gives it: words joined by one
/// space, lines by one line feed, no empty line.
class Lines {
 public:
  explicit Lines(bool breaks) : breaks_(breaks) {}

  /// Text of the page; `preformatted` keeps its line feeds (and a carriage
  /// return of the page's own, which the parser makes a line feed: `raw`;
  /// one from a character reference is a space).
  void add(const char* p, const char* end, bool preformatted, bool raw) {
    // The state in locals, which the bytes written cannot be taken to
    // change.
    bool at_start = at_line_start_;
    bool pending = pending_space_;
    std::string& out = out_;
    const auto word = [&] {
      if (at_start) {
        if (!out.empty()) out.push_back('\n');
        at_start = false;
        pending = false;
      } else if (pending) {
        out.push_back(' ');
        pending = false;
      }
    };
    while (p < end) {
      const auto c = static_cast<unsigned char>(*p);
      if (is_word_byte(c)) {
        // A run of the bytes of words, copied at once.
        const char* run = p;
        do {
          ++p;
        } while (p < end && is_word_byte(static_cast<unsigned char>(*p)));
        word();
        out.append(run, static_cast<std::size_t>(p - run));
        continue;
      }
      if (c < 0x80) {
        ++p;
        if (c == 0x7f && breaks_) {
          at_start = true;
          pending = false;
        } else if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1c && c <= 0x1f)) {
          if (preformatted && (c == '\n' || (raw && c == '\r'))) {
            at_start = true;
            pending = false;
          } else if (!at_start) {
            pending = true;
          }
        } else {  // a control character, or DEL in a title
          word();
          out.push_back(static_cast<char>(c));
        }
        continue;
      }
      if (const std::size_t width = wide_space(p, end)) {
        if (!at_start) pending = true;
        p += width;
        continue;
      }
      word();
      out.push_back(static_cast<char>(c));
      ++p;
    }
    at_line_start_ = at_start;
    pending_space_ = pending;
  }

  /// An ASCII byte that is no whitespace, DEL or control, or a byte of a
  /// sequence that cannot be whitespace (not the lead of one that may be).
  static bool is_word_byte(unsigned char c) { return kWordBytes.word[c]; }

  void line_break() {
    at_line_start_ = true;
    pending_space_ = false;
  }

  std::string take() { return std::move(out_); }
  void reserve(std::size_t size) { out_.reserve(size); }

 private:
  std::string out_;
  bool at_line_start_ = true;
  bool pending_space_ = false;
  bool breaks_;
};

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xc0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

// What a numeric reference to U+0080-U+009F stands for, as windows-1252
// reads those bytes; 0 where it stays as it is.
constexpr std::uint16_t kC1Replacements[32] = {
    0x20ac, 0,      0x201a, 0x0192, 0x201e, 0x2026, 0x2020, 0x2021, 0x02c6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017d, 0,      0,      0x2018, 0x2019, 0x201c, 0x201d, 0x2022,
    0x2013, 0x2014, 0x02dc, 0x2122, 0x0161, 0x203a, 0x0153, 0,      0x017e, 0x0178,
};

/// Reads the character reference whose "&" is at p (in text, not in an
/// attribute) into `out`; returns where the text goes on after it, which is
/// p + 1 with "&" in `out` for one that is not a reference.
const char* character_reference(const char* p, const char* end, std::string& out) {
  const char* q = p + 1;
  if (q < end && *q == '#') {
    ++q;
    bool hex = false;
    if (q < end && (*q == 'x' || *q == 'X')) {
      hex = true;
      ++q;
    }
    const char* digits = q;
    std::uint32_t value = 0;
    for (; q < end; ++q) {
      const auto c = static_cast<unsigned char>(*q);
      std::uint32_t digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        digit = (c | 0x20) - 'a' + 10;
      } else {
        break;
      }
      value = value * (hex ? 16 : 10) + digit;
      if (value > 0x10ffff) value = 0x110000;  // stays too large
    }
    if (q == digits) {  // no digits: the "&#" (or "&#x") is text
      out.append(p, static_cast<std::size_t>(q - p));
      return q;
    }
    if (q < end && *q == ';') ++q;
    if (value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
      value = 0xfffd;
    } else if (value >= 0x80 && value <= 0x9f && kC1Replacements[value - 0x80] != 0) {
      value = kC1Replacements[value - 0x80];
    }
    append_utf8(out, value);
    return q;
  }
  // A named one: the longest name of the table that the text starts with.
  const char* name_end = q;
  while (name_end < end && name_end - q < static_cast<std::ptrdiff_t>(kLongestReferenceName) &&
         is_alnum(static_cast<unsigned char>(*name_end))) {
    ++name_end;
  }
  if (name_end < end && *name_end == ';' &&
      name_end - q < static_cast<std::ptrdiff_t>(kLongestReferenceName)) {
    ++name_end;
  }
  for (const char* candidate_end = name_end; candidate_end > q; --candidate_end) {
    const std::string_view candidate(q, static_cast<std::size_t>(candidate_end - q));
    const auto* found =
        std::lower_bound(kNamedReferences.begin(), kNamedReferences.end(), candidate,
                         [](const NamedReference& r, std::string_view n) { return r.name < n; });
    if (found != kNamedReferences.end() && found->name == candidate) {
      out.append(found->value);
      return candidate_end;
    }
  }
  out.push_back('&');
  return q;
}

// ------------------------------------------------------------- the walk

/// Why a page goes to the full parser.
struct Unfollowed {
  int line;  // where, for tracing
};

struct Element {
  Tag tag;
  std::string_view name;  // for kOther and SVG, as the page writes it; else empty
  bool foreign = false;   // of an SVG drawing
  std::uint32_t id = 0;   // for the list of active formatting elements
};

/// How text in a raw text element is read, and where it goes.
enum class RawKind { kRawText, kRcdata, kScript };
enum class Sink { kNone, kVisible, kTitle };

enum class Quirks { kInitial, kNo, kQuirks, kUnknown };
enum class Phase { kBeforeHead, kInHead, kInHeadNoscript, kAfterHead, kBody };
enum class Mode { kBody, kTable, kTableBody, kRow, kCell, kCaption, kColumnGroup };

constexpr std::size_t kDeepest = 512;

class Reader {
 public:
  explicit Reader(std::string_view page)
      : begin_(page.data()), end_(page.data() + page.size()), text_(true), title_(false) {
    // About a third of a page is its text.
    text_.reserve(page.size() / 2);
  }

  /// Whether a name as the page writes it is `lowered` in ASCII lowercase.
  static bool same_name(std::string_view written, std::string_view lowered_name) {
    if (written.size() != lowered_name.size()) return false;
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (lowered(static_cast<unsigned char>(written[i])) != lowered_name[i]) return false;
    }
    return true;
  }

  VisibleText read() {
    const char* p = begin_;
    while (p < end_) {
      const char* lt =
          static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end_ - p)));
      const char* stop = lt ? lt : end_;
      if (stop > p) data_text(p, stop);
      if (!lt) break;
      p = markup(lt);
    }
    return {text_.take(), title_.take()};
  }

 private:
  // ---- tokenizing

  /// Text in the data state, with its character references.
  void data_text(const char* p, const char* end) {
    while (p < end) {
      const char* amp =
          static_cast<const char*>(std::memchr(p, '&', static_cast<std::size_t>(end - p)));
      const char* stop = amp ? amp : end;
      if (stop > p) characters(p, stop, true);
      if (!amp) return;
      scratch_.clear();
      p = character_reference(amp, end, scratch_);
      characters(scratch_.data(), scratch_.data() + scratch_.size(), false);
    }
  }

  /// The markup whose "<" is at p; returns where the data state goes on.
  const char* markup(const char* lt) {
    const char* p = lt + 1;
    if (p == end_) {
      characters(lt, p, true);
      return p;
    }
    const auto c = static_cast<unsigned char>(*p);
    if (c == '!') {
      if (end_ - p >= 3 && p[1] == '-' && p[2] == '-') return comment(p + 3);
      if (foreign_ > 0 && end_ - p >= 8 && std::memcmp(p + 1, "[CDATA[", 7) == 0)
        throw Unfollowed{__LINE__};
      const char* after = to_greater_than(p + 1);  // a doctype, CDATA or a bogus comment
      doctype(p + 1, after);
      return after;
    }
    if (c == '?') return to_greater_than(p + 1);
    if (c == '/') {
      ++p;
      if (p == end_) {
        characters(lt, p, true);
        return p;
      }
      if (*p == '>') return p + 1;
      if (!is_alpha(static_cast<unsigned char>(*p))) return to_greater_than(p);
      return tag(p, false);
    }
    if (is_alpha(c)) return tag(p, true);
    characters(lt, p, true);
    return p;
  }

  /// What a "<!" declaration from p to its end says of the document's
  /// mode, when it is the doctype that comes first.
  void doctype(const char* p, const char* end) {
    if (quirks_ != Quirks::kInitial) return;
    constexpr std::string_view kDoctype = "doctype";
    if (end - p < 8 || !same_name(std::string_view(p, 7), kDoctype)) return;  // a comment
    // "<!DOCTYPE html>" is the standard mode; what the others mean (by
    // long lists of public identifiers) is not worked out here.
    const char* q = p + 7;
    while (q < end && is_html_space(static_cast<unsigned char>(*q))) ++q;
    const char* name = q;
    while (q < end && *q != '>' && !is_html_space(static_cast<unsigned char>(*q))) ++q;
    const bool html = same_name(std::string_view(name, static_cast<std::size_t>(q - name)), "html");
    while (q < end && is_html_space(static_cast<unsigned char>(*q))) ++q;
    quirks_ = html && q < end && *q == '>' ? Quirks::kNo : Quirks::kUnknown;
  }

  /// A token other than a doctype, a comment or whitespace: without a
  /// doctype before it, the document is in quirks mode.
  void content_token() {
    if (quirks_ == Quirks::kInitial) quirks_ = Quirks::kQuirks;
  }

  const char* to_greater_than(const char* p) {
    const char* gt =
        static_cast<const char*>(std::memchr(p, '>', static_cast<std::size_t>(end_ - p)));
    return gt ? gt + 1 : end_;
  }

  /// After "<!--": the comment's end, as the comment states find it.
  const char* comment(const char* p) {
    if (p < end_ && *p == '>') return p + 1;
    if (end_ - p >= 2 && p[0] == '-' && p[1] == '>') return p + 2;
    for (const char* q = p; end_ - q >= 3;) {
      const char* dash =
          static_cast<const char*>(std::memchr(q, '-', static_cast<std::size_t>(end_ - q)));
      if (!dash || end_ - dash < 3) break;
      if (dash[1] == '-') {
        if (dash[2] == '>') return dash + 3;
        if (dash[2] == '!' && end_ - dash >= 4 && dash[3] == '>') return dash + 4;
      }
      q = dash + 1;
    }
    return end_;
  }

  /// Past a tag's name: its attributes, to its ">"; whether the tag ended
  /// there (a tag cut short by the end of the page is no tag).
  const char* attributes(const char* p, bool& ended) {
    enum { kBeforeName, kName, kAfterName, kBeforeValue, kUnquoted, kAfterQuoted, kSelfClosing };
    int state = kBeforeName;
    ended = false;
    self_closing_ = false;
    while (p < end_) {
      const auto c = static_cast<unsigned char>(*p);
      switch (state) {
        case kBeforeName:
          if (is_html_space(c)) {
            ++p;
          } else if (c == '/' || c == '>') {
            state = kAfterName;
          } else {
            state = kName;
            ++p;  // "=" as a name's first character is part of the name
          }
          break;
        case kName:
          if (is_html_space(c) || c == '/' || c == '>') {
            state = kAfterName;
          } else if (c == '=') {
            state = kBeforeValue;
            ++p;
          } else {
            ++p;
          }
          break;
        case kAfterName:
          if (is_html_space(c)) {
            ++p;
          } else if (c == '/') {
            state = kSelfClosing;
            ++p;
          } else if (c == '=') {
            state = kBeforeValue;
            ++p;
          } else if (c == '>') {
            ended = true;
            return p + 1;
          } else {
            state = kName;
          }
          break;
        case kBeforeValue:
          if (is_html_space(c)) {
            ++p;
          } else if (c == '"' || c == '\'') {
            const char* close = static_cast<const char*>(
                std::memchr(p + 1, c, static_cast<std::size_t>(end_ - p - 1)));
            if (!close) return end_;
            p = close + 1;
            state = kAfterQuoted;
          } else if (c == '>') {
            ended = true;
            return p + 1;
          } else {
            state = kUnquoted;
          }
          break;
        case kUnquoted:
          if (is_html_space(c)) {
            state = kBeforeName;
          } else if (c == '>') {
            ended = true;
            return p + 1;
          }
          ++p;
          break;
        case kAfterQuoted:
          if (is_html_space(c)) {
            state = kBeforeName;
            ++p;
          } else if (c == '/') {
            state = kSelfClosing;
            ++p;
          } else if (c == '>') {
            ended = true;
            return p + 1;
          } else {
            state = kBeforeName;
          }
          break;
        case kSelfClosing:
          if (c == '>') {
            ended = true;
            self_closing_ = true;
            return p + 1;
          }
          state = kBeforeName;
          break;
      }
    }
    return end_;
  }

  /// A start or end tag whose name starts at p.
  const char* tag(const char* p, bool start) {
    const char* name_begin = p;
    while (p < end_ && !is_html_space(static_cast<unsigned char>(*p)) && *p != '/' && *p != '>')
      ++p;
    const std::size_t length = static_cast<std::size_t>(p - name_begin);
    tag_name_ = std::string_view(name_begin, length);
    std::string_view name;
    if (length <= sizeof name_buffer_) {
      for (std::size_t i = 0; i < length; ++i)
        name_buffer_[i] = lowered(static_cast<unsigned char>(name_begin[i]));
      name = std::string_view(name_buffer_, length);
    } else {
      long_name_.assign(name_begin, length);
      for (char& ch : long_name_) ch = lowered(static_cast<unsigned char>(ch));
      name = long_name_;
    }
    bool ended;
    const char* after = attributes(p, ended);
    if (!ended) return end_;
    const Tag t = tag_of(name);
    content_token();
    if (start) {
      start_tag(t, name);
      if (raw_ != kNoRaw) after = raw_text(after);
      if (plaintext_) {
        characters(after, end_, true);
        return end_;
      }
      if (plaintext_hidden_) return end_;
    } else {
      end_tag(t, name);
    }
    return after;
  }

  static constexpr int kNoRaw = -1;

  /// The content of a raw text, RCDATA or script element, from p, to its
  /// end tag (read as a tag, with its attributes) or the end of the page.
  const char* raw_text(const char* p) {
    const RawKind kind = raw_kind_;
    const Sink sink = raw_sink_;
    const std::string_view name = raw_name_;
    raw_ = kNoRaw;
    const char* close = kind == RawKind::kScript ? script_end(p) : raw_end(p, name);
    const char* content_end = close ? close : end_;
    if (sink != Sink::kNone) {
      if (kind == RawKind::kRcdata) {
        const char* q = p;
        while (q < content_end) {
          const char* amp = static_cast<const char*>(
              std::memchr(q, '&', static_cast<std::size_t>(content_end - q)));
          const char* stop = amp ? amp : content_end;
          raw_characters(sink, q, stop, true);
          if (!amp) break;
          scratch_.clear();
          q = character_reference(amp, content_end, scratch_);
          raw_characters(sink, scratch_.data(), scratch_.data() + scratch_.size(), false);
        }
      } else {
        raw_characters(sink, p, content_end, true);
      }
    }
    if (!close) return end_;
    bool ended;
    const char* after = attributes(close + 2 + name.size(), ended);
    if (!ended) return end_;
    raw_end_tag();
    return after;
  }

  void raw_characters(Sink sink, const char* p, const char* end, bool raw) {
    if (sink == Sink::kTitle) {
      title_.add(p, end, false, raw);
    } else if (hidden_ == 0) {
      text_.add(p, end, pre_depth_ > 0, raw);
    }
  }

  /// Whether an end tag of `name` starts at p ("</" at p).
  bool end_tag_of(const char* p, std::string_view name) const {
    const char* q = p + 2;
    if (static_cast<std::size_t>(end_ - q) < name.size() + 1) return false;
    for (char ch : name) {
      if (lowered(static_cast<unsigned char>(*q++)) != ch) return false;
    }
    const auto c = static_cast<unsigned char>(*q);
    return is_html_space(c) || c == '/' || c == '>';
  }

  const char* raw_end(const char* p, std::string_view name) const {
    while (p < end_) {
      const char* lt =
          static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end_ - p)));
      if (!lt) return nullptr;
      if (end_ - lt > 1 && lt[1] == '/' && end_tag_of(lt, name)) return lt;
      p = lt + 1;
    }
    return nullptr;
  }

  /// Where "</script" ends a script's data, through the escaped and double
  /// escaped states of "<!--" and "<script" within it.
  const char* script_end(const char* p) const {
    enum { kData, kEscaped, kDoubleEscaped };
    int state = kData;
    int dashes = 0;
    constexpr std::string_view kScriptName = "script";
    while (p < end_) {
      const auto c = static_cast<unsigned char>(*p);
      if (state == kData) {
        const char* lt =
            static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end_ - p)));
        if (!lt) return nullptr;
        p = lt + 1;
        if (p == end_) return nullptr;
        if (*p == '/') {
          if (end_tag_of(lt, kScriptName)) return lt;
        } else if (*p == '!' && end_ - p >= 3 && p[1] == '-' && p[2] == '-') {
          // "<!--" escapes; its dashes count towards "-->" at once.
          p += 3;
          state = kEscaped;
          dashes = 2;
        }
        continue;
      }
      // Escaped or double escaped: "-->" returns to the data state.
      if (c == '-') {
        ++dashes;
        ++p;
        continue;
      }
      if (c == '>' && dashes >= 2) {
        state = kData;
        dashes = 0;
        ++p;
        continue;
      }
      dashes = 0;
      if (c != '<') {
        ++p;
        continue;
      }
      const char* lt = p;
      ++p;
      if (state == kEscaped) {
        if (p < end_ && *p == '/') {
          if (end_tag_of(lt, kScriptName)) return lt;
          ++p;
        } else if (p < end_ && is_alpha(static_cast<unsigned char>(*p))) {
          const char* after = script_word(p);
          if (after) {
            state = kDoubleEscaped;
            p = after;
          }
        }
      } else if (p < end_ && *p == '/') {
        const char* after = script_word(p + 1);
        if (after) state = kEscaped;
        ++p;
        if (after) p = after;
      }
    }
    return nullptr;
  }

  /// After "<" or "</" in escaped script data: past "script" and the
  /// whitespace, "/" or ">" that must follow it for the state to change, or
  /// nullptr when the letters there are not that.
  const char* script_word(const char* p) const {
    const char* q = p;
    while (q < end_ && is_alpha(static_cast<unsigned char>(*q))) ++q;
    if (q == end_) return nullptr;
    const auto c = static_cast<unsigned char>(*q);
    if (!(is_html_space(c) || c == '/' || c == '>')) return nullptr;
    if (q - p != 6) return nullptr;
    constexpr std::string_view kScriptName = "script";
    for (std::size_t i = 0; i < 6; ++i) {
      if (lowered(static_cast<unsigned char>(p[i])) != kScriptName[i]) return nullptr;
    }
    // The terminator itself is read in the state that follows: a ">" there
    // does not end the escape, a "-" would count; leave it.
    return q;
  }

  // ---- tree building

  void begin_raw(RawKind kind, Sink sink, std::string_view name) {
    raw_ = 0;
    raw_kind_ = kind;
    raw_sink_ = sink;
    raw_name_ = name;
  }

  /// Character tokens of the page (raw: as written, so that a carriage
  /// return is a line break) or of a reference.
  void characters(const char* p, const char* end, bool raw) {
    if (template_depth_ > 0) return;
    if (phase_ != Phase::kBody) {
      while (p < end && is_html_space(static_cast<unsigned char>(*p))) ++p;
      if (p == end) return;
      content_token();
      enter_body();
    }
    switch (mode_) {
      case Mode::kTable:
      case Mode::kTableBody:
      case Mode::kRow:
      case Mode::kColumnGroup:
        for (const char* q = p; q < end; ++q) {
          if (!is_html_space(static_cast<unsigned char>(*q))) throw Unfollowed{__LINE__};
        }
        if (hidden_ == 0) text_.add(p, end, pre_depth_ > 0, raw);
        return;
      default:
        if (foreign_ == 0) reconstruct_formatting();
        if (hidden_ == 0) text_.add(p, end, pre_depth_ > 0, raw);
    }
  }

  void enter_body() {
    phase_ = Phase::kBody;
    stack_.clear();
    stack_.push_back({Tag::kHtml, {}});
    stack_.push_back({Tag::kBody, {}});
  }

  Tag current() const { return stack_.back().tag; }

  void push(Tag tag) {
    if (stack_.size() >= kDeepest) throw Unfollowed{__LINE__};
    stack_.push_back({tag, tag == Tag::kOther ? tag_name_ : std::string_view(), false, ++next_id_});
    if (tag == Tag::kTd || tag == Tag::kTh || tag == Tag::kCaption || tag == Tag::kObject) {
      active_.push_back(kMarkerEntry);
    }
    if (has(tag, kBlock)) block_break();
    if (has(tag, kPreformatted)) ++pre_depth_;
    if (tag == Tag::kObject || tag == Tag::kNoscript) ++hidden_;
    if (tag == Tag::kSelect) ++select_depth_;
  }

  /// Pops the current element. A formatting element popped so stays in the
  /// list of active formatting elements, to be made again where text
  /// follows, until its own end tag or the marker before it.
  void pop() {
    const Tag tag = stack_.back().tag;
    stack_.pop_back();
    if (tag == Tag::kObject || tag == Tag::kNoscript) --hidden_;
    if (tag == Tag::kSelect) --select_depth_;
    if (has(tag, kPreformatted)) --pre_depth_;
    if (has(tag, kBlock)) block_break();
  }

  void block_break() {
    if (hidden_ == 0) text_.line_break();
  }

  /// Pops to and with the topmost element of `tag`.
  void pop_until(Tag tag) {
    while (true) {
      const Tag t = current();
      pop();
      if (t == tag) return;
    }
  }

  // ---- the list of active formatting elements

  struct Active {
    Tag tag;
    std::uint32_t id;  // of its element; 0 for a marker
  };
  static constexpr Active kMarkerEntry{Tag::kCount, 0};

  bool on_stack(std::uint32_t id) const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (it->id == id) return true;
    }
    return false;
  }

  /// The index of the last entry of `tag` after the last marker, or -1.
  std::ptrdiff_t active_entry(Tag tag) const {
    for (auto i = static_cast<std::ptrdiff_t>(active_.size()); i-- > 0;) {
      if (active_[static_cast<std::size_t>(i)].id == 0) return -1;
      if (active_[static_cast<std::size_t>(i)].tag == tag) return i;
    }
    return -1;
  }

  void clear_formatting_to_marker() {
    while (!active_.empty()) {
      const bool marker = active_.back().id == 0;
      active_.pop_back();
      if (marker) return;
    }
  }

  /// Opens again the formatting elements that are in the list but no
  /// longer open, as the tree builder does before text and inline elements.
  void reconstruct_formatting() {
    if (active_.empty() || active_.back().id == 0 || on_stack(active_.back().id)) return;
    std::size_t i = active_.size() - 1;
    while (i > 0 && active_[i - 1].id != 0 && !on_stack(active_[i - 1].id)) --i;
    for (; i < active_.size(); ++i) {
      push(active_[i].tag);
      active_[i].id = stack_.back().id;
    }
  }

  void push_formatting(Tag tag) {
    // Three alike already: the earliest would leave the list, which the
    // list's entries, kept without attributes here, cannot tell.
    int alike = 0;
    for (auto it = active_.rbegin(); it != active_.rend() && it->id != 0; ++it) {
      if (it->tag == tag) ++alike;
    }
    if (alike >= 3) throw Unfollowed{__LINE__};
    push(tag);
    active_.push_back({tag, stack_.back().id});
  }

  /// The adoption agency's cases that move nothing; true when the end tag
  /// was dealt with, false when it is to be read as any other end tag.
  bool adopt(Tag subject) {
    if (current() == subject) {
      bool listed = false;
      for (const Active& a : active_) listed = listed || a.id == stack_.back().id;
      if (!listed) {
        pop();
        return true;
      }
    }
    const std::ptrdiff_t entry = active_entry(subject);
    if (entry < 0) return false;
    const std::uint32_t id = active_[static_cast<std::size_t>(entry)].id;
    std::size_t index = stack_.size();
    for (std::size_t k = stack_.size(); k-- > 0;) {
      if (stack_[k].id == id) {
        index = k;
        break;
      }
    }
    if (index == stack_.size()) {
      active_.erase(active_.begin() + entry);
      return true;
    }
    for (std::size_t k = stack_.size(); k-- > index + 1;) {
      if (bounds(stack_[k].tag, Scope::kDefault)) return true;  // not in scope: ignored
    }
    for (std::size_t k = index + 1; k < stack_.size(); ++k) {
      // A furthest block: the algorithm moves elements about.
      if (has(stack_[k].tag, kSpecial)) throw Unfollowed{__LINE__};
    }
    while (stack_.size() > index) pop();
    active_.erase(active_.begin() + entry);
    return true;
  }

  void pop_until_heading() {
    while (true) {
      const Tag t = current();
      pop();
      if (is_heading(t)) return;
    }
  }

  void generate_implied_end_tags(Tag except = Tag::kCount) {
    while (has(current(), kImpliedEnd) && current() != except) pop();
  }

  enum class Scope { kDefault, kButton, kListItem, kTable };

  bool bounds(Tag t, Scope scope) const {
    switch (scope) {
      case Scope::kTable:
        return t == Tag::kHtml || t == Tag::kTable || t == Tag::kTemplate;
      case Scope::kButton:
        return has(t, kScope) || t == Tag::kButton;
      case Scope::kListItem:
        return has(t, kScope) || t == Tag::kOl || t == Tag::kUl;
      default:
        return has(t, kScope);
    }
  }

  template <typename Matches>
  bool in_scope(Matches matches, Scope scope) const {
    for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
      if (matches(it->tag)) return true;
      if (bounds(it->tag, scope)) return false;
    }
    return false;
  }

  bool in_scope(Tag tag, Scope scope = Scope::kDefault) const {
    return in_scope([tag](Tag t) { return t == tag; }, scope);
  }

  void close_p_in_button_scope() {
    if (in_scope(Tag::kP, Scope::kButton)) {
      generate_implied_end_tags(Tag::kP);
      pop_until(Tag::kP);
    }
  }

  void reset_mode() {
    for (std::size_t i = stack_.size(); i-- > 0;) {
      switch (stack_[i].tag) {
        case Tag::kTd:
        case Tag::kTh:
          mode_ = Mode::kCell;
          return;
        case Tag::kTr:
          mode_ = Mode::kRow;
          return;
        case Tag::kTbody:
        case Tag::kThead:
        case Tag::kTfoot:
          mode_ = Mode::kTableBody;
          return;
        case Tag::kCaption:
          mode_ = Mode::kCaption;
          return;
        case Tag::kColgroup:
          mode_ = Mode::kColumnGroup;
          return;
        case Tag::kTable:
          mode_ = Mode::kTable;
          return;
        case Tag::kBody:
        case Tag::kHtml:
          mode_ = Mode::kBody;
          return;
        default:
          break;
      }
    }
    mode_ = Mode::kBody;
  }

  /// Elements read in the head: the first title, and what is skipped.
  /// Returns false for a tag that is not one of them.
  bool head_element(Tag t, std::string_view name, bool in_head) {
    switch (t) {
      case Tag::kBase:
      case Tag::kBasefont:
      case Tag::kBgsound:
      case Tag::kLink:
      case Tag::kMeta:
        return true;
      case Tag::kTitle:
        begin_raw(RawKind::kRcdata, seen_title_ ? Sink::kNone : Sink::kTitle, name);
        seen_title_ = true;
        return true;
      case Tag::kStyle:
      case Tag::kNoframes:
        begin_raw(RawKind::kRawText, Sink::kNone, name);
        return true;
      case Tag::kScript:
        begin_raw(RawKind::kScript, Sink::kNone, name);
        return true;
      case Tag::kNoscript:
        // The parser runs without scripting: in the head its content is
        // read as the head's, in the body as elements.
        if (!in_head) return false;
        phase_ = Phase::kInHeadNoscript;
        return true;
      default:
        return false;
    }
  }

  /// Inside a template: its content is no text of the page (and its
  /// elements no part of the tree), so only where it ends is looked for,
  /// through the raw text and RCDATA elements whose ends are found apart.
  void start_in_template(Tag t, std::string_view name) {
    if (t == Tag::kSvg) return start_in_foreign(t, name);
    if (has(t, kUnfollowed) || t == Tag::kSelect) throw Unfollowed{__LINE__};
    switch (t) {
      case Tag::kTemplate:
        ++template_depth_;
        return;
      case Tag::kTitle:
        // Where a title in a template in the head ends up is not followed.
        if (phase_ != Phase::kBody) throw Unfollowed{__LINE__};
        [[fallthrough]];
      case Tag::kTextarea:
        begin_raw(RawKind::kRcdata, Sink::kNone, name);
        return;
      case Tag::kStyle:
      case Tag::kXmp:
      case Tag::kIframe:
      case Tag::kNoembed:
      case Tag::kNoframes:
        begin_raw(RawKind::kRawText, Sink::kNone, name);
        return;
      case Tag::kScript:
        begin_raw(RawKind::kScript, Sink::kNone, name);
        return;
      case Tag::kPlaintext:
        plaintext_hidden_ = true;
        return;
      case Tag::kCaption:
      case Tag::kCol:
      case Tag::kColgroup:
      case Tag::kTbody:
      case Tag::kTd:
      case Tag::kTfoot:
      case Tag::kTh:
      case Tag::kThead:
      case Tag::kTr:
        // A template of table parts is read in the table's modes, in which
        // most start tags are dropped, raw text ones too.
        throw Unfollowed{__LINE__};
      default:
        return;
    }
  }

  /// In a select, only its options, option groups and text are followed:
  /// builders of other years read the rest there in other ways.
  void start_in_select(Tag t, std::string_view name) {
    switch (t) {
      case Tag::kOption:
        if (current() == Tag::kOption) pop();
        push(t);
        return;
      case Tag::kOptgroup:
        while (current() == Tag::kOption || current() == Tag::kOptgroup) pop();
        push(t);
        return;
      case Tag::kScript:
        begin_raw(RawKind::kScript, Sink::kNone, name);
        return;
      default:
        throw Unfollowed{__LINE__};
    }
  }

  void begin_template() {
    if (phase_ == Phase::kBeforeHead || phase_ == Phase::kInHeadNoscript) phase_ = Phase::kInHead;
    template_depth_ = 1;
  }

  void start_tag(Tag t, std::string_view name) {
    if (foreign_ > 0) return start_in_foreign(t, name);
    if (template_depth_ > 0) return start_in_template(t, name);
    if (select_depth_ > 0) return start_in_select(t, name);
    if (t == Tag::kTemplate) {
      // Read by the head's rules wherever it is, but in a table's column
      // group, which it would not close.
      if (phase_ == Phase::kBody && mode_ == Mode::kColumnGroup) throw Unfollowed{__LINE__};
      return begin_template();
    }
    if (has(t, kUnfollowed)) throw Unfollowed{__LINE__};
    switch (phase_) {
      case Phase::kBeforeHead:
        if (t == Tag::kHtml) return;
        phase_ = Phase::kInHead;
        if (t == Tag::kHead) return;
        [[fallthrough]];
      case Phase::kInHeadNoscript:
        if (phase_ == Phase::kInHeadNoscript) {
          if (t == Tag::kHtml || t == Tag::kHead || t == Tag::kNoscript) return;
          if (t == Tag::kBasefont || t == Tag::kBgsound || t == Tag::kLink || t == Tag::kMeta ||
              t == Tag::kNoframes || t == Tag::kStyle) {
            head_element(t, name, true);
            return;
          }
          phase_ = Phase::kInHead;
        }
        [[fallthrough]];
      case Phase::kInHead:
        if (t == Tag::kHtml || t == Tag::kHead) return;
        if (head_element(t, name, true)) return;
        phase_ = Phase::kAfterHead;
        [[fallthrough]];
      case Phase::kAfterHead:
        if (t == Tag::kHtml || t == Tag::kHead) return;
        if (head_element(t, name, false)) return;
        enter_body();
        if (t == Tag::kBody) return;
        break;
      case Phase::kBody:
        break;
    }
    start_in_mode(t, name);
  }

  void end_tag(Tag t, std::string_view name) {
    if (foreign_ > 0) {
      // Only the current element's own end tag is followed.
      const Element& e = stack_.back();
      if (t == Tag::kSvg ? e.tag != Tag::kSvg : !same_name(e.name, name))
        throw Unfollowed{__LINE__};
      stack_.pop_back();
      --foreign_;
      return;
    }
    if (template_depth_ > 0) {
      if (t == Tag::kTemplate) --template_depth_;
      return;
    }
    // With no template open, its end tag is ignored.
    if (t == Tag::kTemplate) return;
    if (select_depth_ > 0 && t != Tag::kOption && t != Tag::kOptgroup && t != Tag::kSelect) {
      throw Unfollowed{__LINE__};
    }
    switch (phase_) {
      case Phase::kInHeadNoscript:
        if (t == Tag::kNoscript) {
          phase_ = Phase::kInHead;
          return;
        }
        if (t != Tag::kBr) return;
        phase_ = Phase::kInHead;
        [[fallthrough]];
      case Phase::kBeforeHead:
        if (phase_ == Phase::kBeforeHead) {
          if (t != Tag::kHead && t != Tag::kBody && t != Tag::kHtml && t != Tag::kBr) return;
          phase_ = Phase::kInHead;
        }
        [[fallthrough]];
      case Phase::kInHead:
        if (t == Tag::kHead) {
          phase_ = Phase::kAfterHead;
          return;
        }
        if (t != Tag::kBody && t != Tag::kHtml && t != Tag::kBr) return;
        phase_ = Phase::kAfterHead;
        [[fallthrough]];
      case Phase::kAfterHead:
        if (t != Tag::kBody && t != Tag::kHtml && t != Tag::kBr) return;
        enter_body();
        break;
      case Phase::kBody:
        break;
    }
    end_in_mode(t, name);
  }

  /// The end tag that closes a raw text element (the tree builder's text
  /// mode pops the current node, whatever its name).
  void raw_end_tag() {
    if (raw_pushed_) {
      raw_pushed_ = false;
      pop();
    }
  }

  /// An SVG element. Those that break out of the drawing, and those in
  /// which HTML or raw text would be read again, are not followed.
  void start_in_foreign(Tag t, std::string_view name) {
    if (t != Tag::kOther && t != Tag::kSvg && t != Tag::kA && t != Tag::kImage)
      throw Unfollowed{__LINE__};
    if (name == "desc" || name == "foreignobject" || name == "ruby" || name == "span" ||
        name == "sub" || name == "sup" || name == "var") {
      throw Unfollowed{__LINE__};
    }
    if (self_closing_) return;
    if (stack_.size() >= kDeepest) throw Unfollowed{__LINE__};
    stack_.push_back({t, tag_name_, true, ++next_id_});
    ++foreign_;
  }

  void start_in_mode(Tag t, std::string_view name) {
    switch (mode_) {
      case Mode::kBody:
        return start_in_body(t, name);
      case Mode::kTable:
        return start_in_table(t, name);
      case Mode::kTableBody:
        switch (t) {
          case Tag::kTr:
            clear_to_table_body();
            push(Tag::kTr);
            mode_ = Mode::kRow;
            return;
          case Tag::kTh:
          case Tag::kTd:
            clear_to_table_body();
            push(Tag::kTr);
            mode_ = Mode::kRow;
            return start_in_mode(t, name);
          case Tag::kCaption:
          case Tag::kCol:
          case Tag::kColgroup:
          case Tag::kTbody:
          case Tag::kTfoot:
          case Tag::kThead:
            if (!in_scope(is_table_section, Scope::kTable)) return;
            clear_to_table_body();
            pop();
            mode_ = Mode::kTable;
            return start_in_mode(t, name);
          default:
            return start_in_table(t, name);
        }
      case Mode::kRow:
        switch (t) {
          case Tag::kTh:
          case Tag::kTd:
            clear_to_row();
            push(t);
            mode_ = Mode::kCell;
            return;
          case Tag::kCaption:
          case Tag::kCol:
          case Tag::kColgroup:
          case Tag::kTbody:
          case Tag::kTfoot:
          case Tag::kThead:
          case Tag::kTr:
            if (!in_scope(Tag::kTr, Scope::kTable)) return;
            clear_to_row();
            pop();
            mode_ = Mode::kTableBody;
            return start_in_mode(t, name);
          default:
            return start_in_table(t, name);
        }
      case Mode::kCell:
        switch (t) {
          case Tag::kCaption:
          case Tag::kCol:
          case Tag::kColgroup:
          case Tag::kTbody:
          case Tag::kTd:
          case Tag::kTfoot:
          case Tag::kTh:
          case Tag::kThead:
          case Tag::kTr:
            if (!in_scope([](Tag x) { return x == Tag::kTd || x == Tag::kTh; }, Scope::kTable))
              return;
            close_cell();
            return start_in_mode(t, name);
          default:
            return start_in_body(t, name);
        }
      case Mode::kCaption:
        switch (t) {
          case Tag::kCaption:
          case Tag::kCol:
          case Tag::kColgroup:
          case Tag::kTbody:
          case Tag::kTd:
          case Tag::kTfoot:
          case Tag::kTh:
          case Tag::kThead:
          case Tag::kTr:
            if (!in_scope(Tag::kCaption, Scope::kTable)) return;
            close_caption();
            return start_in_mode(t, name);
          default:
            return start_in_body(t, name);
        }
      case Mode::kColumnGroup:
        if (t == Tag::kHtml) return;
        if (t == Tag::kCol) return;
        if (current() != Tag::kColgroup) return;
        pop();
        mode_ = Mode::kTable;
        return start_in_mode(t, name);
    }
  }

  void end_in_mode(Tag t, std::string_view name) {
    switch (mode_) {
      case Mode::kBody:
        return end_in_body(t, name);
      case Mode::kTable:
        return end_in_table(t);
      case Mode::kTableBody:
        switch (t) {
          case Tag::kTbody:
          case Tag::kTfoot:
          case Tag::kThead:
            if (!in_scope(t, Scope::kTable)) return;
            clear_to_table_body();
            pop();
            mode_ = Mode::kTable;
            return;
          case Tag::kTable:
            if (!in_scope(is_table_section, Scope::kTable)) return;
            clear_to_table_body();
            pop();
            mode_ = Mode::kTable;
            return end_in_mode(t, name);
          case Tag::kBody:
          case Tag::kCaption:
          case Tag::kCol:
          case Tag::kColgroup:
          case Tag::kHtml:
          case Tag::kTd:
          case Tag::kTh:
          case Tag::kTr:
            return;
          default:
            return end_in_table(t);
        }
      case Mode::kRow:
        switch (t) {
          case Tag::kTr:
            if (!in_scope(Tag::kTr, Scope::kTable)) return;
            clear_to_row();
            pop();
            mode_ = Mode::kTableBody;
            return;
          case Tag::kTable:
            if (!in_scope(Tag::kTr, Scope::kTable)) return;
            clear_to_row();
            pop();
            mode_ = Mode::kTableBody;
            return end_in_mode(t, name);
          case Tag::kTbody:
          case Tag::kTfoot:
          case Tag::kThead:
            if (!in_scope(t, Scope::kTable) || !in_scope(Tag::kTr, Scope::kTable)) return;
            clear_to_row();
            pop();
            mode_ = Mode::kTableBody;
            return end_in_mode(t, name);
          case Tag::kBody:
          case Tag::kCaption:
          case Tag::kCol:
          case Tag::kColgroup:
          case Tag::kHtml:
          case Tag::kTd:
          case Tag::kTh:
            return;
          default:
            return end_in_table(t);
        }
      case Mode::kCell:
        switch (t) {
          case Tag::kTd:
          case Tag::kTh:
            if (!in_scope(t, Scope::kTable)) return;
            generate_implied_end_tags();
            pop_until(t);
            clear_formatting_to_marker();
            mode_ = Mode::kRow;
            return;
          case Tag::kBody:
          case Tag::kCaption:
          case Tag::kCol:
          case Tag::kColgroup:
          case Tag::kHtml:
            return;
          case Tag::kTable:
          case Tag::kTbody:
          case Tag::kTfoot:
          case Tag::kThead:
          case Tag::kTr:
            if (!in_scope(t, Scope::kTable)) return;
            close_cell();
            return end_in_mode(t, name);
          default:
            return end_in_body(t, name);
        }
      case Mode::kCaption:
        switch (t) {
          case Tag::kCaption:
            if (!in_scope(Tag::kCaption, Scope::kTable)) return;
            close_caption();
            return;
          case Tag::kTable:
            if (!in_scope(Tag::kCaption, Scope::kTable)) return;
            close_caption();
            return end_in_mode(t, name);
          case Tag::kBody:
          case Tag::kCol:
          case Tag::kColgroup:
          case Tag::kHtml:
          case Tag::kTbody:
          case Tag::kTd:
          case Tag::kTfoot:
          case Tag::kTh:
          case Tag::kThead:
          case Tag::kTr:
            return;
          default:
            return end_in_body(t, name);
        }
      case Mode::kColumnGroup:
        if (t == Tag::kCol) return;
        if (current() != Tag::kColgroup) return;
        pop();
        mode_ = Mode::kTable;
        if (t == Tag::kColgroup) return;
        return end_in_mode(t, name);
    }
  }

  void close_cell() {
    generate_implied_end_tags();
    while (current() != Tag::kTd && current() != Tag::kTh) pop();
    pop();
    clear_formatting_to_marker();
    mode_ = Mode::kRow;
  }

  void close_caption() {
    generate_implied_end_tags();
    pop_until(Tag::kCaption);
    clear_formatting_to_marker();
    mode_ = Mode::kTable;
  }

  void clear_to_table() {
    while (current() != Tag::kTable && current() != Tag::kHtml) pop();
  }
  void clear_to_table_body() {
    while (!is_table_section(current()) && current() != Tag::kHtml) pop();
  }
  void clear_to_row() {
    while (current() != Tag::kTr && current() != Tag::kHtml) pop();
  }

  void start_in_table(Tag t, std::string_view name) {
    switch (t) {
      case Tag::kCaption:
        clear_to_table();
        push(Tag::kCaption);
        mode_ = Mode::kCaption;
        return;
      case Tag::kColgroup:
        clear_to_table();
        push(Tag::kColgroup);
        mode_ = Mode::kColumnGroup;
        return;
      case Tag::kCol:
        clear_to_table();
        push(Tag::kColgroup);
        mode_ = Mode::kColumnGroup;
        return;
      case Tag::kTbody:
      case Tag::kTfoot:
      case Tag::kThead:
        clear_to_table();
        push(t);
        mode_ = Mode::kTableBody;
        return;
      case Tag::kTd:
      case Tag::kTh:
      case Tag::kTr:
        clear_to_table();
        push(Tag::kTbody);
        mode_ = Mode::kTableBody;
        return start_in_mode(t, name);
      case Tag::kTable:
        if (!in_scope(Tag::kTable, Scope::kTable)) return;
        pop_until(Tag::kTable);
        reset_mode();
        return start_in_mode(t, name);
      case Tag::kStyle:
        begin_raw(RawKind::kRawText, Sink::kNone, name);
        return;
      case Tag::kScript:
        begin_raw(RawKind::kScript, Sink::kNone, name);
        return;
      case Tag::kForm:
        if (form_open_) return;
        form_open_ = true;
        // Made and closed at once: its breaks, and the form pointer kept.
        block_break();
        return;
      default:
        throw Unfollowed{__LINE__};
    }
  }

  void end_in_table(Tag t) {
    switch (t) {
      case Tag::kTable:
        if (!in_scope(Tag::kTable, Scope::kTable)) return;
        pop_until(Tag::kTable);
        reset_mode();
        return;
      case Tag::kBody:
      case Tag::kCaption:
      case Tag::kCol:
      case Tag::kColgroup:
      case Tag::kHtml:
      case Tag::kTbody:
      case Tag::kTd:
      case Tag::kTfoot:
      case Tag::kTh:
      case Tag::kThead:
      case Tag::kTr:
        return;
      default:
        throw Unfollowed{__LINE__};
    }
  }

  void start_in_body(Tag t, std::string_view name) {
    switch (t) {
      case Tag::kHtml:
      case Tag::kBody:
      case Tag::kHead:
      case Tag::kBase:
      case Tag::kBasefont:
      case Tag::kBgsound:
      case Tag::kLink:
      case Tag::kMeta:
      case Tag::kCaption:
      case Tag::kCol:
      case Tag::kColgroup:
      case Tag::kFrame:
      case Tag::kTbody:
      case Tag::kTd:
      case Tag::kTfoot:
      case Tag::kTh:
      case Tag::kThead:
      case Tag::kTr:
        return;
      case Tag::kTitle:
        begin_raw(RawKind::kRcdata, Sink::kVisible, name);
        return;
      case Tag::kSvg:
        reconstruct_formatting();
        return start_in_foreign(t, name);
      case Tag::kSelect:
        // One in a table is read in a mode of its own.
        if (mode_ != Mode::kBody || in_scope(Tag::kSelect)) throw Unfollowed{__LINE__};
        reconstruct_formatting();
        push(t);
        return;
      case Tag::kStyle:
      case Tag::kNoframes:
      case Tag::kIframe:
      case Tag::kNoembed:
        begin_raw(RawKind::kRawText, Sink::kNone, name);
        return;
      case Tag::kScript:
        begin_raw(RawKind::kScript, Sink::kNone, name);
        return;
      case Tag::kH1:
      case Tag::kH2:
      case Tag::kH3:
      case Tag::kH4:
      case Tag::kH5:
      case Tag::kH6:
        close_p_in_button_scope();
        if (is_heading(current())) pop();
        push(t);
        return;
      case Tag::kForm:
        if (form_open_) return;
        close_p_in_button_scope();
        push(t);
        form_open_ = true;
        return;
      case Tag::kLi:
        for (auto i = stack_.size(); i-- > 0;) {
          const Tag node = stack_[i].tag;
          if (node == Tag::kLi) {
            generate_implied_end_tags(Tag::kLi);
            pop_until(Tag::kLi);
            break;
          }
          if (has(node, kSpecial) && node != Tag::kAddress && node != Tag::kDiv && node != Tag::kP)
            break;
        }
        close_p_in_button_scope();
        push(t);
        return;
      case Tag::kDd:
      case Tag::kDt:
        for (auto i = stack_.size(); i-- > 0;) {
          const Tag node = stack_[i].tag;
          if (node == Tag::kDd || node == Tag::kDt) {
            generate_implied_end_tags(node);
            pop_until(node);
            break;
          }
          if (has(node, kSpecial) && node != Tag::kAddress && node != Tag::kDiv && node != Tag::kP)
            break;
        }
        close_p_in_button_scope();
        push(t);
        return;
      case Tag::kPlaintext:
        close_p_in_button_scope();
        push(t);
        plaintext_ = true;
        return;
      case Tag::kButton:
        if (in_scope(Tag::kButton)) throw Unfollowed{__LINE__};
        reconstruct_formatting();
        push(t);
        return;
      case Tag::kA: {
        const std::ptrdiff_t entry = active_entry(Tag::kA);
        if (entry >= 0) {
          const std::uint32_t id = active_[static_cast<std::size_t>(entry)].id;
          adopt(Tag::kA);
          // What the agency left of it would be taken out of the middle.
          if (on_stack(id)) throw Unfollowed{__LINE__};
          for (std::size_t k = 0; k < active_.size(); ++k) {
            if (active_[k].id == id) {
              active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(k));
              break;
            }
          }
        }
        reconstruct_formatting();
        push_formatting(t);
        return;
      }
      case Tag::kNobr:
        reconstruct_formatting();
        if (in_scope(Tag::kNobr)) {
          adopt(Tag::kNobr);
          reconstruct_formatting();
        }
        push_formatting(t);
        return;
      case Tag::kTable:
        // In quirks mode a table does not close a p; where the mode is
        // not known, what that would change is not followed.
        if (in_scope(Tag::kP, Scope::kButton)) {
          if (quirks_ == Quirks::kUnknown) throw Unfollowed{__LINE__};
          if (quirks_ != Quirks::kQuirks) close_p_in_button_scope();
        }
        push(t);
        mode_ = Mode::kTable;
        return;
      case Tag::kBr:
        reconstruct_formatting();
        block_break();
        return;
      case Tag::kHr:
        close_p_in_button_scope();
        block_break();
        return;
      case Tag::kTextarea:
        push(t);
        raw_pushed_ = true;
        begin_raw(RawKind::kRcdata, Sink::kVisible, name);
        return;
      case Tag::kXmp:
        close_p_in_button_scope();
        reconstruct_formatting();
        push(t);
        raw_pushed_ = true;
        begin_raw(RawKind::kRawText, Sink::kVisible, name);
        return;
      case Tag::kParam:
      case Tag::kSource:
      case Tag::kTrack:
        return;
      default:
        if (has(t, kClosesP)) {
          close_p_in_button_scope();
          push(t);
          return;
        }
        // Any other element, an inline one, a void one but those above,
        // object (with its marker) and a formatting element.
        reconstruct_formatting();
        if (has(t, kFormatting)) {
          push_formatting(t);
        } else if (!has(t, kVoid)) {
          push(t);
        }
        return;
    }
  }

  void end_in_body(Tag t, std::string_view name) {
    switch (t) {
      case Tag::kBody:
      case Tag::kHtml:
        return;
      case Tag::kAddress:
      case Tag::kArticle:
      case Tag::kAside:
      case Tag::kBlockquote:
      case Tag::kButton:
      case Tag::kCenter:
      case Tag::kDetails:
      case Tag::kDir:
      case Tag::kDiv:
      case Tag::kDl:
      case Tag::kFieldset:
      case Tag::kFigcaption:
      case Tag::kFigure:
      case Tag::kFooter:
      case Tag::kHeader:
      case Tag::kHgroup:
      case Tag::kListing:
      case Tag::kMain:
      case Tag::kMenu:
      case Tag::kNav:
      case Tag::kOl:
      case Tag::kPre:
      case Tag::kSection:
      case Tag::kSummary:
      case Tag::kUl:
        if (!in_scope(t)) return;
        generate_implied_end_tags();
        pop_until(t);
        return;
      case Tag::kForm: {
        const bool open = form_open_;
        form_open_ = false;
        if (!open) return;
        if (!in_scope(Tag::kForm)) {
          // The form stays on the stack while no pointer names it; a later
          // end tag of it would then be read another way.
          for (const Element& e : stack_) {
            if (e.tag == Tag::kForm) throw Unfollowed{__LINE__};
          }
          return;
        }
        generate_implied_end_tags();
        if (current() != Tag::kForm) throw Unfollowed{__LINE__};
        pop();
        return;
      }
      case Tag::kP:
        if (!in_scope(Tag::kP, Scope::kButton)) {
          block_break();  // an empty p made for it
          return;
        }
        generate_implied_end_tags(Tag::kP);
        pop_until(Tag::kP);
        return;
      case Tag::kLi:
        if (!in_scope(Tag::kLi, Scope::kListItem)) return;
        generate_implied_end_tags(Tag::kLi);
        pop_until(Tag::kLi);
        return;
      case Tag::kDd:
      case Tag::kDt:
        if (!in_scope(t)) return;
        generate_implied_end_tags(t);
        pop_until(t);
        return;
      case Tag::kH1:
      case Tag::kH2:
      case Tag::kH3:
      case Tag::kH4:
      case Tag::kH5:
      case Tag::kH6:
        if (!in_scope(is_heading, Scope::kDefault)) return;
        generate_implied_end_tags();
        pop_until_heading();
        return;
      case Tag::kObject:
        if (!in_scope(Tag::kObject)) return;
        generate_implied_end_tags();
        pop_until(Tag::kObject);
        clear_formatting_to_marker();
        return;
      case Tag::kBr:
        reconstruct_formatting();
        block_break();
        return;
      default:
        break;
    }
    if (has(t, kFormatting) && adopt(t)) return;
    // Any other end tag: the nearest open element of its name, unless a
    // special element comes first.
    for (auto i = stack_.size(); i-- > 0;) {
      const Element& e = stack_[i];
      if (e.tag == t && (t != Tag::kOther || same_name(e.name, name))) {
        // What is above it is not special: implied ones and inline ones of
        // other names, popped with it.
        while (stack_.size() > i) pop();
        return;
      }
      if (has(e.tag, kSpecial)) return;
    }
  }

  const char* begin_;
  const char* end_;
  Lines text_;
  Lines title_;
  std::string scratch_;
  std::string long_name_;
  char name_buffer_[32];
  std::vector<Element> stack_;
  std::vector<Active> active_;  // the list of active formatting elements
  Quirks quirks_ = Quirks::kInitial;
  std::uint32_t next_id_ = 0;
  Phase phase_ = Phase::kBeforeHead;
  Mode mode_ = Mode::kBody;
  int hidden_ = 0;
  int foreign_ = 0;  // SVG elements open
  int template_depth_ = 0;
  int select_depth_ = 0;           // selects open         // templates open
  bool plaintext_hidden_ = false;  // the rest of the page is a template's
  bool self_closing_ = false;      // of the tag just read
  int pre_depth_ = 0;
  bool form_open_ = false;
  bool seen_title_ = false;
  bool plaintext_ = false;  // the rest of the page is text
  bool raw_pushed_ = false;
  int raw_ = kNoRaw;
  RawKind raw_kind_ = RawKind::kRawText;
  Sink raw_sink_ = Sink::kNone;
  std::string_view raw_name_;  // lowercased, in name_buffer_ while it is read
  std::string_view tag_name_;  // the current tag's, as the page writes it
};

}  // namespace

bool is_utf8(std::string_view page) {
  const auto* p = reinterpret_cast<const unsigned char*>(page.data());
  const std::size_t n = page.size();
  std::size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time, the most of any page.
    if (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    std::size_t subpart = 0;
    const std::size_t length = detail::utf8_sequence_length(p + i, n - i, &subpart);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::optional<VisibleText> visible_text(std::string_view page) {
  if (std::memchr(page.data(), '\0', page.size()) != nullptr) return std::nullopt;
  try {
    Reader reader(page);
    return reader.read();
  } catch (const Unfollowed& u) {
#ifdef WORDMILL_HTML_TEXT_TRACE
    std::fprintf(stderr, "html_text: not followed (html_text.cpp:%d)\n", u.line);
#else
    (void)u;
#endif
    return std::nullopt;
  }
}

}  // namespace wordmill::html
