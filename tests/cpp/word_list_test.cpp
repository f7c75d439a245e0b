/*
 * Checks the word list's parsing, single-word and file-reading functions by comparing strings: a
 * result or an exception is flattened to text, so accepted and refused input fit the same kind of
 * table. A call goes through outcome, which hands its value to render or its exception to
 * exception_type. The in-memory tests come first. The file tests share a fixture with a scratch
 * directory, where they set up files, links and FIFOs before reading. One of them runs a second
 * thread, which must be stopped and joined before the test returns.
 */
#include "wordmill/word_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "scratch_directory.h"

namespace wordmill {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// A result as one string: the words sorted and joined by "|", or the exact
// type of the exception thrown, ": " and its message.
std::string render(const std::unordered_set<std::string>& words) {
  // The set has no fixed iteration order, so the words are copied out and sorted to make the text
  // comparable.
  std::vector<std::string> sorted(words.begin(), words.end());
  std::sort(sorted.begin(), sorted.end());
  std::string out;
  for (const std::string& word : sorted) {
    if (!out.empty()) out += '|';
    out += word;
  }
  return out;
}

std::string render(const std::string& word) { return word; }

// Compares the dynamic type exactly, so a subclass does not pass for its base: a
// std::system_error, though a std::runtime_error, comes out as "other exception".
std::string exception_type(const std::exception& error) {
  if (typeid(error) == typeid(std::invalid_argument)) return "invalid_argument";
  if (typeid(error) == typeid(std::runtime_error)) return "runtime_error";
  return std::string("other exception ") + typeid(error).name();
}

// The call's return type picks the render overload. An exception not derived from std::exception
// is not caught here and reaches GoogleTest.
template <typename Call>
std::string outcome(Call&& call) {
  try {
    return render(call());
  } catch (const std::exception& error) {
    return exception_type(error) + ": " + error.what();
  }
}

// The input is a view so that a case can hold a NUL: "a\0z"sv is three bytes, while the same
// literal without the suffix would end after "a".
struct Case {
  std::string_view input;
  std::string expected;
};

// Trimming comes before the tests for an empty line and for "#", so "\t" gives no word and "  #
// indented" is a comment, while the "#" in "a#b" belongs to the word.
TEST(ParseWordList, TakesOneTrimmedWordALine) {
  const Case cases[] = {
      {"", ""},
      {"\n\n", ""},
      {"alpha\nbeta\n", "alpha|beta"},
      {"  alpha \r\n\nbeta\r\n\t\ngamma", "alpha|beta|gamma"},
      {"same\nsame\n", "same"},
      {"café\nnaïve\n", "café|naïve"},
      // No-break space, ideographic space, next line, line and paragraph
      // separators: Unicode whitespace, none of them a line end.
      {"\u00A0alpha\u3000\n\u0085beta\u2028\u2029", "alpha|beta"},
      {"# stop words\n  # indented\nthe\n#\n", "the"},
      {"a#b\n", "a#b"},
      {"# a comment may hold \x01 and \t inside\nword", "word"},
  };
  for (const Case& current : cases) {
    EXPECT_EQ(outcome([&] { return parse_word_list(current.input, "words.txt"); }),
              current.expected)
        << current.input;
  }
}

TEST(ParseWordList, RefusesWhatCanNeverBeATokenAtItsLine) {
  const Case cases[] = {
      {"alpha\nbeta gamma\n",
       "invalid_argument: word list word holds whitespace at line 2: words.txt"},
      {"alpha\u00A0beta", "invalid_argument: word list word holds whitespace at line 1: words.txt"},
      {"a\rb", "invalid_argument: word list word holds whitespace at line 1: words.txt"},
      {"\n\n\nthe end", "invalid_argument: word list word holds whitespace at line 4: words.txt"},
      {"word # comment", "invalid_argument: word list word holds whitespace at line 1: words.txt"},
      {"a\x01z", "invalid_argument: word list word holds a control character at line 1: words.txt"},
      {"ok\n\x01",
       "invalid_argument: word list word holds a control character at line 2: words.txt"},
      {"a\0z"sv, "invalid_argument: word list word holds a control character at line 1: words.txt"},
      // A control that is not whitespace is not trimmed: it is part of the word.
      {" \x1F ", "invalid_argument: word list word holds a control character at line 1: words.txt"},
      {"\u009Fword",
       "invalid_argument: word list word holds a control character at line 1: words.txt"},
      {"alpha\n\xFF\n", "invalid_argument: word list is not valid UTF-8 at line 2: words.txt"},
      {"# comment \xC3\n", "invalid_argument: word list is not valid UTF-8 at line 1: words.txt"},
      {"two words \xFF", "invalid_argument: word list is not valid UTF-8 at line 1: words.txt"},
      {"\xED\xA0\x80", "invalid_argument: word list is not valid UTF-8 at line 1: words.txt"},
      {"ok\n\xC0\xAF", "invalid_argument: word list is not valid UTF-8 at line 2: words.txt"},
  };
  for (const Case& current : cases) {
    EXPECT_EQ(outcome([&] { return parse_word_list(current.input, "words.txt"); }),
              current.expected)
        << current.input;
  }
}

TEST(ParseWordList, SpellsANulOfTheNameInMessages) {
  EXPECT_EQ(outcome([] { return parse_word_list("a b", "x\0y"sv); }),
            "invalid_argument: word list word holds whitespace at line 1: x\\x00y");
}

// A line feed inside the text is plain whitespace here, not a line end, and the messages carry
// neither line nor name. Text of whitespace alone gives an empty string, not an exception.
TEST(ListWord, TrimsAndRefusesAsAListLineButKeepsAHash) {
  const Case cases[] = {
      {" the ", "the"},
      {"\u3000word\u00A0\r\n", "word"},
      {"", ""},
      {" \t\u2028 ", ""},
      {"#tag", "#tag"},
      {"a b", "invalid_argument: word holds whitespace"},
      {"a\nb", "invalid_argument: word holds whitespace"},
      {"a\x7F", "invalid_argument: word holds a control character"},
      {"\0"sv, "invalid_argument: word holds a control character"},
      {"caf\xC3", "invalid_argument: word is not valid UTF-8"},
  };
  for (const Case& current : cases) {
    EXPECT_EQ(outcome([&] { return list_word(current.input); }), current.expected) << current.input;
  }
}

// The leading :: reaches GoogleTest's namespace whatever testing means inside wordmill.
class ReadWordListTest : public ::testing::Test, public testing::ScratchDirectory {
 public:
  ReadWordListTest() : testing::ScratchDirectory("wordmill-word-list-") {}

  static std::string read(const std::string& path) {
    return outcome([&] { return read_word_list(path); });
  }
};

TEST_F(ReadWordListTest, ReadsAFileAsItsText) {
  const fs::path path = write("stop.txt", "# stop words\r\nthe\r\n\n  and\n");
  EXPECT_EQ(read(path.string()), "and|the");
  const fs::path bad = write("bad.txt", "fine\nnot fine\n");
  EXPECT_EQ(read(bad.string()),
            "invalid_argument: word list word holds whitespace at line 2: " + bad.string());
}

TEST_F(ReadWordListTest, RefusesWhatIsNoRegularFile) {
  const std::string fifo = key("words.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, root() / "fifo.link");
  fs::create_symlink("/dev/zero", root() / "zero.link");
  // A FIFO without a writer would block an open that waited for one.
  const std::string paths[] = {fifo, key("fifo.link"), "/dev/zero", key("zero.link"),
                               root().string()};
  for (const std::string& path : paths) {
    // The message names the path as it was passed, so a link is reported under its own name, not
    // its target's.
    EXPECT_EQ(read(path), "runtime_error: word list is not a regular file: " + path);
  }
}

// A link switched between a word list and a FIFO while it is read: the
// refusal is decided on the file that was opened, never on an earlier look
// at the path, so each read gives the list or the refusal, never the FIFO's
// empty text.
TEST_F(ReadWordListTest, DecidesOnTheFileItOpened) {
  write("words.txt", "word\n");
  const std::string fifo = key("words.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = key("switched");
  fs::create_symlink("words.txt", link);
  std::atomic<bool> done = false;
  std::thread switcher([&] {
    for (int turn = 0; !done; ++turn) {
      // The new link is made aside and renamed over the old one, which replaces it in one step, so
      // a reader never finds the path missing. Errors go to error codes because an exception
      // leaving the thread would end the program.
      const fs::path next = root() / "next";
      std::error_code ignored;
      fs::remove(next, ignored);
      fs::create_symlink(turn % 2 == 0 ? "words.fifo" : "words.txt", next, ignored);
      fs::rename(next, link, ignored);
    }
  });
  const std::string refused = "runtime_error: word list is not a regular file: " + link;
  int lists = 0;
  int refusals = 0;
  std::string other;
  for (int read_count = 0; read_count < 20000 && other.empty(); ++read_count) {
    const std::string outcome_of_read = read(link);
    if (outcome_of_read == "word") {
      ++lists;
    } else if (outcome_of_read == refused) {
      ++refusals;
    } else {
      // The quotes keep this non-empty even when the read gave an empty text, which would
      // otherwise neither stop the loop nor fail the check after it.
      other = "\"" + outcome_of_read + "\"";
    }
  }
  // Must precede the join, which would otherwise wait forever. The loop above records a failure
  // instead of asserting, since an early return would destroy a joinable thread and terminate the
  // program.
  done = true;
  switcher.join();
  EXPECT_EQ(other, "");
  // Both outcomes must have occurred, or the reads never met the switching and the test proved
  // nothing.
  EXPECT_GT(lists, 0);
  EXPECT_GT(refusals, 0);
}

TEST_F(ReadWordListTest, RefusesAPathItCannotOpen) {
  const std::string missing = key("missing.txt");
  // This file exists so that a path cut at its NUL would open it and give "word" instead of the
  // refusal.
  write("a", "word\n");
  const std::string with_nul = key("a") + std::string(1, '\0') + "b";
  EXPECT_EQ(read(missing), "runtime_error: failed to open word list: " + missing);
  EXPECT_EQ(read(with_nul), "runtime_error: failed to open word list: " + key("a") + "\\x00b");
}

// The files are sparse: their bytes up to the end are NUL, and cost no disk.
TEST_F(ReadWordListTest, ReadsUpToTheBoundAndNoFurther) {
  const fs::path over = write("over.txt", "");
  // One byte past the bound is the smallest size refused. The message below spells the limit out,
  // so a change of the constant must be made there too.
  fs::resize_file(over, kMaxWordListBytes + 1);
  EXPECT_EQ(read(over.string()),
            "runtime_error: word list exceeds the limit of 67108864 bytes: " + over.string());

  // A comment may hold NUL bytes, so the word of the last line is found only
  // when every byte up to the bound is read.
  const std::string_view last = "\nlast\n";
  const fs::path at_bound = write("at_bound.txt", "#");
  // Leaves room for the six bytes of last: 67108858 bytes here, then 67108864 after the append.
  // The line feed that starts last ends the comment.
  fs::resize_file(at_bound, kMaxWordListBytes - last.size());
  // Append mode keeps the existing bytes, and the temporary stream is closed at the end of this
  // statement, so the size checked next includes the write.
  std::ofstream(at_bound, std::ios::binary | std::ios::app) << last;
  ASSERT_EQ(fs::file_size(at_bound), kMaxWordListBytes);
  EXPECT_EQ(read(at_bound.string()), "last");
}

}  // namespace
}  // namespace wordmill
