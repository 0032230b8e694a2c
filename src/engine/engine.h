// The OCR engine: finding Tesseract, its language data and Poppler, the
// engine record `App::setup`, the language checks, the repair request, and
// the tool command lines (engine/commands.h).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "base/error.h"
#include "engine/commands.h"

namespace zimbrel::engine {

// The languages the engine needs ("osd": page orientation), in order.
inline constexpr std::array<std::string_view, 4> requiredLangs = {"fra", "ara", "eng", "osd"};
// The languages the page may offer, in order.
inline constexpr std::array<std::string_view, 5> offeredLangs = {"fra", "ara", "eng", "spa", "deu"};

// Where detection looks besides the environment variables, `App::binDir`
// and the search path. Tests build fake ones.
struct Places {
  std::string runtimeDir;                // the bundled engine, or ""
  std::vector<std::string> installDirs;  // roots of "Tesseract-OCR" installations
  bool systemPackages = false;           // see platform::systemPackagedEngine
};
// The places of this system, from the platform layer.
Places systemPlaces();

// Fills Setup.Tesseract, TessData, Poppler, Version, Langs and Missing, writes the
// files that Tesseract needs into the tessdata folder, and points
// FONTCONFIG_PATH/FONTCONFIG_FILE at a bundled font configuration. Runs
// Tesseract for its version. Needs App::mu (at start, before other tasks
// exist, the lock is free and cheap to take).
void detectLocked(App& app) REQUIRES(app.mu);
void detectLocked(App& app, const Places& places) REQUIRES(app.mu);
// The same into `setup` (the fields not named above are left as they are),
// with App::mu free: the files and the Tesseract run of a detection must not
// hold up the state polls.
void detect(App& app, const Places& places, Setup& setup) EXCLUDES(app.mu);

// True when Tesseract and Poppler were found and no required language is
// missing. Needs App::mu.
bool readyLocked(const App& app) REQUIRES(app.mu);
// The required languages, in order, that are not installed in Setup.TessData
// (all of them when it is empty). Needs App::mu.
std::vector<std::string> missingLangsLocked(const App& app) REQUIRES(app.mu);
// The same for a tessdata folder read once under the lock, for callers that
// must not hold App::mu.
std::vector<std::string> missingLangs(const std::string& tessData);
// `langs` ("fra+ara+eng") reduced to the codes (see languageCode) installed
// in `tessData`, in order, blanks around a code ignored, duplicates kept,
// joined with "+"; "" when none is.
std::string validLangs(const std::string& tessData, const std::string& langs);
// True when `tessData` holds the regular file `code` + ".traineddata".
bool langInstalled(const std::string& tessData, std::string_view code);

// The repair request: runs `doInstall` (once at a time: a call while one runs
// returns at once), then detects again. A complete engine leaves Setup.Error
// empty; an incomplete one leaves the message of `doInstall` there. Logs the
// outcome and wakes the worker. Takes App::mu itself; run it as a task of
// its own, never with the lock held.
void install(App& app) EXCLUDES(app.mu);
// `install` in two steps, for a caller that must see the request under way
// before it answers: `beginInstall` marks Setup.Running and clears
// Setup.Error, or gives false when a repair already runs; `finishInstall`
// (after a true) does the rest. Both take App::mu themselves.
bool beginInstall(App& app) EXCLUDES(app.mu);
void finishInstall(App& app) EXCLUDES(app.mu);
// Installs nothing: gives, as an error, how to get a complete engine here:
// kEnginePackages where the system's packages provide it (see
// platform::systemPackagedEngine; the page names the packages), else
// kEngineInstall (the installer, not this program, installs the engine).
// Setup.Error holds the code's name.
Error doInstall();

// Makes sure "configs/txt" in `tessData` (the configuration that selects
// Tesseract's text output; the word table is asked for on the command line)
// has exactly our content, writing it only when it differs; a file that
// cannot be written is logged ("tessdata : ..."). Nothing for Tesseract's
// own PDF output is written any more: the searchable PDF is ours.
void writeTessExtras(const std::string& tessData, Log& log);

}  // namespace zimbrel::engine
