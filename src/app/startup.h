// Pieces of the program's start: where the data folder is, and whether an
// instance is already serving.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/platform.h"

namespace zimbrel {

// "ZimbrelOCR" inside ZEROVO_DATA when set, else inside the user's cache
// folder, else inside the temporary folder.
std::string resolveDataDir();

// Creates a folder of the data folder with its missing parents, for the
// user alone (platform::makePrivateDir); failures are ignored.
void makeDirs(const std::string& path);

// Creates the work folder and empties it of all but the folders of finished
// runs (those holding DataDir::kReviewRecord), which their jobs' reviews
// read, and the folders named in `keep` (the listed jobs') that hold a saved
// page: a cancelled or interrupted run leaves its pages there for the job's
// next run, which checks them before it takes any. App::load removes the
// review folders of jobs no longer listed. No job runs at start: the start
// that calls this holds the data folder's lock, so no other instance is
// alive. Whatever else is there was left by a run that was killed, possibly
// of a job whose record never reached the disk.
void freshWorkDir(const std::string& path, const std::vector<std::string>& keep = {});

// The address recorded in the data folder's "instance.txt", trimmed, when the
// instance there answers its "/ping" with status 200 within `timeout` (the
// whole request, connection to end of answer). Otherwise nothing.
std::optional<std::string> runningInstance(const std::string& dataDir,
                                           std::chrono::milliseconds timeout = std::chrono::milliseconds(800));

// What a start found about the instance of its data folder.
struct InstanceClaim {
  // Held for the life of the process: this start serves. The lock is what
  // tells that no other instance is alive, so "instance.txt" is not asked.
  std::unique_ptr<platform::FileLock> lock;
  // The address of the instance that serves: this start hands over.
  std::optional<std::string> handOver;
  // Another instance holds the lock but has not answered for the whole wait.
  bool busy = false;
  // Why the lock could not be used at all (a file system without locks);
  // the start then relied on the ping of "instance.txt" alone.
  Error lockError;
};

// Takes the data folder's lock "verrou" without waiting. When another
// instance holds it, that one is starting, serving or ending: its
// "instance.txt" is pinged, and the lock tried again, every 50 ms until one
// of them succeeds or `wait` has passed (`busy`).
InstanceClaim claimDataDir(const std::string& dataDir, std::chrono::milliseconds wait = std::chrono::seconds(30));

// "http://127.0.0.1:<port>/?t=<token>".
std::string instanceAddress(int port, const std::string& token);

// Writes "instance.txt" (0600) with exactly the address; failures ignored.
void writeInstanceFile(const std::string& dataDir, const std::string& address);
void removeInstanceFile(const std::string& dataDir);

}  // namespace zimbrel
