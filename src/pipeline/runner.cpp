// The command runner over the platform's child processes.
#include "pipeline/runner.h"

#include <cctype>
#include <mutex>

#include "app/app.h"
#include "base/text.h"
#include "platform/paths.h"
#include "platform/platform.h"

namespace zimbrel::pipeline {
namespace {

// The last element of the program path, extension included.
std::string fileName(const std::string& program) { return platform::pathText(platform::fsPath(program).filename()); }

// A run under a memory ceiling that ended by a signal (an abort on a failed
// allocation) or said that an allocation failed: the ceiling stopped it.
// With `separate` streams only the error stream counts: standard output is
// the result itself (a page's text may well speak of memory).
bool memoryFailed(const platform::RunResult& r, bool separate) {
  if (r.signal != 0) return true;
  std::string said = separate ? r.err : r.out;
  said = said.size() > 4096 ? said.substr(said.size() - 4096) : said;
  for (char& c : said) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return said.find("alloc") != std::string::npos || said.find("memory") != std::string::npos;
}

std::string failureText(const platform::RunResult& r) {
  if (!r.started) return r.startError;
  if (r.signal != 0) return "signal " + std::to_string(r.signal);
  return "exit status " + std::to_string(r.exitCode);
}

}  // namespace

std::string lastLine(std::string_view text) {
  text = trimAscii(text);
  std::size_t nl = text.rfind('\n');
  if (nl != std::string_view::npos) text = text.substr(nl + 1);
  return std::string(trimAscii(text));
}

CmdResult runCmd(std::stop_token stop, const std::string& program, const std::vector<std::string>& args,
                 const CmdOptions& options) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  platform::RunOptions opt;
  opt.extraEnv = {"OMP_THREAD_LIMIT=1"};
  opt.separateStderr = options.separateStderr;
  opt.background = true;
  if (options.keepOutput > 0) opt.keepHead = options.keepOutput;
  opt.memoryLimit = options.memoryLimit;
  opt.timeLimit = options.timeLimit;
  opt.stallLimit = options.stallLimit;
  platform::RunResult r = platform::runProcess(argv, opt, stop);
  // pdftoppm that cannot allocate its page writes a 1-pixel image, says
  // "Out of memory" and exits with 0: a success that says so counts too.
  const bool overLimit =
      r.timedOut || (options.memoryLimit > 0 && r.started && memoryFailed(r, options.separateStderr));

  CmdResult res;
  res.output = std::move(r.out);
  res.errors = std::move(r.err);
  res.outputCut = r.outDropped > 0;
  if (r.started && r.signal == 0 && r.exitCode == 0 && !overLimit) return res;
  std::string failure = failureText(r);
  if (r.cancelled) {
    res.error = Error::fail(ErrorCode::kCancelled, failure);
    return res;
  }
  if (r.stalled) {
    res.error = Error::fail(ErrorCode::kToolHung,
                            fileName(program) + " : no processor time used for " +
                                std::to_string(options.stallLimit.count() / 1000) + " s, ended");
    return res;
  }
  if (overLimit) {
    res.overLimit = true;
    res.error = Error::fail(ErrorCode::kPageTooBig, fileName(program) + " : " + failure);
    return res;
  }
  std::string last = lastLine(res.errors);
  if (last.empty()) last = lastLine(res.output);
  res.error = Error::fail(ErrorCode::kTool, fileName(program) + " : " + failure + " " + last);
  return res;
}

CmdRunner systemRunner() {
  return [](std::stop_token stop, const std::string& program, const std::vector<std::string>& args,
            const CmdOptions& options) { return runCmd(stop, program, args, options); };
}

std::string tool(App& app, const std::string& name) {
  std::string folder;
  {
    MutexLock lock(app.mu);
    folder = app.setup.Poppler;
  }
  std::string candidate = platform::joinPath(folder, platform::exeName(name));
  if (fileExists(candidate)) return candidate;
  std::string found = platform::findOnPath(name);
  return found.empty() ? candidate : found;
}

}  // namespace zimbrel::pipeline
