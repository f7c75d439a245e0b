// Analyzes a text file with the default English analyzer and prints one line
// per token: position, UTF-16 offsets, increment and term.
//
//   wordmill_example examples/sample.txt
#include <wordmill/english_analyzer.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: wordmill_example FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "cannot open " << argv[1] << '\n';
    return 1;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    const wordmill::EnglishAnalyzer analyzer;
    std::printf("%-8s %-14s %-4s %s\n", "position", "offsets", "inc", "term");
    for (const wordmill::Token& token : analyzer.analyze(text)) {
      const std::string offsets =
          "[" + std::to_string(token.start_offset) + ", " + std::to_string(token.end_offset) + ")";
      std::printf("%-8zu %-14s %-4zu %s\n", token.position, offsets.c_str(),
                  token.position_increment, token.text.c_str());
    }
  } catch (const std::exception& error) {
    std::cerr << "error: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
