// The results folder and the names of output files.
#pragma once

#include <string>
#include <string_view>

#include "app/app.h"
#include "base/error.h"

namespace zimbrel::pipeline {

// The folder for this job's results: Settings.Dir when it can take a file;
// otherwise home/"Downloads"/"Zimbrel PDF OCR", noted on the job and in
// App::dirFallback (App::fallBackToDir) while Settings.Dir keeps the user's
// choice, to be tried again by the next run; error "E_DIR" when neither
// can. The folders are tested with App::folderCheck while App::mu is free;
// must be called without it.
Result<std::string> outputDir(App& app, Job& job) EXCLUDES(app.mu);

// `path` when nothing is there, else the first free "STEM (n)EXT" for n =
// 2, 3, ...: a name is taken by anything, file, folder or link. Creates
// nothing.
std::string uniquePath(const std::string& path);

// The first free path in `dir` named STEM + `mark` + EXT, then STEM + `mark`
// + " (n)" + EXT for n = 2, 3, ..., free as uniquePath has it, whose name
// the file system takes: a stem too long for that is cut, at a character
// boundary (a byte that is not valid UTF-8 counts as one character), so that
// the mark, the number and the extension stay whole. Creates nothing.
std::string outputPath(const std::string& dir, std::string_view stem, std::string_view mark, std::string_view ext);

}  // namespace zimbrel::pipeline
