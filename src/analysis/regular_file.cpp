#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "analysis/regular_file_internal.h"

namespace wordmill::detail {

RegularFile::RegularFile(const std::string& path) noexcept {
  if (path.find('\0') != std::string::npos) return;
  // Some devices act on being opened (a watchdog starts counting, a tape
  // rewinds), so what is plainly no regular file is not opened at all. The
  // check that counts is the one on the open file below: the path may be
  // switched in between.
  struct stat path_status {};
  if (::stat(path.c_str(), &path_status) == 0 && !S_ISREG(path_status.st_mode)) {
    status_ = OpenStatus::kNotRegular;
    return;
  }
  // O_NONBLOCK, so that opening a FIFO without a writer returns at once and
  // the check below refuses it (a regular file reads the same with it);
  // O_NOCTTY, so that a terminal named by the path never becomes the
  // process's controlling terminal.
  descriptor_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (descriptor_ < 0) return;
  struct stat file_status {};
  if (::fstat(descriptor_, &file_status) != 0) {
    status_ = OpenStatus::kCannotRead;
  } else if (!S_ISREG(file_status.st_mode)) {
    status_ = OpenStatus::kNotRegular;
  } else {
    status_ = OpenStatus::kOpened;
    size_ = static_cast<std::uintmax_t>(file_status.st_size);
  }
}

RegularFile::~RegularFile() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

std::ptrdiff_t RegularFile::read(char* buffer, std::size_t count) noexcept {
  while (true) {
    const ssize_t got = ::read(descriptor_, buffer, count);
    if (got >= 0 || errno != EINTR) return got;
  }
}

}  // namespace wordmill::detail
