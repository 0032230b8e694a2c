// Documents named on the command line (a file manager's "Open with", the
// menu entry's file list): each becomes a job of the serving instance,
// handed over through its local API exactly as the page uploads a document.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/log.h"

namespace zimbrel {

// A document named on the command line, looked at before anything is sent.
struct NamedDocument {
  std::string path;  // absolute (relative paths are taken from the current folder)
  // The name it is sent under: its own, or, when its extension is not one
  // the program takes, its own followed by the extension its content shows
  // (a PDF saved without ".pdf").
  std::string uploadName;
  std::optional<DocumentOutcome> refusal;  // why it is not sent at all
};

// Looks at each path: a missing file or folder, an unreadable file, and a
// file that is neither named nor made as a PDF or an image we take are
// refused here. A name with ".pdf" must start as a PDF does ("%PDF"), as
// the upload requires; an image keeps its name whatever it holds.
std::vector<NamedDocument> examineDocuments(const std::vector<std::string>& paths);

// What became of one named document.
struct DocumentReport {
  std::string path;
  std::string name;  // as sent, or the file's name when it was not sent
  DocumentOutcome outcome;
  std::string detail;  // the transport error or status of an upload that did not go
};

// Uploads each document not refused, in its own request, to the instance at
// `address` ("http://127.0.0.1:PORT/?t=TOKEN", as in "instance.txt"), with
// the instance's current settings as the options, so that the user's
// defaults stay as they were (no options when its state cannot be read).
// Blocks until every upload has been answered; gives one report per
// document, in the order given.
std::vector<DocumentReport> queueDocuments(const std::string& address, const std::vector<NamedDocument>& docs);

// The number of reports that say "queued".
int queuedCount(const std::vector<DocumentReport>& reports);

// Tells the person at the terminal, in `lang`, what became of each document
// and how many were queued; with `journal`, the log file gets the same in
// the log's own French.
void reportDocuments(Log& log, Lang lang, const std::vector<DocumentReport>& reports, bool journal);

// Hands the refusals that the page can name to the instance at `address`,
// which shows them on its page: a start from the desktop has no terminal to
// say them on. Failures are ignored.
void noteRefusals(const std::string& address, const std::vector<DocumentReport>& reports);

}  // namespace zimbrel
