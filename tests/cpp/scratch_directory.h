// A fresh directory under the system's temporary directory, removed with all
// it holds when the object goes: for tests and benchmarks that write files.
// Its path is absolute and normalized, so expected paths under it are built
// by plain concatenation. Test fixtures derive from it to write files by
// relative paths.
//
//   const wordmill::testing::ScratchDirectory directory("wordmill-rules-");
//   const std::filesystem::path file = directory.write("sub/a.rules", "a -> b;");
//   directory.key("sub/a.rules")  // the same path, as a string
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace wordmill::testing {

class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::string_view prefix = "wordmill-test-") {
    namespace fs = std::filesystem;
    const fs::path base = fs::absolute(fs::temp_directory_path()).lexically_normal();
    std::random_device random;
    do {
      root_ =
          base / (std::string(prefix) + std::to_string(random()) + "-" + std::to_string(random()));
    } while (!fs::create_directory(root_));
  }

  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& root() const { return root_; }

  /// Writes `content` to the file at `relative` under the directory, making
  /// the directories it needs; throws std::runtime_error when it cannot.
  std::filesystem::path write(const std::string& relative, std::string_view content) const {
    const std::filesystem::path path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) throw std::runtime_error("could not write " + path.string());
    return path;
  }

  /// The path string of `relative` under the directory.
  std::string key(const std::string& relative) const { return root_.string() + "/" + relative; }

 private:
  std::filesystem::path root_;
};

}  // namespace wordmill::testing
