// Tests of the Porter stemmer (wordmill/porter_stemmer.h) and its in-place
// form (analysis/porter_stemmer_internal.h).
#include "wordmill/porter_stemmer.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/porter_stemmer_internal.h"

namespace wordmill::detail {
namespace {

using namespace std::string_literals;

// One row: the word, its full stem after every step, and why the row is
// there. Each expected stem is worked out by hand through all the steps, so a
// row about step 2 often also shows what steps 3 to 5 then did.
struct StemCase {
  // The three views refer to string literals, which live for the whole program, so rows can be
  // copied into the temporary vectors below without owning any text.
  std::string_view word;
  // Compared byte for byte with the result; where it equals `word`, the row expects the stemmer to
  // change nothing.
  std::string_view stem;
  std::string_view why;
};

// Uses EXPECT rather than ASSERT, so one wrong stem does not hide the rows after it. A failure is
// reported at the line in this helper, not at the caller's row, so the printed word and reason are
// what lead back to the row.
void expect_stems(const std::vector<StemCase>& cases) {
  for (const StemCase& c : cases) {
    EXPECT_EQ(porter_stem(c.word), c.stem) << c.word << ": " << c.why;
  }
}

// True when `text` is well-formed UTF-8: decoding replaces any ill-formed
// sequence by U+FFFD, so only well-formed text survives the round trip.
bool is_valid_utf8(const std::string& text) {
  // Must start empty, because toUTF8String appends. A lone C3, for example, comes back as the
  // three bytes EF BF BD and so differs from the input, while empty text compares equal and counts
  // as valid.
  std::string round_trip;
  icu::UnicodeString::fromUTF8(text).toUTF8String(round_trip);
  return round_trip == text;
}

// Encodes one code point. The macro checks neither the value nor the room left, so the caller must
// pass a code point up to U+10FFFF that is not a surrogate; U8_MAX_LENGTH bytes then suffice.
std::string utf8_of(UChar32 code_point) {
  char bytes[U8_MAX_LENGTH];
  std::int32_t length = 0;
  // Writes at `length` and moves it forward, so it has to start at 0 and ends as the byte count: 3
  // for U+0924. No terminator is written, which is why the string is built with an explicit
  // length.
  U8_APPEND_UNSAFE(bytes, length, code_point);
  return std::string(bytes, static_cast<std::size_t>(length));
}

// The limit counts bytes, not characters: é alone is two bytes and is left alone, while é with an
// s is three bytes and goes through the steps. The row "as" shows the limit at work, since step 1a
// would otherwise take its s.
TEST(PorterStem, ShortWordsAreKeptWhole) {
  expect_stems({
      {"", "", "empty"},
      {"a", "a", "one byte"},
      {"as", "as", "two bytes: the paper would give a"},
      {"is", "is", "two bytes"},
      {"us", "us", "two bytes"},
      {"ss", "ss", "two bytes"},
      {"\xC3\xA9", "\xC3\xA9", "two bytes of one character"},
      {"\xC3\xA9s", "\xC3\xA9", "three bytes: stemmed, the s goes"},
  });
}

// Whether a y is a vowel depends on the letter before it, so the kinds must be worked out from the
// left. In "yyy" the first is a consonant, the second a vowel and the third a consonant; 1c then
// finds the vowel in the stem "yy" and turns the last y into i.
TEST(PorterStem, VowelsAndTheLetterY) {
  expect_stems({
      {"yes", "ye", "a leading y is a consonant, so 1a keeps ye"},
      {"toy", "toi", "y after a vowel is a consonant; o is the stem's vowel"},
      {"sky", "sky", "y after a consonant is a vowel, but the stem sk has none"},
      {"syzygy", "syzygi", "the y's after s and z are the stem's vowels"},
      {"happy", "happi", "1c"},
      {"yyy", "yyi", "y y y alternate consonant, vowel, consonant"},
  });
}

// Here and below, m(x) counts the places in x where a run of vowels is followed by a run of
// consonants. "possibli" passes step 2 because m(possi) = 1 and becomes "possible"; step 4 needs
// more than 1 and refuses ible at m(poss) = 1; 5a then drops the e because m(possibl) = 2.
TEST(PorterStem, DeparturesFromThePaper) {
  expect_stems({
      {"possibli", "possibl", "bli -> ble (paper: only abli), then 4 refuses ible, 5a drops e"},
      {"abli", "abli", "bli: stem a has m = 0"},
      {"analogies", "analog", "1a ies -> i, then the extra rule logi -> log"},
      {"analogi", "analog", "logi -> log, m(ana) = 1"},
      {"biologi", "biologi", "logi refused: m(bio) = 0"},
  });
}

// Every rule of every step, once applied and once refused. The refused rows
// are chosen so that applying the rule anyway would give a different stem.
TEST(PorterStem, Step1a) {
  // "ties" tells ies -> i apart from plain removal of the s, which would give "tie" and keep its e
  // in 5a, as m(ti) = 0. "ponies" cannot show this: "ponie" would also lose its e in 5a and end as
  // "poni".
  expect_stems({
      {"caresses", "caress", "sses -> ss"},
      {"sses", "ss", "sses -> ss; a bare s removal would leave an e that 5a keeps (m = 0)"},
      {"ponies", "poni", "ies -> i"},
      {"ties", "ti", "ies -> i"},
      {"ies", "i", "ies is the whole word"},
      {"cats", "cat", "a single final s goes"},
      {"caress", "caress", "ss stays"},
      {"sss", "sss", "ss before the final s"},
      {"CATS", "CATS", "an uppercase S is not s"},
  });
}

// Removing ed or ing is followed by at most one repair: an e after at, bl or iz, or undoubling, or
// an e when m = 1 and *o holds. *o means the stem ends in consonant, vowel, consonant, the last
// not w, x or y. "hopping" becomes "hopp" and then "hop", and stops there; a second repair would
// make it "hope", since m(hop) = 1 and *o holds.
TEST(PorterStem, Step1b) {
  // The e put back by a repair lets later steps recognise a suffix. "relocated" becomes "relocat",
  // then "relocate", and step 4 removes ate because m(reloc) = 2. In "conflated" step 4 refuses,
  // as m(confl) = 1, and 5a takes the e away again.
  expect_stems({
      {"feed", "feed", "eed kept: m(f) = 0, and ed is then not tried"},
      {"agreed", "agre", "eed -> ee: m(agr) = 1; 5a then drops the e"},
      {"eed", "eed", "eed with an empty stem"},
      {"plastered", "plaster", "ed removed; 4 refuses er (m(plast) = 1)"},
      {"bled", "bled", "ed refused: no vowel in bl"},
      {"motoring", "motor", "ing removed"},
      {"sing", "sing", "ing refused: no vowel in s"},
      {"ated", "at", "at -> ate, then 5a drops the e (*o cannot hold at index 1)"},
      {"conflated", "conflat", "at -> ate; 4 refuses ate (m(confl) = 1); 5a drops e"},
      {"relocated", "reloc", "at -> ate; 4 removes ate"},
      {"troubled", "troubl", "bl -> ble; 5a drops e"},
      {"inevitabled", "inevit", "bl -> ble; 4 removes able"},
      {"sized", "size", "iz -> ize; 5a keeps e after s-i-z"},
      {"modernized", "modern", "iz -> ize; 4 removes ize"},
      {"hopping", "hop", "doubled p undoubled"},
      {"tanned", "tan", "doubled n undoubled"},
      {"falling", "fall", "doubled l kept"},
      {"hissing", "hiss", "doubled s kept"},
      {"fizzed", "fizz", "doubled z kept"},
      {"failing", "fail", "m(fail) = 1 but no *o: no e"},
      {"filing", "file", "m(fil) = 1 and *o: e appended"},
      {"feeding", "feed", "ing removed; no *o at d"},
      {"visiting", "visit", "*o holds but m(visit) = 2: no e"},
      {"electriving", "electriv", "*o holds but m = 3: no e (4 would remove ive)"},
      {"playing", "plai", "*o refused for a final y; 1c"},
      {"ying", "ying", "ing refused: a leading y is a consonant"},
      {"yying", "yy", "y y is consonant, vowel: not a doubled consonant"},
      {"boxing", "box", "*o refused for a final x"},
      {"snowing", "snow", "*o refused for a final w"},
      {"aing", "a", "the word shrinks to one byte; later steps see nothing"},
  });
}

// The test is for a vowel before the y, not for the kind of the y itself, which is why "enjoy"
// changes although its y is a consonant.
TEST(PorterStem, Step1c) {
  expect_stems({
      {"happy", "happi", "y -> i after a stem with a vowel"},
      {"sky", "sky", "refused: no vowel in sk"},
      {"enjoy", "enjoi", "y after a vowel is a consonant and still becomes i"},
  });
}

// A rule applies when the part before its suffix has m > 0. The expected stems include the later
// steps: "relational" becomes "relate" as m(rel) = 1, step 4 refuses ate for that same m, and 5a
// drops the e because m(relat) = 2.
TEST(PorterStem, Step2) {
  expect_stems({
      {"relational", "relat", "ational -> ate; 5a drops e"},
      {"rational", "ration", "ational refused (m(r) = 0), tional not tried; 4 removes al"},
      {"operational", "oper", "ational -> ate; 4 removes ate (tional would end in operat)"},
      {"conditional", "condit", "tional -> tion; 4 removes ion after t"},
      {"stional", "stional", "tional refused (m(s) = 0); 4 refuses al (m(stion) = 1)"},
      {"valenci", "valenc", "enci -> ence; 4 refuses ence; 5a drops e"},
      {"trenci", "trenci", "enci refused: m(tr) = 0"},
      {"hesitanci", "hesit", "anci -> ance; 4 removes ance"},
      {"pranci", "pranci", "anci refused: m(pr) = 0"},
      {"digitizer", "digit", "izer -> ize; 4 removes ize"},
      {"sizer", "sizer", "izer refused (m(s) = 0); 4 refuses er"},
      {"radicalli", "radic", "alli -> al; 3 ical -> ic"},
      {"talli", "talli", "alli refused: m(t) = 0"},
      {"differentli", "differ", "entli -> ent; 4 removes ent"},
      {"sentli", "sentli", "entli refused: m(s) = 0"},
      {"vileli", "vile", "eli -> e; 5a keeps e after v-i-l"},
      {"steli", "steli", "eli refused: m(st) = 0"},
      {"analogousli", "analog", "ousli -> ous; 4 removes ous"},
      {"tabousli", "tabous", "ousli -> ous; 4 refuses ous (m(tab) = 1)"},
      {"trousli", "trousli", "ousli refused: m(tr) = 0"},
      {"organization", "organ", "ization -> ize; 4 removes ize"},
      {"sization", "sizat", "ization refused (m(s) = 0) and ation not tried; 4 removes ion"},
      {"predication", "predic", "ation -> ate; 3 icate -> ic"},
      {"station", "station", "ation refused: m(st) = 0; 4 refuses ion (m(stat) = 1)"},
      {"operator", "oper", "ator -> ate; 4 removes ate"},
      {"skator", "skator", "ator refused: m(sk) = 0"},
      {"formalism", "formal", "alism -> al; 4 refuses al"},
      {"talism", "talism", "alism refused (m(t) = 0); 4 refuses ism"},
      {"nationalism", "nation", "alism -> al; 4 removes al (ism would leave national)"},
      {"decisiveness", "decis", "iveness -> ive; 4 removes ive"},
      {"hopefulness", "hope", "fulness -> ful; 3 removes ful"},
      {"callousness", "callous", "ousness -> ous; 4 refuses ous (m(call) = 1)"},
      {"formaliti", "formal", "aliti -> al"},
      {"nationaliti", "nation", "aliti -> al; 4 removes al (iti would leave national)"},
      {"taliti", "taliti", "aliti refused (m(t) = 0); 4 refuses iti"},
      {"sensitiviti", "sensit", "iviti -> ive; 4 removes ive"},
      {"triviti", "triviti", "iviti refused (m(tr) = 0); 4 refuses iti"},
      {"sensibiliti", "sensibl", "biliti -> ble; 4 refuses ible; 5a drops e"},
      {"sbiliti", "sbiliti", "biliti refused (m(s) = 0); 4 refuses iti"},
  });
}

// Step 3 also asks for m > 0, while step 4 asks for m > 1, and the first two rows show the gap.
// Both lose ate here; the remaining ic then stays in "triplic", as m(tripl) = 1, but goes from
// "sophistic", as m(sophist) = 2.
TEST(PorterStem, Step3) {
  expect_stems({
      {"triplicate", "triplic", "icate -> ic; 4 refuses ic"},
      {"sophisticate", "sophist", "icate -> ic; 4 removes ic (ate would leave sophistic)"},
      {"spicate", "spicat", "icate refused (m(sp) = 0); 5a drops e"},
      {"formative", "form", "ative removed"},
      {"stative", "stativ", "ative refused (m(st) = 0); 5a drops e"},
      {"formalize", "formal", "alize -> al"},
      {"stalize", "staliz", "alize refused (m(st) = 0); 5a drops e"},
      {"electriciti", "electr", "iciti -> ic; 4 removes ic"},
      {"spiciti", "spiciti", "iciti refused (m(sp) = 0); 4 refuses iti"},
      {"electrical", "electr", "ical -> ic; 4 removes ic"},
      {"spical", "spical", "ical refused (m(sp) = 0); 4 refuses al"},
      {"hopeful", "hope", "ful removed"},
      {"sful", "sful", "ful refused: m(s) = 0"},
      {"goodness", "good", "ness removed"},
      {"sness", "sness", "ness refused: m(s) = 0"},
  });
}

// Each suffix needs m > 1 in what stands before it, and ion also needs an s or t there. Refused
// rows ending in e still lose that e in 5a when its own test passes: "active" keeps ive at m(act)
// = 1, then drops the e because m(activ) = 2.
TEST(PorterStem, Step4) {
  expect_stems({
      {"revival", "reviv", "al"},
      {"rival", "rival", "al refused: m(riv) = 1"},
      {"allowance", "allow", "ance"},
      {"dance", "danc", "ance refused (m(d) = 0); 5a drops e"},
      {"inference", "infer", "ence"},
      {"fence", "fenc", "ence refused (m(f) = 0); 5a drops e"},
      {"airliner", "airlin", "er"},
      {"baker", "baker", "er refused: m(bak) = 1"},
      {"gyroscopic", "gyroscop", "ic"},
      {"topic", "topic", "ic refused: m(top) = 1"},
      {"adjustable", "adjust", "able"},
      {"table", "tabl", "able refused (m(t) = 0); 5a drops e"},
      {"defensible", "defens", "ible"},
      {"edible", "edibl", "ible refused (m(ed) = 1); 5a drops e"},
      {"irritant", "irrit", "ant"},
      {"pliant", "pliant", "ant refused: m(pli) = 0"},
      {"replacement", "replac", "ement"},
      {"agreement", "agreement", "ement refused (m(agr) = 1); ment and ent not tried"},
      {"adjustment", "adjust", "ment"},
      {"adoment", "adoment", "ment refused (m(ado) = 1); ent not tried"},
      {"dependent", "depend", "ent"},
      {"decent", "decent", "ent refused: m(dec) = 1"},
      {"adoption", "adopt", "ion after t"},
      {"adhesion", "adhes", "ion after s"},
      {"champion", "champion", "ion after p does not count"},
      {"ion", "ion", "ion with an empty stem does not count"},
      {"homologou", "homolog", "ou"},
      {"tabou", "tabou", "ou refused: m(tab) = 1"},
      {"communism", "commun", "ism"},
      {"prism", "prism", "ism refused: m(pr) = 0"},
      {"activate", "activ", "ate"},
      {"private", "privat", "ate refused (m(priv) = 1); 5a drops e"},
      {"angulariti", "angular", "iti"},
      {"politi", "politi", "iti refused: m(pol) = 1"},
      {"effective", "effect", "ive"},
      {"active", "activ", "ive refused (m(act) = 1); 5a drops e"},
      {"bowdlerize", "bowdler", "ize"},
      {"seize", "seiz", "ize refused (m(se) = 0); 5a drops e"},
  });
}

// 5a drops a final e when m > 1, or when m = 1 and *o does not hold; 5b shortens ll when m > 1.
// Their order matters: "controlle" has to become "controll" first, because 5b looks at the end of
// the word and would find an e there.
TEST(PorterStem, Step5) {
  expect_stems({
      {"probate", "probat", "5a: m > 1"},
      {"rate", "rate", "5a: m = 1 and *o holds"},
      {"cease", "ceas", "5a: m = 1 and no *o"},
      {"wave", "wave", "5a: *o holds at v"},
      {"rowe", "row", "5a: *o refused for w"},
      {"baye", "bay", "5a: *o refused for y"},
      {"the", "the", "5a: m = 0"},
      {"controller", "control", "4 removes er, 5b undoubles ll"},
      {"controlle", "control", "5a drops e and so exposes ll for 5b"},
      {"roll", "roll", "5b refused: m = 1"},
      {"rolls", "roll", "1a, then 5b refused"},
  });
}

// A suffix whose condition fails ends its step, even if a shorter one would pass. In "agreement"
// ement fails at m(agr) = 1; going on to ent would find m(agreem) = 2 and wrongly give "agreem".
// Separate steps do chain: "generalizations" runs through "generalization", "generalize" and
// "general" to "gener".
TEST(PorterStem, FirstMatchedSuffixDecides) {
  expect_stems({
      {"agreement", "agreement", "step 4: ement refused, ment and ent not tried"},
      {"station", "station", "step 2: ation refused"},
      {"adoption", "adopt", "step 4: ion after t"},
      {"generalizations", "gener", "ization -> ize, alize -> al, al removed"},
      {"hyperactivities", "hyperact", "iviti -> ive, then ive removed"},
  });
}

TEST(PorterStem, ComparesBytesAndNeverChangesCase) {
  // A \x escape takes in every hex digit after it, so these rows work because the next letter is s
  // or i; a letter from a to f would have to start a separate literal.
  expect_stems({
      {"RUNNING", "RUNNING", "uppercase letters are consonants and no suffix matches"},
      {"Running", "Run", "only the lowercase part is a suffix"},
      {"Yes", "Ye", "an uppercase Y is a consonant"},
      {"2nd", "2nd", "digits are consonants"},
      {"1990s", "1990", "1a removes the s"},
      {"caf\xC3\xA9s", "caf\xC3\xA9", "the bytes of cafés give those of café"},
      {"\xC3\xA9\xC3\xA9ing", "\xC3\xA9\xC3\xA9ing", "non-ASCII bytes are consonants: no vowel"},
  });
}

// A doubled consonant is undoubled byte by byte, but a doubled byte of 0x80
// or above is the tail of a multi-byte character and stays.
TEST(PorterStem, KeepsMultiByteCharactersWhole) {
  expect_stems({
      {"a\u0924ing", "a\u0924", "U+0924 is E0 A4 A4"},
      {"a\u0924ed", "a\u0924", "the same before ed"},
      {"a\xF0\x90\x90\x90ing", "a\xF0\x90\x90\x90", "U+10410 ends in 90 90"},
  });
  // Every character after a vowel and before ing or ed: its bytes are all
  // consonants, so only the suffix goes and the character stays whole.
  for (UChar32 c = 0x80; c <= 0x10FFFF; ++c) {
    // Surrogates have no UTF-8 form, and utf8_of does not check for them.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // The leading a is the vowel without which ing and ed would be refused. As each character here
    // has at least two bytes, the stem ends in two consonants, so *o cannot hold and no e is
    // appended.
    const std::string stem = "a" + utf8_of(c);
    for (const char* suffix : {"ing", "ed"}) {
      // Compared before asserting: a million assertions would dominate the run.
      const std::string result = porter_stem(stem + suffix);
      // FAIL returns from the test, so the first bad character ends the run instead of flooding
      // the log with similar ones.
      if (result != stem) FAIL() << "U+" << std::hex << c << " " << suffix << ": " << result;
    }
  }
}

// All words of up to four bytes over an alphabet of letters that drive the
// rules and of high bytes: nothing grows, and valid UTF-8 stays valid.
TEST(PorterStem, NeverGrowsAndKeepsUtf8ValidOnShortWords) {
  // The high bytes combine into both valid and broken text: C3 A4 and E0 A4 80 are whole
  // characters, while a lone 80 or a final E0 is not.
  const std::string alphabet = "aeilsyz\x80\xA4\xC3\xE0"s;
  std::vector<std::string> words{""};
  for (int length = 1; length <= 4; ++length) {
    // New words are gathered apart, because appending to `words` while looping over it could
    // reallocate it and invalidate the loop.
    std::vector<std::string> longer;
    for (const std::string& word : words) {
      // Extends just the words made in the previous round; without this, shorter words would be
      // extended again and produce duplicates. The first round starts from the empty word. In all
      // this gives 1 + 11 + 121 + 1331 + 14641 = 16105 words.
      if (word.size() + 1 != static_cast<std::size_t>(length)) continue;
      for (char c : alphabet) longer.push_back(word + c);
    }
    words.insert(words.end(), longer.begin(), longer.end());
  }
  for (const std::string& word : words) {
    for (const std::string& suffixed : {word, word + "ing", word + "ed", word + "s"}) {
      const std::string stem = porter_stem(suffixed);
      // A stem may gain an e, but after losing a longer suffix: "ated" has four bytes and becomes
      // "ate" in step 1b before 5a. Equal length is allowed for words left alone.
      EXPECT_LE(stem.size(), suffixed.size());
      // For input that is already ill-formed, only the length is checked.
      if (is_valid_utf8(suffixed)) {
        EXPECT_TRUE(is_valid_utf8(stem)) << suffixed;
      }
    }
  }
}

// A run of y's alternates consonant and vowel along its whole length. In an
// even run the last y is a vowel: not a doubled consonant, so ing goes and 1c
// turns that y into i. A million y's deep must not exhaust the stack.
TEST(PorterStem, LongRunOfYs) {
  // Both lengths must be even for the expected result below. The short one can be followed by
  // hand: "yyyying" loses ing, and the last y of "yyyy" becomes i, giving "yyyi".
  for (std::size_t length : {std::size_t{4}, std::size_t{1000000}}) {
    const std::string run(length, 'y');
    EXPECT_EQ(porter_stem(run + "ing"), run.substr(0, length - 1) + "i") << length;
  }
}

// Takes porter_stem as the reference, so this test shows that the two forms agree; the tables
// above check the stems themselves.
TEST(PorterStemInPlace, MatchesTheCopyingForm) {
  // The list covers words left unchanged, a word of several steps, undoubling, a dropped e that
  // exposes ll, and multi-byte characters.
  for (std::string_view word : {"", "as", "generalizations", "hopping", "caf\xC3\xA9s", "RUNNING",
                                "controlle", "a\u0924ing"}) {
    // The in-place form edits its argument, so it gets a copy and `word` stays intact for the
    // comparison.
    std::string in_place(word);
    porter_stem_in_place(in_place);
    EXPECT_EQ(in_place, porter_stem(word)) << word;
  }
}

}  // namespace
}  // namespace wordmill::detail
