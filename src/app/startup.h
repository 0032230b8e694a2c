// Pieces of the program's start: where the data folder is, and whether an
// instance is already serving.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"

namespace zimbrel {

// "ZimbrelOCR" inside ZEROVO_DATA when set, else inside the user's cache
// folder, else inside the temporary folder.
std::string resolveDataDir();

// Creates a folder of the data folder with its missing parents, for the
// user alone (platform::makePrivateDir); failures are ignored.
void makeDirs(const std::string& path);

// Creates the work folder and empties it. Only a running job has a work
// folder, and none runs yet at start: whatever is there was left by a run
// that was killed, possibly of a job whose record never reached the disk.
void freshWorkDir(const std::string& path);

// The address recorded in the data folder's "instance.txt", trimmed, when the
// instance there answers its "/ping" with status 200 within `timeout` (the
// whole request, connection to end of answer). Otherwise nothing.
std::optional<std::string> runningInstance(const std::string& dataDir,
                                           std::chrono::milliseconds timeout = std::chrono::milliseconds(800));

// "http://127.0.0.1:<port>/?t=<token>".
std::string instanceAddress(int port, const std::string& token);

// Writes "instance.txt" (0600) with exactly the address; failures ignored.
void writeInstanceFile(const std::string& dataDir, const std::string& address);
void removeInstanceFile(const std::string& dataDir);

}  // namespace zimbrel
