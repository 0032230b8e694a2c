// Documents named on the command line (a file manager's "Open with", the
// menu entry's file list): each becomes a job of the serving instance,
// handed over through its local API exactly as the page uploads a document.
#pragma once

#include <string>
#include <vector>

#include "app/log.h"

namespace zimbrel {

// The documents among the program's arguments (argv without the program
// name): every argument except "--demarrage", which the start-with-the-
// session entry passes and which names no file.
std::vector<std::string> documentArgs(const std::vector<std::string>& args);

// Uploads each document in its own request to the instance at `address`
// ("http://127.0.0.1:PORT/?t=TOKEN", as in "instance.txt"), with the
// instance's current settings as the options, so that the user's defaults
// stay as they were (no options when its state cannot be read). A document that is missing, unreadable, of a refused
// type or refused by the instance is reported on `log` and the others still
// go. Relative paths are taken from the current folder. Blocks until every
// upload has been answered; gives the number of jobs added.
int queueDocuments(const std::string& address, const std::vector<std::string>& paths, Log& log);

}  // namespace zimbrel
