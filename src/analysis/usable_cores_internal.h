// How many CPUs this process may use (not installed): what "one thread per
// core" means for a batch call. A machine's core count is the wrong answer
// under `taskset` or in a container with a CPU quota, where every engine
// task would start as many threads as the machine has cores and they would
// take turns on the few they may use.
//
//   const std::size_t cores = wordmill::detail::usable_cores();
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wordmill::detail {

/// The CPUs the calling thread may run on (its affinity mask), or fewer
/// when the process's cgroup v2 CPU quota (`cpu.max` of its cgroup or of
/// any above it) allows less: the quota over its period, rounded up. At
/// least 1; std::thread::hardware_concurrency where the system tells
/// neither. The quota is read once a process, the mask on every call.
std::size_t usable_cores() noexcept;

/// The quota of a cgroup v2 `cpu.max` text ("max 100000", "150000 100000")
/// in CPUs, rounded up; 0 for no quota and for text that is no such line.
std::size_t cores_of_cpu_max(std::string_view text) noexcept;

/// The cgroup v2 path in /proc/self/cgroup's text: that of its "0::" line
/// ("/" for the root); empty when it has none.
std::string cgroup_v2_path(std::string_view text);

/// The fewest CPUs the quotas of `path` and of the cgroups above it allow,
/// read from the cgroup file system mounted at `root`; 0 for no quota.
std::size_t cgroup_quota_cores(const std::string& root, std::string path) noexcept;

}  // namespace wordmill::detail
