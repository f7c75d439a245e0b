// A program outside the project, built against the installed library, using
// the analyzer so that the ICU dependency has to be found and linked too.
#include <wordmill/english_analyzer.h>

#include <cstdio>

int main() {
  const wordmill::EnglishAnalyzer analyzer;
  const auto tokens = analyzer.analyze("The dog's bowl");
  if (tokens.size() != 2 || tokens[0].text != "dog" || tokens[1].end_offset != 14) {
    std::puts("unexpected tokens from the installed library");
    return 1;
  }
  std::puts("installed wordmill works");
  return 0;
}
