// The one way the document pipeline starts outside programs: hidden, tied to
// the job's cancellation, with all they print and a readable error text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/error.h"

namespace zimbrel::pipeline {

// How long a tool may use no processor time before it counts as hung.
inline constexpr std::chrono::milliseconds kToolStallLimit{30'000};

struct CmdOptions {
  // Keeps standard error out of `output` (into `errors`), for the programs
  // whose standard output is the result itself (pdftotext "-").
  bool separateStderr = false;
  // Bytes of `output` kept from its start; 0 for the default of 1 MiB. The
  // last 64 KiB of each stream are kept as well, for the error text.
  std::size_t keepOutput = 0;
  // The ceilings of the run: its address space in bytes and its running
  // time; 0 for none. A run that reaches either fails with
  // ErrorCode::kPageTooBig.
  uint64_t memoryLimit = 0;
  std::chrono::milliseconds timeLimit{0};
  // A run that uses no processor time for this long has stopped working (a
  // tool stopped, or looping on a wait): it is ended and fails with
  // ErrorCode::kToolHung. 0 for no such end.
  std::chrono::milliseconds stallLimit = kToolStallLimit;
};

struct CmdResult {
  std::string output;      // everything printed, in order; standard output alone when separated
  std::string errors;      // standard error, only with CmdOptions::separateStderr
  Error error;             // none exactly when the program exited with status 0
  bool outputCut = false;  // the program printed more than was kept: `output` lacks a middle part
  bool overLimit = false;  // ended by its memory or time ceiling
};

// Runs `program` with `args` (each one argument, never through a shell) to its
// end: empty standard input, the whole environment plus "OMP_THREAD_LIMIT=1",
// no window, below normal priority. When `stop` has fired the program is not started; when it fires
// while the program runs, the program and its children are killed at once.
// A failure gives ErrorCode::kTool with the detail "FILE : FAILURE LAST" (file
// name of the program, "exit status N" or the start error, `lastLine` of the
// output); after a cancellation ErrorCode::kCancelled with the bare FAILURE;
// past a ceiling of `options` ErrorCode::kPageTooBig with "FILE : FAILURE"; past
// its stall limit ErrorCode::kToolHung with "FILE : ...". Thread-safe, takes no lock.
CmdResult runCmd(std::stop_token stop, const std::string& program, const std::vector<std::string>& args,
                 const CmdOptions& options = {});

// How the pipeline calls outside programs; tests put a fake in its place.
using CmdRunner = std::function<CmdResult(std::stop_token stop, const std::string& program,
                                          const std::vector<std::string>& args, const CmdOptions& options)>;
// The runner that starts real programs through runCmd.
CmdRunner systemRunner();

// The program file of the Poppler utility `name` ("pdftoppm"): in the folder
// `Setup.Poppler` when a regular file is there, else the one on the search
// path, else the folder's candidate (whose start then fails). Takes App::mu
// briefly to read the folder; must be called without it.
std::string tool(App& app, const std::string& name) EXCLUDES(app.mu);

// The last non-blank line of `text`, trimmed at both ends; "" for a blank text.
std::string lastLine(std::string_view text);

}  // namespace zimbrel::pipeline
