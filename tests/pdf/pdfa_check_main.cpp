// pdfa-check FILE... [--part N]: our PDF/A rules on each file, one line a
// broken rule ("FILE: rule: where"); exits 1 when any file breaks one, 2 when
// one does not open.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pdf/pdfa.h"

int main(int argc, char** argv) {
  int part = 0, status = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--part" && i + 1 < argc) {
      part = std::atoi(argv[++i]);
      continue;
    }
    auto faults = zimbrel::pdf::checkPdfa(arg, part);
    if (!faults.ok()) {
      std::printf("%s: %s\n", arg.c_str(), faults.error().describe().c_str());
      status = 2;
      continue;
    }
    for (const auto& f : faults.value()) std::printf("%s: %s: %s\n", arg.c_str(), f.rule.c_str(), f.where.c_str());
    if (faults.value().empty()) {
      std::printf("%s: no PDF/A rule broken\n", arg.c_str());
    } else if (status == 0) {
      status = 1;
    }
  }
  return status;
}
