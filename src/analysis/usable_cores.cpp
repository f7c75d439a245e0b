#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "analysis/regular_file_internal.h"
#include "analysis/usable_cores_internal.h"

namespace wordmill::detail {

namespace {

// A cgroup file is a line or a few; more is no file of the kind.
constexpr std::size_t kMostCgroupFileBytes = 64 * 1024;

std::string read_small_file(const std::string& path) {
  RegularFile file(path);
  if (file.status() != OpenStatus::kOpened) return {};
  std::string text;
  char buffer[4096];
  while (text.size() < kMostCgroupFileBytes) {
    const std::ptrdiff_t count = file.read(buffer, sizeof buffer);
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

bool parse_number(std::string_view text, std::uint64_t& number) {
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, number);
  return error == std::errc() && at == end;
}

std::size_t affinity_cores() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  return static_cast<std::size_t>(CPU_COUNT(&set));
}

std::size_t process_quota_cores() noexcept {
  try {
    const std::string path = cgroup_v2_path(read_small_file("/proc/self/cgroup"));
    if (path.empty()) return 0;
    return cgroup_quota_cores("/sys/fs/cgroup", path);
  } catch (...) {
    return 0;
  }
}

}  // namespace

std::size_t cores_of_cpu_max(std::string_view text) noexcept {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  const std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return 0;
  std::uint64_t quota = 0;
  std::uint64_t period = 0;
  if (!parse_number(text.substr(0, space), quota) ||
      !parse_number(text.substr(space + 1), period) || quota == 0 || period == 0) {
    return 0;
  }
  return static_cast<std::size_t>(quota / period + (quota % period != 0 ? 1 : 0));
}

std::string cgroup_v2_path(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    if (line.starts_with("0::")) return std::string(line.substr(3));
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return {};
}

std::size_t cgroup_quota_cores(const std::string& root, std::string path) noexcept {
  try {
    std::size_t fewest = 0;
    // A path that climbs out of the mount ("..") names no cgroup of ours.
    if (path.find("..") != std::string::npos || !path.starts_with('/')) return 0;
    while (true) {
      const std::size_t here = cores_of_cpu_max(
          read_small_file(root + (path == "/" ? std::string() : path) + "/cpu.max"));
      if (here != 0) fewest = fewest == 0 ? here : std::min(fewest, here);
      if (path == "/" || path.empty()) break;
      const std::size_t slash = path.rfind('/');
      path = slash == 0 ? "/" : path.substr(0, slash);
    }
    return fewest;
  } catch (...) {
    return 0;
  }
}

std::size_t usable_cores() noexcept {
  static const std::size_t quota = process_quota_cores();
  std::size_t cores = affinity_cores();
  if (cores == 0) cores = std::thread::hardware_concurrency();
  if (quota != 0 && (cores == 0 || quota < cores)) cores = quota;
  return std::max<std::size_t>(cores, 1);
}

}  // namespace wordmill::detail
