// Stands in for the program where its OCR libraries are not built: a desktop
// program that starts its standard streams as the program does and then
// writes one line to each, as the program's INTERFACE line and log do.
//   zimbrel-ocr.exe [TEXT]   writes "INTERFACE: TEXT" and "log: TEXT"
#include <cstdio>
#include <string>

#include "platform/platform.h"

int main(int argc, char** argv) {
  zimbrel::platform::attachStandardStreams();
  auto args = zimbrel::platform::programArgs(argc, argv);
  std::string text = args.empty() ? "stand-in" : args[0];
  std::printf("INTERFACE: %s\n", text.c_str());
  std::fflush(stdout);
  std::fprintf(stderr, "log: %s\n", text.c_str());
  return 0;
}
