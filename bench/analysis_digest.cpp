// Prints a digest of everything the analysis chain and its helpers produce on
// a prose file, on the mixed text made from it and on deterministic random
// bytes, one line per configuration. Two builds whose outputs are the same
// byte for byte print the same lines, so a performance change is checked by
// diffing this tool's output before and after it.
//
//   build/bench/analysis_digest bench/corpus/english.txt > before.txt
//   (change, rebuild)
//   build/bench/analysis_digest bench/corpus/english.txt | diff before.txt -
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis_inputs.h"
#include "wordmill/english_analyzer.h"
#include "wordmill/porter_stemmer.h"
#include "wordmill/standard_tokenizer.h"
#include "wordmill/text.h"

namespace {

using namespace wordmill;
using wordmill::bench::Digest;
using wordmill::bench::hex64;

// Configurations whose collect_terms disagreed with analyze.
int mismatches = 0;

// Bytes of every kind: ASCII, well-formed multi-byte sequences, stray
// continuation bytes, truncated sequences, surrogates encoded in UTF-8 and
// bytes that never occur in UTF-8, in runs separated by spaces and colons.
std::string random_bytes(std::size_t size) {
  std::string bytes;
  bytes.reserve(size);
  std::uint64_t k = 0;
  while (bytes.size() < size) {
    const std::uint64_t r = bench::mix64(k++);
    switch (r % 8) {
      case 0:
        bytes += ' ';
        break;
      case 1:
        bytes += static_cast<char>('a' + (r >> 8) % 26);
        break;
      case 2:
        bytes += static_cast<char>(0x80 + (r >> 8) % 0x80);
        break;
      case 3:
        bytes += ":'s";
        break;
      case 4:
        bytes += "\xC3\xA9";
        break;
      case 5:
        bytes += "\xED\xA0\x80";
        break;
      case 6:
        bytes += static_cast<char>((r >> 8) % 0x80);
        break;
      default:
        bytes += "\xF0\x9F\x98";
        break;
    }
  }
  return bytes;
}

void line(const std::string& text_name, const std::string& what, std::size_t count,
          std::uint64_t digest) {
  std::printf("%-8s %-40s %10zu %s\n", text_name.c_str(), what.c_str(), count,
              hex64(digest).c_str());
}

void tokens_line(const std::string& text_name, const std::string& what,
                 const std::vector<Token>& tokens) {
  line(text_name, what, tokens.size(), bench::digest_tokens(tokens));
}

// Every operation on one text: the tokenizer at two maxima, the analyzer in
// several configurations, and each helper on every raw token text.
void digest_text(const std::string& name, const std::string& text) {
  const std::vector<Token> raw = StandardTokenizer(255).tokenize(text);
  tokens_line(name, "tokenizer max 255", raw);
  tokens_line(name, "tokenizer max 3", StandardTokenizer(3).tokenize(text));

  struct Config {
    const char* what;
    EnglishAnalyzerOptions options;
  };
  std::vector<Config> configs;
  configs.push_back({"chain default", {}});
  {
    EnglishAnalyzerOptions o;
    o.ascii_folding = true;
    configs.push_back({"chain folding", o});
  }
  {
    EnglishAnalyzerOptions o;
    o.unicode_normalization = false;
    o.lowercase = false;
    o.english_possessive = false;
    o.stop_filter = false;
    o.stemming = false;
    configs.push_back({"chain nothing", o});
  }
  {
    EnglishAnalyzerOptions o;
    o.lowercase = false;
    configs.push_back({"chain no lowercase", o});
  }
  {
    EnglishAnalyzerOptions o;
    o.unicode_normalization = false;
    o.ascii_folding = true;
    configs.push_back({"chain no nfkc, folding", o});
  }
  {
    EnglishAnalyzerOptions o;
    o.english_possessive = false;
    o.stemming = false;
    configs.push_back({"chain no possessive, no stemming", o});
  }
  {
    EnglishAnalyzerOptions o;
    o.use_default_stop_words = false;
    o.stop_words = {"The", "of", "caf\xC3\xA9", "", "ＡＢＣ", "дружба"};
    o.stem_exclusion_set = {"running", "generalizations", "Москва", "hopping"};
    configs.push_back({"chain own stop words, exclusions", o});
  }
  {
    EnglishAnalyzerOptions o;
    o.split_word_parts = true;
    configs.push_back({"chain word parts", o});
  }
  for (const Config& config : configs) {
    const EnglishAnalyzer analyzer(config.options);
    const std::vector<Token> tokens = analyzer.analyze(text);
    tokens_line(name, config.what, tokens);
    // The token-free path must give exactly the texts of these tokens; a
    // difference is printed (and fails the run) rather than digested, so
    // that the lines stay comparable with builds that lack the path.
    PackedTerms terms;
    analyzer.collect_terms(text, terms);
    bool same = terms.size() == tokens.size();
    for (std::size_t i = 0; same && i < terms.size(); ++i) same = terms[i] == tokens[i].text;
    if (!same) {
      std::printf("%-8s %-40s collect_terms differs from analyze\n", name.c_str(), config.what);
      ++mismatches;
    }
  }

  struct Helper {
    const char* what;
    std::string (*apply)(std::string_view);
  };
  const Helper helpers[] = {
      {"normalize_nfkc_utf8", detail::normalize_nfkc_utf8},
      {"lowercase_utf8", detail::lowercase_utf8},
      {"ascii_fold_utf8", detail::ascii_fold_utf8},
      {"strip_english_possessive_suffix", detail::strip_english_possessive_suffix},
      {"porter_stem", detail::porter_stem},
  };
  for (const Helper& helper : helpers) {
    Digest digest;
    for (const Token& token : raw) digest.term(helper.apply(token.text));
    line(name, helper.what, raw.size(), digest.value());
  }
  for (int flags = 0; flags < 8; ++flags) {
    Digest digest;
    for (const Token& token : raw) {
      digest.term(detail::normalize_english_token_utf8(token.text, (flags & 1) != 0,
                                                       (flags & 2) != 0, (flags & 4) != 0));
    }
    line(name, "normalize_english_token_utf8 flags " + std::to_string(flags), raw.size(),
         digest.value());
  }
  // The whole-text helpers on the first MiB, which holds every kind of line.
  const std::string_view head = std::string_view(text).substr(0, std::size_t{1} << 20);
  const auto whole = [&](const char* what, std::string (*apply)(std::string_view)) {
    Digest d;
    d.term(apply(head));
    line(name, what, head.size(), d.value());
  };
  whole("first MiB: normalize_nfkc_utf8", detail::normalize_nfkc_utf8);
  whole("first MiB: lowercase_utf8", detail::lowercase_utf8);
  whole("first MiB: ascii_fold_utf8", detail::ascii_fold_utf8);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PROSE_FILE\n", argv[0]);
    return 2;
  }
  try {
    const std::string prose = bench::read_file(argv[1]);
    digest_text("english", prose);
    digest_text("mixed", bench::make_mixed_text(prose));
    digest_text("bytes", random_bytes(1 << 20));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return mismatches == 0 ? 0 : 1;
}
