// POSIX side of the platform layer: the processors this process may use.
#include <sched.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <thread>
#include <vector>

#include "platform/cpu_limit.h"
#include "platform/platform.h"

namespace zimbrel::platform {
namespace {

// A longer file is a read error to readFile, so smallFile gives it as empty text.
constexpr std::uint64_t kMaxSmallFile = 1 << 20;

// A missing, unreadable or overlong file gives "", which the parsers below take as no limit or no
// cgroup.
std::string smallFile(const std::string& path) {
  Result<std::string> text = readFile(path, kMaxSmallFile);
  return text.ok() ? text.value() : std::string();
}

// The views point into the text behind `line`, which must outlive them; a run of blanks yields no
// empty field.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// A last line without a line feed is still passed on, and a final line feed adds no empty line.
// `f` cannot stop the walk, so callers skip by returning early.
template <class F>
void eachLine(std::string_view text, F f) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    f(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

// mountinfo writes a blank, tab, line feed and backslash of a path as an
// octal escape ("\040").
std::string unescapeMountPath(std::string_view p) {
  std::string out;
  for (std::size_t i = 0; i < p.size(); ++i) {
    // All three digits must be there, or the backslash is copied as it stands. "\040" gives 0,
    // then 4, then 4 * 8 + 0 = 32, a blank.
    if (p[i] == '\\' && i + 3 < p.size()) {
      int v = 0;
      bool octal = true;
      for (std::size_t k = 1; k <= 3; ++k) {
        char c = p[i + k];
        octal = octal && c >= '0' && c <= '7';
        v = v * 8 + (c - '0');
      }
      if (octal) {
        out.push_back(static_cast<char>(v));
        i += 3;
        continue;
      }
    }
    out.push_back(p[i]);
  }
  return out;
}

int affinityProcessors() {
  // The mask is sized for the processors the system has configured, not a
  // fixed 1024: large machines have more.
  for (std::size_t n = 1024; n <= (1u << 20); n *= 2) {
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(n), [](cpu_set_t* s) { CPU_FREE(s); });
    if (!set) return 0;
    std::size_t size = CPU_ALLOC_SIZE(n);
    if (::sched_getaffinity(0, size, set.get()) == 0) return CPU_COUNT_S(size, set.get());
    // EINVAL is how the kernel refuses a mask smaller than its own, so only then is a doubled size
    // tried. 0 tells the caller that the count is unknown.
    if (errno != EINVAL) return 0;
  }
  return 0;
}

}  // namespace

int cpuMaxProcessors(std::string_view cpuMax) {
  auto f = fields(cpuMax.substr(0, cpuMax.find('\n')));
  if (f.size() != 2 || f[0] == "max") return 0;
  unsigned long long quota = 0, period = 0;
  auto q = std::from_chars(f[0].data(), f[0].data() + f[0].size(), quota);
  auto p = std::from_chars(f[1].data(), f[1].data() + f[1].size(), period);
  // The end pointers must reach the end of each field, so "100000x" is refused; a zero period must
  // not reach the division.
  if (q.ec != std::errc() || p.ec != std::errc() || q.ptr != f[0].data() + f[0].size() ||
      p.ptr != f[1].data() + f[1].size() || quota == 0 || period == 0) {
    return 0;
  }
  // "150000 100000" gives 249999 / 100000 = 2, and "50000 100000" gives 1.
  unsigned long long n = (quota + period - 1) / period;
  return n > 1u << 20 ? 1 << 20 : static_cast<int>(n);
}

std::string cgroupDir(std::string_view mountInfo, std::string_view selfCgroup) {
  std::string path;
  bool found = false;
  eachLine(selfCgroup, [&](std::string_view line) {
    if (!found && line.rfind("0::", 0) == 0) {
      path = std::string(line.substr(3));
      found = true;
    }
  });
  if (!found || path.empty() || path.front() != '/') return "";
  std::string mount, root;
  eachLine(mountInfo, [&](std::string_view line) {
    // "ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS [TAGS...] - TYPE SOURCE SUPER"
    auto f = fields(line);
    if (!mount.empty() || f.size() < 7) return;
    // The number of tags varies, so the type is found by the "-" before it, searched from the
    // first place it can stand.
    std::size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 1 >= f.size() || f[dash + 1] != "cgroup2") return;
    root = unescapeMountPath(f[3]);
    mount = unescapeMountPath(f[4]);
  });
  if (mount.empty()) return "";
  // Inside a cgroup namespace the mount's root is the namespace's own, and
  // the path is already relative to it.
  if (root != "/" && path.rfind(root, 0) == 0 && (path.size() == root.size() || path[root.size()] == '/')) {
    path = path.substr(root.size());
  }
  if (path.empty() || path == "/") return mount;
  return (mount == "/" ? std::string() : mount) + path;
}

int cgroupProcessorLimit(const std::string& mount, const std::string& dir) {
  if (mount.empty() || dir.rfind(mount, 0) != 0) return 0;
  int limit = 0;
  std::string at = dir;
  // With mount "/m" and dir "/m/a/b" this reads "/m/a/b", "/m/a" and "/m", then stops.
  for (;;) {
    int n = cpuMaxProcessors(smallFile(at + "/cpu.max"));
    // 0 stands for no limit, so it must not win as the smallest.
    if (n > 0 && (limit == 0 || n < limit)) limit = n;
    if (at.size() <= mount.size()) break;
    std::size_t slash = at.rfind('/');
    if (slash == std::string::npos || slash < mount.size()) break;
    at.resize(slash);
  }
  return limit;
}

int allowedProcessors() {
  int n = affinityProcessors();
  // hardware_concurrency may return 0 too, hence the later tests of `n`.
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  std::string mountInfo = smallFile("/proc/self/mountinfo");
  std::string dir = cgroupDir(mountInfo, smallFile("/proc/self/cgroup"));
  if (!dir.empty()) {
    // A made-up root path makes cgroupDir return the bare mount point, where the climb ends.
    std::string mount = cgroupDir(mountInfo, "0::/\n");
    int quota = cgroupProcessorLimit(mount, dir);
    if (quota > 0 && (n <= 0 || quota < n)) n = quota;
  }
  return n > 0 ? n : 1;
}

}  // namespace zimbrel::platform
