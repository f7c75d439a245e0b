// What "one thread per core" counts: the CPUs of the process's affinity
// mask and of its cgroup's CPU quota, read from real files and a real mask.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/thread_driver_internal.h"
#include "analysis/usable_cores_internal.h"
#include "scratch_directory.h"

namespace {

using namespace wordmill::detail;

TEST(UsableCores, ReadsTheQuotaOfACpuMaxLine) {
  const struct {
    std::string_view text;
    // Quota divided by period, rounded up: 150000 / 100000 is 1.5 and gives 2, and half a CPU
    // still gives 1. Zero means the line sets no usable limit: "max", a zero or negative number, a
    // missing or extra field, or digits too large for 64 bits.
    std::size_t cores;
  } cases[] = {
      {"max 100000\n", 0},    {"100000 100000\n", 1},
      {"150000 100000\n", 2}, {"50000 100000", 1},
      {"400000 100000\n", 4}, {"0 100000\n", 0},
      {"100000 0\n", 0},      {"", 0},
      {"max\n", 0},           {"-5 100000\n", 0},
      {"12 34 56\n", 0},      {"99999999999999999999 1\n", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(cores_of_cpu_max(c.text), c.cores) << c.text;
}

TEST(UsableCores, FindsTheVersionTwoLineOfProcSelfCgroup) {
  EXPECT_EQ(cgroup_v2_path("0::/user.slice/app.scope\n"), "/user.slice/app.scope");
  // The entry with hierarchy 0 and no controller names is picked wherever it stands; with numbered
  // hierarchies alone the result is empty.
  EXPECT_EQ(cgroup_v2_path("12:cpu:/x\n1:name=systemd:/y\n0::/\n"), "/");
  EXPECT_EQ(cgroup_v2_path("4:memory:/a\n1:cpu:/b\n"), "");
  EXPECT_EQ(cgroup_v2_path(""), "");
}

TEST(UsableCores, TheFewestCpusOfTheCgroupAndThoseAboveIt) {
  const wordmill::testing::ScratchDirectory root("wordmill-cgroup-");
  root.write("a/cpu.max", "300000 100000\n");
  root.write("a/b/cpu.max", "max 100000\n");
  root.write("a/b/c/cpu.max", "150000 100000\n");
  root.write("d/cpu.max", "not a quota\n");
  const std::string mount = root.key("");
  // "/a/b" itself says "max", so the 3 comes from its parent "/a".
  EXPECT_EQ(cgroup_quota_cores(mount, "/a/b"), 3u);
  // Its own 1.5 CPUs round up to 2, which is below the 3 of "/a".
  EXPECT_EQ(cgroup_quota_cores(mount, "/a/b/c"), 2u);
  EXPECT_EQ(cgroup_quota_cores(mount, "/d"), 0u);
  EXPECT_EQ(cgroup_quota_cores(mount, "/"), 0u);
  EXPECT_EQ(cgroup_quota_cores(mount, "/missing/deeper"), 0u);
  // A path with ".." yields no quota, although "/a" has one.
  EXPECT_EQ(cgroup_quota_cores(mount, "/a/../a"), 0u);
}

// Restores the thread's affinity mask as it found it.
class AffinityGuard {
 public:
  AffinityGuard() {
    CPU_ZERO(&saved_);
    sched_getaffinity(0, sizeof saved_, &saved_);
  }
  // Runs on a failed ASSERT's early return too, so later tests on this thread don't inherit the
  // narrowed mask.
  ~AffinityGuard() { sched_setaffinity(0, sizeof saved_, &saved_); }
  const cpu_set_t& saved() const { return saved_; }

 private:
  cpu_set_t saved_;
};

TEST(UsableCores, CountsTheCpusOfTheAffinityMask) {
  const AffinityGuard guard;
  // Collected before the loop narrows the mask, so the second round can still choose two CPUs.
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &guard.saved())) allowed.push_back(cpu);
  }
  ASSERT_FALSE(allowed.empty());
  for (std::size_t wanted : {std::size_t{1}, std::size_t{2}}) {
    // With a single allowed CPU, the round for two is skipped.
    if (allowed.size() < wanted) continue;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (std::size_t i = 0; i < wanted; ++i) CPU_SET(allowed[i], &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
    // A quota may allow fewer still, never more.
    EXPECT_LE(usable_cores(), wanted);
    EXPECT_GE(usable_cores(), 1u);
    EXPECT_LE(thread_count(0, 1000), wanted);
  }
}

}  // namespace
