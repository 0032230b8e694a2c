// How many processors this process may keep busy on Linux: the ones its
// affinity mask allows, fewer when its cgroup (v2) gives it a smaller share
// of time. The pieces are apart so that they can be tried on made-up files.
#pragma once

#include <string>
#include <string_view>

namespace zimbrel::platform {

// The processors a "cpu.max" text ("QUOTA PERIOD" in microseconds, or
// "max PERIOD") grants: the quota over the period rounded up, at least 1;
// 0 when it sets no limit or cannot be read.
int cpuMaxProcessors(std::string_view cpuMax);

// The folder of this process's cgroup v2, from the texts of
// /proc/self/mountinfo and /proc/self/cgroup: the "cgroup2" mount joined
// with the path of the "0::" line (less the mount's own root, in a
// namespace); "" when there is no cgroup v2 or it is not mounted.
std::string cgroupDir(std::string_view mountInfo, std::string_view selfCgroup);

// The smallest limit of "cpu.max" in `dir` and each of its parents up to
// `mount` (a quota anywhere above applies too); 0 when none sets one.
int cgroupProcessorLimit(const std::string& mount, const std::string& dir);

// The number of processors the affinity mask allows, then the cgroup's
// limit when it is smaller; at least 1.
int allowedProcessors();

}  // namespace zimbrel::platform
