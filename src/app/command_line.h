// The program's command line: its options, and the messages it writes on
// the terminal in the language of the user's locale. The page has its own
// language setting; the terminal follows the session, as other programs of
// the desktop do.
#pragma once

#include <string>
#include <vector>

namespace zimbrel {

// The languages the program speaks; any other locale gets French.
enum class Lang { fr, ar, en };

// The language of platform::userLanguage: Arabic or English when it names
// one, French otherwise.
Lang terminalLang();
Lang langOf(const std::string& code);

struct CommandLine {
  enum class Action {
    run,        // serve, or hand the documents to the running instance
    help,       // print the help and end with 0
    version,    // print the version and end with 0
    badOption,  // print the error and end with 2
  };
  Action action = Action::run;
  std::vector<std::string> documents;  // in the order given
  std::string badOption;               // the first option not understood
};

// Reads the arguments after the program's name. "--help" and "--version"
// (and "-h", "-V") end the reading where they stand, as does the first
// unknown option; "--demarrage", given by the start-with-the-session entry,
// names no file; after "--" every argument is a file; "-" alone is a file
// name like any other.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The texts the command line prints, each ending with a line feed.
// `program` is the name the help shows in its usage line.
std::string helpText(Lang lang, const std::string& program);
std::string versionText();
std::string badOptionText(Lang lang, const std::string& program, const std::string& option);

// What became of one document named on the command line.
enum class DocumentOutcome {
  queued,      // a job of the instance
  missing,     // no such file, or a folder
  type,        // neither a PDF nor an image the program takes
  unreadable,  // exists but cannot be read
  notPdf,      // the instance found no PDF in a ".pdf"
  empty,       // the instance found no byte in it
  storage,     // the instance could not store it
  unsent,      // the instance could not be reached, or the upload broke off
  refused,     // the instance answered with another refusal
};

// The outcome as the page's refusal lists name it ("type", "notpdf",
// "empty", "storage", "missing", "unreadable"); "" for one the page does not
// list (queued, or the instance not reached).
const char* outcomeReason(DocumentOutcome outcome);

// "PATH : why" in `lang`; `detail` is the transport error or the status of
// an upload that did not go.
std::string outcomeText(Lang lang, const std::string& path, DocumentOutcome outcome, const std::string& detail = "");

// "N of M files queued" in `lang`.
std::string summaryText(Lang lang, int queued, int named);

// Another instance holds the data folder and does not answer.
std::string busyText(Lang lang);

}  // namespace zimbrel
