// A program outside the project, built against the installed library.
#include <wordmill/standard_tokenizer.h>

#include <cstdio>

int main() {
  const wordmill::StandardTokenizer tokenizer;
  const auto tokens = tokenizer.tokenize("Hello, world!");
  if (tokens.size() != 2 || tokens[0].text != "Hello" || tokens[1].end_offset != 12) {
    std::puts("unexpected tokens from the installed library");
    return 1;
  }
  std::puts("installed wordmill works");
  return 0;
}
