// POSIX side of the platform layer: where the OCR engine may be installed.
// The bundled runtime keeps the inner layout of the Windows one, without its
// "ucrt64" level; system packages are found on the search path.
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::platform {

std::string runtimeDir() {
  std::string exe = exePath();
  if (exe.empty()) return "";
  return pathText(fsPath(exe).parent_path() / "runtime");
}

std::vector<std::string> programInstallDirs() { return {}; }

bool systemPackagedEngine() { return true; }

}  // namespace zimbrel::platform
