// The results folder and the names of output files.
#pragma once

#include <string>

#include "app/app.h"
#include "base/error.h"

namespace zimbrel::pipeline {

// The folder for this job's results: Settings.Dir when it can take a file;
// otherwise home/"Downloads"/"Zimbrel PDF OCR", which then becomes
// Settings.Dir (saved, and logged once) unless the user chose another folder
// meanwhile; error "E_DIR" when neither can. The folders are tested with
// App::folderCheck while App::mu is free; must be called without it.
Result<std::string> outputDir(App& app) EXCLUDES(app.mu);

// `path` when nothing but perhaps a folder is there, else the first free
// "STEM (n)EXT" for n = 2, 3, ... Creates nothing.
std::string uniquePath(const std::string& path);

}  // namespace zimbrel::pipeline
