// Opening a file the library reads (a word list, a rule file and those it
// includes), for the sources (not installed). Only a regular file is read:
// a FIFO would wait for a writer, a device such as /dev/zero never ends,
// and neither is what a path to a word list or a rule file means. The open
// itself never waits, so that what is refused is refused at once.
//
//   wordmill::detail::RegularFile file(path);
//   if (file.status() != wordmill::detail::OpenStatus::kOpened) ...  // refuse, by status
//   char buffer[4096];
//   const std::ptrdiff_t count = file.read(buffer, sizeof buffer);  // 0 at the end, -1 failed
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace wordmill::detail {

/// What opening a path gave.
enum class OpenStatus {
  kOpened,
  /// The path names nothing that can be opened (or holds a NUL byte, which
  /// the system would take for its end, naming some other file).
  kCannotOpen,
  /// It opened, but what it names cannot be looked at.
  kCannotRead,
  /// It names a FIFO, a device, a socket or a directory, directly or
  /// through symbolic links.
  kNotRegular,
};

/// A file opened for reading if it is a regular file. A path that plainly
/// names something else is not even opened; the check that counts is made
/// on the open file, so that a path switched to a FIFO after a look at it
/// cannot make a read wait.
class RegularFile {
 public:
  explicit RegularFile(const std::string& path) noexcept;
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  OpenStatus status() const noexcept { return status_; }
  /// Its size when it was opened; it may grow or shrink while it is read,
  /// and files of /proc say 0 whatever they hold.
  std::uintmax_t size() const noexcept { return size_; }

  /// Reads at most `count` bytes into `buffer`: the count read, 0 at the
  /// end of the file, -1 when reading failed. Only for an opened file.
  std::ptrdiff_t read(char* buffer, std::size_t count) noexcept;

 private:
  int descriptor_ = -1;
  OpenStatus status_ = OpenStatus::kCannotOpen;
  std::uintmax_t size_ = 0;
};

}  // namespace wordmill::detail
