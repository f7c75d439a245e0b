#include "wordmill/query/rewrite_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "query_test_util.h"
#include "scratch_directory.h"

namespace wordmill::query {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

using testing::escape_bytes;
using testing::kind_name;

// Golden notation for a result: the definitions in order, separated by ";",
// each written KIND:match#rewrite (KIND is CANONICAL, EQUIVALENT or
// EXPANSION; texts escaped as by escape_bytes). Neither ";" nor "#" can be
// part of a loaded text, so the notation is unambiguous. No definitions
// render as the empty string. A call that throws renders as the exception's
// exact type, ": " and its message, e.g.
// "invalid_argument: invalid rewrite statement: a" (escaped likewise).
std::string render(const std::vector<RewriteDefinition>& definitions) {
  std::string out;
  for (const RewriteDefinition& definition : definitions) {
    if (!out.empty()) {
      out += ';';
    }
    out += kind_name(definition.kind) + ':' + escape_bytes(definition.match) + '#' +
           escape_bytes(definition.rewrite);
  }
  return out;
}

std::string exception_type(const std::exception& error) {
  if (typeid(error) == typeid(std::invalid_argument)) {
    return "invalid_argument";
  }
  if (typeid(error) == typeid(std::runtime_error)) {
    return "runtime_error";
  }
  return std::string("other exception ") + typeid(error).name();
}

template <typename Load>
std::string outcome(Load&& load) {
  try {
    return render(load());
  } catch (const std::exception& error) {
    return exception_type(error) + ": " + escape_bytes(error.what());
  }
}

std::string parse_outcome(std::string_view text) {
  return outcome([&] { return RewriteLoader().parse(text); });
}

std::string load_outcome(const fs::path& path) {
  return outcome([&] { return RewriteLoader().load_file(path); });
}

struct TextCase {
  std::string_view text;
  std::string_view expected;
};

// Inputs are written as C++ literals; expectations in the golden notation.
constexpr TextCase kParseCases[] = {
    // Nothing to load.
    {""sv, ""sv},
    {" \t\r\n\v\f"sv, ""sv},
    {"\n\n# only a comment\n;;  ;\n; "sv, ""sv},
    // The three operators.
    {"a -> b"sv, "CANONICAL:a#b"sv},
    {"a => b"sv, "EQUIVALENT:a#b"sv},
    {"a ~> b"sv, "EXPANSION:a#b"sv},
    {"a->b;c=>d;e~>f;"sv, "CANONICAL:a#b;EQUIVALENT:c#d;EXPANSION:e#f"sv},
    // The leftmost operator wins; the rest stays in the rewrite text.
    {"x => y -> z"sv, "EQUIVALENT:x#y -> z"sv},
    {"x -> y => z"sv, "CANONICAL:x#y => z"sv},
    {"x ~> y -> z => w"sv, "EXPANSION:x#y -> z => w"sv},
    {"a -> b -> c"sv, "CANONICAL:a#b -> c"sv},
    {"a >-> b"sv, "CANONICAL:a >#b"sv},
    {"a ->> b"sv, "CANONICAL:a#> b"sv},
    {"a=>=>b"sv, "EQUIVALENT:a#=>b"sv},
    // Statements end at ";" only, never at a line end.
    {"a -> b\nc -> d"sv, "CANONICAL:a#b\\nc -> d"sv},
    {"a -> b;\nc -> d"sv, "CANONICAL:a#b;CANONICAL:c#d"sv},
    {"a\n-> b;"sv, "CANONICAL:a#b"sv},
    {"a -> b; c => d; e ~> f"sv, "CANONICAL:a#b;EQUIVALENT:c#d;EXPANSION:e#f"sv},
    // Inner spaces, commas and case stay as written.
    {"  Big  Apple , NYC  ->  New York City  "sv, "CANONICAL:Big  Apple , NYC#New York City"sv},
    // Comments run to the line end and hide any ";" in them.
    {"a -> b # note"sv, "CANONICAL:a#b"sv},
    {"a -> b # note; c -> d\ne -> f"sv, "CANONICAL:a#b \\ne -> f"sv},
    {"a -> b;\n# c -> d;\ne => f;"sv, "CANONICAL:a#b;EQUIVALENT:e#f"sv},
    {"a -> b#c\n#\n;d -> e#"sv, "CANONICAL:a#b;CANONICAL:d#e"sv},
    // Carriage returns are whitespace: trimmed at the ends, kept inside.
    {"a -> b;\r\nc => d;\r\n"sv, "CANONICAL:a#b;EQUIVALENT:c#d"sv},
    {"a\r\nb -> c\r\n;"sv, "CANONICAL:a\\r\\nb#c"sv},
    {"a\r\n-> b\r\n"sv, "CANONICAL:a#b"sv},
    // Words that only start like the include keyword are rule text.
    {"includes -> inclusion"sv, "CANONICAL:includes#inclusion"sv},
    {"include-> x"sv, "CANONICAL:include#x"sv},
    // No encoding: a byte order mark and NUL bytes are ordinary bytes.
    {"\uFEFFa -> b"sv, "CANONICAL:\uFEFFa#b"sv},
    {"a\0 -> \0b"sv, "CANONICAL:a\\x00#\\x00b"sv},
    {"\u00A0a\u00A0 -> b"sv, "CANONICAL:\u00A0a\u00A0#b"sv},
};

constexpr TextCase kParseErrorCases[] = {
    // No operator, or too short to hold one; the message quotes the trimmed
    // statement after comment removal.
    {"a"sv, "invalid_argument: invalid rewrite statement: a"sv},
    {">"sv, "invalid_argument: invalid rewrite statement: >"sv},
    {"a - > b"sv, "invalid_argument: invalid rewrite statement: a - > b"sv},
    {"a > b"sv, "invalid_argument: invalid rewrite statement: a > b"sv},
    {"a # -> b"sv, "invalid_argument: invalid rewrite statement: a"sv},
    {"a -> b; x y # c\n z ;"sv, "invalid_argument: invalid rewrite statement: x y \\n z"sv},
    {"\r\na\r\nb\r\n"sv, "invalid_argument: invalid rewrite statement: a\\r\\nb"sv},
    // A NUL byte is spelled out, as what() would end at it.
    {"\0 x"sv, "invalid_argument: invalid rewrite statement: \\\\x00 x"sv},
    {"Include x"sv, "invalid_argument: invalid rewrite statement: Include x"sv},
    {"includex"sv, "invalid_argument: invalid rewrite statement: includex"sv},
    // An operator without text on one side.
    {"-> b"sv, "invalid_argument: rewrite statements require non-empty match and rewrite text"sv},
    {"a ->"sv, "invalid_argument: rewrite statements require non-empty match and rewrite text"sv},
    {"->"sv, "invalid_argument: rewrite statements require non-empty match and rewrite text"sv},
    {" \t=> "sv, "invalid_argument: rewrite statements require non-empty match and rewrite text"sv},
    {"x ~>\n# y\n"sv,
     "invalid_argument: rewrite statements require non-empty match and rewrite text"sv},
    // The first error ends the call, whatever came before it.
    {"a -> b; c"sv, "invalid_argument: invalid rewrite statement: c"sv},
    {"a -> b; ->; c"sv,
     "invalid_argument: rewrite statements require non-empty match and rewrite text"sv},
    // Text has no file to resolve includes against; this is checked first.
    {"include"sv,
     "invalid_argument: rewrite include statements are only supported when loading from a file"sv},
    {"include x.rules"sv,
     "invalid_argument: rewrite include statements are only supported when loading from a file"sv},
    {"include\"x.rules\""sv,
     "invalid_argument: rewrite include statements are only supported when loading from a file"sv},
    {"include \""sv,
     "invalid_argument: rewrite include statements are only supported when loading from a file"sv},
    {"include\t-> inclusion"sv,
     "invalid_argument: rewrite include statements are only supported when loading from a file"sv},
    {"a -> b; include"sv,
     "invalid_argument: rewrite include statements are only supported when loading from a file"sv},
};

TEST(RewriteLoaderParseTest, LoadsTheCaseTable) {
  for (const TextCase& c : kParseCases) {
    EXPECT_EQ(parse_outcome(c.text), c.expected) << "text: \"" << escape_bytes(c.text) << '"';
  }
}

TEST(RewriteLoaderParseTest, FailsWithTheExactError) {
  for (const TextCase& c : kParseErrorCases) {
    EXPECT_EQ(parse_outcome(c.text), c.expected) << "text: \"" << escape_bytes(c.text) << '"';
  }
}

// Every short string over the bytes that steer the loader: parse either
// returns or throws std::invalid_argument, and what it returns holds no
// empty, untrimmed or comment-bearing text. Under the sanitizers this also
// proves that no input reads out of bounds.
TEST(RewriteLoaderParseTest, ShortStringsEitherLoadCleanlyOrFailWithInvalidArgument) {
  constexpr std::string_view kAlphabet = " \n#;->=~\"i\0"sv;
  std::vector<std::string> inputs{""};
  std::vector<std::string> previous{""};
  for (int length = 1; length <= 4; ++length) {
    std::vector<std::string> longer;
    for (const std::string& prefix : previous) {
      for (const char byte : kAlphabet) {
        longer.push_back(prefix + byte);
      }
    }
    inputs.insert(inputs.end(), longer.begin(), longer.end());
    previous = std::move(longer);
  }
  inputs.push_back("include");
  inputs.push_back("include ");
  inputs.push_back("include \"");
  inputs.push_back("include\"\"");

  const auto is_space = [](char byte) {
    return std::string_view(" \t\n\v\f\r").find(byte) != std::string_view::npos;
  };
  for (const std::string& input : inputs) {
    std::vector<RewriteDefinition> definitions;
    try {
      definitions = RewriteLoader().parse(input);
    } catch (const std::invalid_argument&) {
      continue;
    }
    for (const RewriteDefinition& definition : definitions) {
      for (const std::string* text : {&definition.match, &definition.rewrite}) {
        ASSERT_FALSE(text->empty()) << escape_bytes(input);
        EXPECT_FALSE(is_space(text->front()) || is_space(text->back())) << escape_bytes(input);
        EXPECT_EQ(text->find_first_of("#;"), std::string::npos) << escape_bytes(input);
      }
    }
  }
}

/// A fresh directory for each test, removed afterwards (scratch_directory.h).
class RewriteLoaderFileTest : public ::testing::Test, public testing::ScratchDirectory {
 protected:
  RewriteLoaderFileTest() : ScratchDirectory("wordmill-rewrite-test-") {}
};

TEST_F(RewriteLoaderFileTest, FollowsRelativeIncludesDepthFirstFromEachFilesDirectory) {
  const fs::path main = write("main.rules",
                              "first -> 1;\n"
                              "include sub/a.rules;\n"
                              "last -> 9;\n");
  write("sub/a.rules",
        "a1 -> 2;\n"
        "include deeper/b.rules;   # relative to sub, not to main\n"
        "include ../common.rules;\n"
        "include ./deeper/../deeper/c.rules;\n"
        "a2 -> 6");
  write("sub/deeper/b.rules", "b -> 3");
  write("sub/deeper/c.rules", "c ~> 5;");
  write("common.rules", "common => 4;");

  EXPECT_EQ(load_outcome(main),
            "CANONICAL:first#1;CANONICAL:a1#2;CANONICAL:b#3;EQUIVALENT:common#4;"
            "EXPANSION:c#5;CANONICAL:a2#6;CANONICAL:last#9");
}

TEST_F(RewriteLoaderFileTest, AcceptsEveryFormOfIncludePath) {
  write("my rules/x y.rules", "quoted -> 1");
  write("x y.rules", "unquoted -> 2");
  write("glued.rules", "glued -> 3");
  write("tab.rules", "tab -> 4");
  write("abs/absolute.rules", "absolute -> 5");
  write("quote\"inside.rules", "inner quote -> 6");
  const fs::path main = write("main.rules",
                              "include \"my rules/x y.rules\";\r\n"
                              "include x y.rules;\r\n"
                              "include\"glued.rules\";\r\n"
                              "include\ttab.rules  \r\n;"
                              "include " +
                                  key("abs/absolute.rules") +
                                  ";\n"
                                  "include quote\"inside.rules\n");
  EXPECT_EQ(load_outcome(main),
            "CANONICAL:quoted#1;CANONICAL:unquoted#2;CANONICAL:glued#3;CANONICAL:tab#4;"
            "CANONICAL:absolute#5;CANONICAL:inner quote#6");
}

TEST_F(RewriteLoaderFileTest, LoadsAFileAgainForEveryInclusion) {
  write("shared.rules", "s -> t;");
  write("other.rules", "include shared.rules; o -> p");
  const fs::path main = write("main.rules",
                              "include shared.rules; include shared.rules;\n"
                              "include other.rules; m -> n");
  EXPECT_EQ(load_outcome(main),
            "CANONICAL:s#t;CANONICAL:s#t;CANONICAL:s#t;CANONICAL:o#p;CANONICAL:m#n");
}

TEST_F(RewriteLoaderFileTest, ReportsCyclesWithTheNormalizedPathOfTheRepeatedFile) {
  write("self.rules", "a -> b; include ./self.rules");
  write("a.rules", "a -> b; include sub/b.rules");
  write("sub/b.rules", "include ../a.rules");
  write("top.rules", "include c.rules");
  write("c.rules", "include d.rules");
  write("d.rules", "include c.rules");

  EXPECT_EQ(load_outcome(root() / "sub" / ".." / "." / "self.rules"),
            "invalid_argument: cyclic rewrite include detected for file: " + key("self.rules"));
  EXPECT_EQ(load_outcome(root() / "a.rules"),
            "invalid_argument: cyclic rewrite include detected for file: " + key("a.rules"));
  EXPECT_EQ(load_outcome(root() / "top.rules"),
            "invalid_argument: cyclic rewrite include detected for file: " + key("c.rules"));
}

TEST_F(RewriteLoaderFileTest, ReportsFilesThatCannotBeOpenedByTheirNormalizedPath) {
  write("sub/main.rules", "a -> b; include ../elsewhere/./missing.rules");
  write("a.rules", "a -> b");
  write("nul.rules", std::string("include a.rules\0.junk"sv));
  write("directory.rules", "include \"\"");

  EXPECT_EQ(load_outcome(root() / "nothing" / ".." / "missing.rules"),
            "runtime_error: failed to open rewrite file: " + key("missing.rules"));
  EXPECT_EQ(load_outcome(root() / "sub" / "main.rules"),
            "runtime_error: failed to open rewrite file: " + key("elsewhere/missing.rules"));
  // Cut short at its NUL byte, the path would name a.rules, which loads; the
  // message spells the NUL byte out, so it names the whole path.
  EXPECT_EQ(load_outcome(root() / "nul.rules"),
            "runtime_error: failed to open rewrite file: " + key("a.rules") + "\\\\x00.junk");
  // An empty quoted path names the including file's directory.
  EXPECT_EQ(load_outcome(root() / "directory.rules"),
            "runtime_error: rewrite file is not a regular file: " + key(""));
}

TEST_F(RewriteLoaderFileTest, ResolvesARelativeTopPathAgainstTheWorkingDirectory) {
  write("sub/main.rules", "include ../other.rules");
  write("other.rules", "o -> p");
  const fs::path saved = fs::current_path();
  fs::current_path(root());
  const std::string loaded = load_outcome("sub/main.rules");
  const std::string missing = load_outcome("./sub/../gone.rules");
  fs::current_path(saved);

  EXPECT_EQ(loaded, "CANONICAL:o#p");
  EXPECT_EQ(missing, "runtime_error: failed to open rewrite file: " + key("gone.rules"));
}

struct FileErrorCase {
  std::string_view content;
  std::string_view expected;
};

// Errors inside files, reported without file or line; expectations in the
// golden notation. "MISSING" in an expectation stands for the normalized
// path of the test directory's file "-> inclusion".
constexpr FileErrorCase kFileErrorCases[] = {
    {"a -> b; include"sv, "invalid_argument: rewrite include statement is missing a path"sv},
    {"include \t\r\n;"sv, "invalid_argument: rewrite include statement is missing a path"sv},
    {"include \""sv, "invalid_argument: rewrite include path must end with a quote"sv},
    {"include \"x.rules"sv, "invalid_argument: rewrite include path must end with a quote"sv},
    {"include\"x.rules;\""sv, "invalid_argument: rewrite include path must end with a quote"sv},
    // The comment cuts the quoted path short.
    {"include \"a#b.rules\""sv, "invalid_argument: rewrite include path must end with a quote"sv},
    {"a -> b; c"sv, "invalid_argument: invalid rewrite statement: c"sv},
    {"a -> b;\n->"sv,
     "invalid_argument: rewrite statements require non-empty match and rewrite text"sv},
    {"include -> inclusion"sv, "runtime_error: failed to open rewrite file: MISSING"sv},
};

TEST_F(RewriteLoaderFileTest, FailsWithTheExactErrorAndNoPartialResult) {
  const std::string missing = key("-> inclusion");
  for (const FileErrorCase& c : kFileErrorCases) {
    write("bad.rules", c.content);
    const fs::path main = write("main.rules", "good -> rule; include bad.rules; after -> rule");
    std::string expected(c.expected);
    if (const auto at = expected.find("MISSING"); at != std::string::npos) {
      expected.replace(at, 7, missing);
    }
    EXPECT_EQ(load_outcome(main), expected) << "bad.rules: \"" << escape_bytes(c.content) << '"';
  }
}

// An include may name any file the process can read; a file that is not
// rules fails at its first statement, which would print the file. What an
// included file's malformed statement is quoted by, in the message of the
// plain and the located load, whose place still points at it.
TEST_F(RewriteLoaderFileTest, QuotesAnIncludedStatementOnlyFromAShortLineOfText) {
  const std::string not_text =
      "invalid rewrite statement (not quoted: the included file does not read as text)";
  const std::string too_long =
      "invalid rewrite statement (not quoted: not one line of at most 80 bytes, in an included "
      "file)";
  struct Case {
    std::string content;
    std::size_t line;
    std::string expected;
  };
  const Case cases[] = {
      {"a -> b;\nno operator here;\n", 2, "invalid rewrite statement: no operator here"},
      {"tab\there;", 1, "invalid rewrite statement: tab\there"},
      {"caf\xc3\xa9 au lait;\r\n", 1, "invalid rewrite statement: caf\xc3\xa9 au lait"},
      {std::string(80, 'x') + ";", 1, "invalid rewrite statement: " + std::string(80, 'x')},
      // /etc/shadow: text, but its first statement is the whole file.
      {"root:$6$c2VjcmV0:19000:0:99999:7:::\ndaemon:*:19000:0:99999:7:::\n", 1, too_long},
      {std::string(81, 'x') + ";", 1, too_long},
      {"two\nlines;", 1, too_long},
      // /proc/self/environ: NUL between the variables.
      {std::string("HOME=/root\0TOKEN=secret\0"sv), 1, not_text},
      // A control byte anywhere in what has been read, before or after.
      {"a -> b;\x1b[2J;", 1, not_text},
      {"short line;\n\x01", 1, not_text},
      {"bad \xff byte;", 1, not_text},
      {"c1 \xc2\x9b control;", 1, not_text},
  };
  const fs::path main = write("main.rules", "good -> rule;\ninclude \"included.rules\";\n");
  const RewriteLoader loader;
  for (const Case& c : cases) {
    write("included.rules", c.content);
    EXPECT_EQ(load_outcome(main), "invalid_argument: " + escape_bytes(c.expected))
        << escape_bytes(c.content);
    try {
      loader.load_file_located(main);
      ADD_FAILURE() << escape_bytes(c.content) << " loaded";
    } catch (const RewriteRuleError& error) {
      EXPECT_EQ(error.file() + ":" + std::to_string(error.line()) + ": " + error.message(),
                key("included.rules") + ":" + std::to_string(c.line) + ": " + c.expected);
    }
  }
  // A file given directly is quoted as before: whoever names it reads it.
  write("included.rules", "root:*:19000:0:99999:7:::\n");
  EXPECT_EQ(load_outcome(root() / "included.rules"),
            "invalid_argument: invalid rewrite statement: root:*:19000:0:99999:7:::");
  // And the real thing, for a file that is text except for its NULs.
  write("environ.rules", "include \"/proc/self/environ\";");
  if (fs::exists("/proc/self/environ")) {
    EXPECT_EQ(load_outcome(root() / "environ.rules"), "invalid_argument: " + not_text);
  }
}

/// Writes the files f0.rules ... f<count-1>.rules into `directory`, each holding one
/// rule and including the next, and returns the path of the first.
fs::path write_chain(const fs::path& directory, int count, const std::string& last_include = "") {
  fs::create_directories(directory);
  for (int i = 0; i < count; ++i) {
    std::string content = "r" + std::to_string(i) + " -> s" + std::to_string(i) + ";\n";
    if (i + 1 < count) {
      content += "include f" + std::to_string(i + 1) + ".rules;\n";
    } else if (!last_include.empty()) {
      content += "include " + last_include + ";\n";
    }
    std::ofstream(directory / ("f" + std::to_string(i) + ".rules"), std::ios::binary) << content;
  }
  return directory / "f0.rules";
}

TEST_F(RewriteLoaderFileTest, LoadsAChainOfExactlyTheDepthLimit) {
  const int limit = static_cast<int>(RewriteLoader::kMaxIncludeDepth);
  const auto definitions = RewriteLoader().load_file(write_chain(root() / "chain", limit));
  ASSERT_EQ(definitions.size(), RewriteLoader::kMaxIncludeDepth);
  EXPECT_EQ(definitions.front().match, "r0");
  EXPECT_EQ(definitions.back().match, "r" + std::to_string(limit - 1));
  EXPECT_EQ(definitions.back().rewrite, "s" + std::to_string(limit - 1));
}

TEST_F(RewriteLoaderFileTest, StopsChainsDeeperThanTheLimitBeforeOpeningTheNextFile) {
  const int limit = static_cast<int>(RewriteLoader::kMaxIncludeDepth);
  ASSERT_EQ(limit, 32);
  const std::string depth_error =
      "invalid_argument: rewrite include depth exceeds the limit of 32 files: ";
  const std::string first_too_deep = "f" + std::to_string(limit) + ".rules";
  // One file too many; then a chain thousands of files deep.
  EXPECT_EQ(load_outcome(write_chain(root() / "short", limit + 1)),
            depth_error + key("short/" + first_too_deep));
  EXPECT_EQ(load_outcome(write_chain(root() / "long", 3000)),
            depth_error + key("long/" + first_too_deep));
  // The file past the limit need not exist: the limit is checked before opening it.
  EXPECT_EQ(load_outcome(write_chain(root() / "absent", limit, "absent.rules")),
            depth_error + key("absent/absent.rules"));
  // A true cycle at the limit is still reported as a cycle.
  EXPECT_EQ(load_outcome(write_chain(root() / "cycle", limit, "f0.rules")),
            "invalid_argument: cyclic rewrite include detected for file: " + key("cycle/f0.rules"));
}

TEST_F(RewriteLoaderFileTest, EndsAOneFileLoopThroughALinkedDirectoryAtTheDepthLimit) {
  // main.rules includes self/main.rules, where self links to its own
  // directory: each file's path holds one more link, and the limit must end
  // the loop before the system's own limit on links makes the open fail.
  write("spiral/main.rules", "a -> b; include self/main.rules");
  std::error_code link_error;
  fs::create_directory_symlink(".", root() / "spiral" / "self", link_error);
  if (link_error) {
    GTEST_SKIP() << "symbolic links unavailable: " << link_error.message();
  }
  std::string deepest = "spiral/";
  for (std::size_t level = 0; level < RewriteLoader::kMaxIncludeDepth; ++level) deepest += "self/";
  EXPECT_EQ(load_outcome(root() / "spiral" / "main.rules"),
            "invalid_argument: rewrite include depth exceeds the limit of 32 files: " +
                key(deepest + "main.rules"));
}

TEST_F(RewriteLoaderFileTest, EndsAnIncludeLoopThroughASymbolicallyLinkedDirectory) {
  // Each turn of the loop a.rules -> b.rules -> self/a.rules goes one link
  // deeper, so every path string is new and only the depth limit ends it.
  // (Two files per turn keep the link count below what the system follows
  // in one path, so the loop is not cut short by a failing open.)
  write("loop/a.rules", "a -> b; include b.rules");
  write("loop/b.rules", "include self/a.rules");
  std::error_code link_error;
  fs::create_directory_symlink(".", root() / "loop" / "self", link_error);
  if (link_error) {
    GTEST_SKIP() << "symbolic links unavailable: " << link_error.message();
  }

  // File 2k+1 of the chain is loop/ followed by k times self/ and a.rules.
  std::string deepest = "loop/";
  for (std::size_t turn = 0; turn < RewriteLoader::kMaxIncludeDepth / 2; ++turn) {
    deepest += "self/";
  }
  EXPECT_EQ(load_outcome(root() / "loop" / "a.rules"),
            "invalid_argument: rewrite include depth exceeds the limit of 32 files: " +
                key(deepest + "a.rules"));
}

/// Writes the files f0.rules ... f<levels-1>.rules into `directory`, each
/// including the next one twice, and the last holding one rule: a load of the
/// first stands for 2^(levels-1) loads of the last. Every file is padded with
/// a comment of `padding` bytes.
fs::path write_fan_out(const fs::path& directory, int levels, std::size_t padding) {
  fs::create_directories(directory);
  const std::string comment = "#" + std::string(padding, 'x') + "\n";
  for (int i = 0; i < levels; ++i) {
    std::string content = comment;
    if (i + 1 < levels) {
      const std::string next = "include f" + std::to_string(i + 1) + ".rules;\n";
      content += next + next;
    } else {
      content += "leaf -> rule;\n";
    }
    std::ofstream(directory / ("f" + std::to_string(i) + ".rules"), std::ios::binary) << content;
  }
  return directory / "f0.rules";
}

TEST(RewriteLoaderLimitsTest, DefaultsAndSettersChain) {
  RewriteLoader loader;
  EXPECT_EQ(loader.max_load_files(), RewriteLoader::kDefaultMaxLoadFiles);
  EXPECT_EQ(loader.max_load_bytes(), RewriteLoader::kDefaultMaxLoadBytes);
  EXPECT_EQ(loader.max_load_rules(), RewriteLoader::kDefaultMaxLoadRules);
  EXPECT_EQ(RewriteLoader::kDefaultMaxLoadFiles, 10'000u);
  EXPECT_EQ(RewriteLoader::kDefaultMaxLoadBytes, 268'435'456u);
  EXPECT_EQ(RewriteLoader::kDefaultMaxLoadRules, 16'777'216u);
  RewriteLoader& chained = loader.set_max_load_files(1).set_max_load_bytes(2).set_max_load_rules(3);
  EXPECT_EQ(&chained, &loader);
  EXPECT_EQ(loader.max_load_files(), 1u);
  EXPECT_EQ(loader.max_load_bytes(), 2u);
  EXPECT_EQ(loader.max_load_rules(), 3u);
}

struct LimitCase {
  std::string_view name;
  std::size_t max_files;
  std::size_t max_bytes;
  std::size_t max_rules;
  // The outcome in the golden notation; FILE stands for the test directory.
  std::string_view expected;
};

// The rule set of RewriteLoaderLimitTest: main.rules (45 bytes, 1 rule)
// includes sub.rules (28 bytes, 2 rules) twice, so a whole load reads 3
// files, 101 bytes and collects 5 rules. Each limit loads at exactly the total and
// fails one below it, naming the limit and the file it was crossed in.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);
constexpr LimitCase kLimitCases[] = {
    {"everything at its limit", 3, 101, 5,
     "CANONICAL:s1#t;CANONICAL:s2#t;CANONICAL:m#n;CANONICAL:s1#t;CANONICAL:s2#t"},
    {"one file too many", 2, kNone, kNone,
     "runtime_error: rewrite load exceeds the limit of 2 files read: FILE/sub.rules"},
    {"no file at all", 0, kNone, kNone,
     "runtime_error: rewrite load exceeds the limit of 0 files read: FILE/main.rules"},
    {"one byte too many in the last include", kNone, 100, kNone,
     "runtime_error: rewrite load exceeds the limit of 100 bytes read: FILE/sub.rules"},
    {"the top file alone too large", kNone, 44, kNone,
     "runtime_error: rewrite load exceeds the limit of 44 bytes read: FILE/main.rules"},
    {"not a byte", kNone, 0, kNone,
     "runtime_error: rewrite load exceeds the limit of 0 bytes read: FILE/main.rules"},
    {"one rule too many, in the last include", kNone, kNone, 4,
     "runtime_error: rewrite load exceeds the limit of 4 rules: FILE/sub.rules"},
    {"one rule too many, in the top file", kNone, kNone, 2,
     "runtime_error: rewrite load exceeds the limit of 2 rules: FILE/main.rules"},
};

class RewriteLoaderLimitTest : public RewriteLoaderFileTest,
                               public ::testing::WithParamInterface<LimitCase> {};

TEST_P(RewriteLoaderLimitTest, LoadsUpToEachLimitAndFailsPastIt) {
  const LimitCase& c = GetParam();
  write("sub.rules", "s1 -> t;   # two rules\ns2->t");
  const fs::path main = write("main.rules", "include sub.rules; m -> n;\n\ninclude sub.rules");
  ASSERT_EQ(fs::file_size(main) + 2 * fs::file_size(root() / "sub.rules"), 101u);
  RewriteLoader loader;
  loader.set_max_load_files(c.max_files)
      .set_max_load_bytes(c.max_bytes)
      .set_max_load_rules(c.max_rules);
  std::string expected(c.expected);
  if (const auto at = expected.find("FILE"); at != std::string::npos) {
    expected.replace(at, 4, root().string());
  }
  EXPECT_EQ(outcome([&] { return loader.load_file(main); }), expected);
}

std::string limit_case_name(const ::testing::TestParamInfo<LimitCase>& param_info) {
  std::string name;
  for (const char c : param_info.param.name) {
    name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Limits, RewriteLoaderLimitTest, ::testing::ValuesIn(kLimitCases),
                         limit_case_name);

TEST_F(RewriteLoaderFileTest, EndsAnIncludeFanOutAtTheFileLimit) {
  // Twenty-one levels stand for a million loads of the last file; the
  // default limit ends the load after ten thousand files.
  const fs::path top = write_fan_out(root() / "fan", 21, 4000);
  const std::string failure = load_outcome(top);
  const std::string expected =
      "runtime_error: rewrite load exceeds the limit of 10000 files read: " + key("fan/f");
  EXPECT_TRUE(failure.starts_with(expected)) << failure;
  // Files are opened depth first, so the sixth file opened is f5.rules.
  RewriteLoader loader;
  loader.set_max_load_files(5);
  EXPECT_EQ(
      outcome([&] { return loader.load_file(top); }),
      "runtime_error: rewrite load exceeds the limit of 5 files read: " + key("fan/f5.rules"));
}

TEST_F(RewriteLoaderFileTest, EndsAnIncludeFanOutAtTheByteLimit) {
  // Few levels but large files: the bytes run out long before the files.
  const fs::path top = write_fan_out(root() / "fan", 12, 1 << 16);
  RewriteLoader loader;
  loader.set_max_load_bytes(std::size_t{1} << 20);
  const std::string failure = outcome([&] { return loader.load_file(top); });
  const std::string expected =
      "runtime_error: rewrite load exceeds the limit of 1048576 bytes read: " + key("fan/f");
  EXPECT_TRUE(failure.starts_with(expected)) << failure;
}

// A FIFO without a writer would hold an open that waited for one, and
// /dev/zero would be read up to the byte limit: each is refused before a
// byte is read, named directly, through a symbolic link or by an include.
// The alarm turns a wait that is back into a failure rather than a hang.
TEST_F(RewriteLoaderFileTest, RefusesWhatIsNoRegularFileAtOnce) {
  const std::string fifo = key("rules.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, root() / "fifo.link");
  fs::create_symlink("/dev/zero", root() / "zero.link");
  const std::string refused = "runtime_error: rewrite file is not a regular file: ";
  struct Refusal {
    std::string named;  // what the top file includes, or the top file itself
    std::string key;    // the path the message names
  };
  const Refusal refusals[] = {
      {fifo, fifo},
      {key("fifo.link"), key("fifo.link")},
      {"/dev/zero", "/dev/zero"},
      {key("zero.link"), key("zero.link")},
      {"/dev/null", "/dev/null"},
      {root().string(), root().string()},
  };
  // The limits are left at their defaults: /dev/zero read to them would
  // take 256 MiB.
  const RewriteLoader loader;
  ::alarm(10);
  for (const Refusal& refusal : refusals) {
    EXPECT_EQ(outcome([&] { return loader.load_file(refusal.named); }), refused + refusal.key)
        << refusal.named;
    const fs::path top = write("includes.rules", "a -> b;\ninclude \"" + refusal.named + "\";\n");
    EXPECT_EQ(outcome([&] { return loader.load_file(top); }), refused + refusal.key)
        << refusal.named;
  }
  ::alarm(0);
}

TEST_F(RewriteLoaderFileTest, KeepsCommentsOutOfStatementsThatSpanLines) {
  // Comments are cut out of the file's own buffer; the text after a
  // comment must move down intact, across every kind of run.
  write("main.rules",
        "a # one\n"
        "b -> c # two\n"
        "d;#\n"
        "#\n"
        "e\r\n# three ; four\n-> f;\n"
        "include \"sub.rules\" # five\n"
        "; g -> h # no line feed");
  write("sub.rules", "#only a comment");
  EXPECT_EQ(load_outcome(root() / "main.rules"),
            "CANONICAL:a \\nb#c \\nd;CANONICAL:e#f;CANONICAL:g#h");
}

// A file is read and parsed piece by piece; statements, comments and CRLF
// line ends that straddle the pieces must give what the whole text gives,
// lines of located rules included. Texts of a few hundred kilobytes of
// valid rules, so that the cuts fall everywhere and nothing stops early.
TEST_F(RewriteLoaderFileTest, FilesReadInPiecesGiveWhatTheirTextGives) {
  const char* words[] = {"alpha", "beta", "gamma delta", "e", "x\xC3\xA9y"};
  const char* operators[] = {"->", "=>", "~>"};
  // Space that may separate the parts of a statement: blanks, line ends
  // and comments, which may hold ";" and "#".
  const char* gaps[] = {" ",   "\t",         "\n", "\r\n", " # note ; not a statement\n",
                        "#\n", "\n\n#####\n"};
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    const auto any = [&](const auto& choices) { return choices[random() % std::size(choices)]; };
    std::string text;
    while (text.size() < 200000 + seed * 9000) {
      text += any(words);
      text += any(gaps);
      text += any(operators);
      text += any(gaps);
      text += any(words);
      // A line feed just before the last ";" of a piece ends that piece's
      // lines.
      if (random() % 3 == 0) text += any(gaps);
      text += random() % 4 == 0 ? ";;" : ";";
      if (random() % 3 == 0) text += any(gaps);
    }
    const fs::path path = write("pieces.rules", text);
    const RewriteLoader loader;
    EXPECT_EQ(outcome([&] { return loader.load_file(path); }),
              outcome([&] { return loader.parse(text); }))
        << "seed " << seed;
    // Rules as line:match, or the failure's line and message.
    const auto located = [](auto&& load) {
      std::string out;
      try {
        for (const LocatedRewrite& rule : load()) {
          out += std::to_string(rule.line) + ":" + rule.definition.match + "|";
        }
      } catch (const std::exception& error) {
        const auto* place = dynamic_cast<const RewriteLoadError*>(&error);
        out += "failed at " + std::to_string(place != nullptr ? place->line() : 0) + ": " +
               error.what();
      }
      return out;
    };
    const std::string from_file = located([&] { return loader.load_file_located(path); });
    EXPECT_EQ(from_file, located([&] { return loader.parse_located(text); })) << "seed " << seed;
    EXPECT_EQ(from_file.find("failed"), std::string::npos) << "seed " << seed;
  }
}

}  // namespace
}  // namespace wordmill::query
