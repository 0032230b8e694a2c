// The record of one job run, shared by its page tasks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "app/app.h"
#include "arabic_digits/arabic_digits.h"
#include "base/error.h"
#include "docx/docx.h"
#include "engine/commands.h"
#include "image/image.h"
#include "pdf/pdf.h"
#include "pipeline/memory_budget.h"
#include "pipeline/page_queue.h"
#include "pipeline/runner.h"
#include "pipeline/text_cache.h"

namespace zimbrel::pipeline {

// One job run, shared by its page tasks. The snapshot fields are fixed before
// the tasks start; slot i of each per-page list is written only by the task
// that received index i, and read by others only after every task ended.
struct PageRun {
  PageRun(App& a, std::shared_ptr<Job> j, std::stop_token s, CmdRunner r, std::size_t pages,
          std::string pass = {});

  // How the job's stored PDF is opened with qpdf: ended by the job's
  // cancellation, with the password the user gave for this run.
  pdf::Access source() const { return {stop, password}; }

  App& app;
  std::shared_ptr<Job> job;  // upload fields read without the lock
  std::stop_token stop;      // the job's cancellation
  CmdRunner runner;          // how outside programs are started
  // The password of a protected PDF given for this run; held in memory
  // only, for the run.
  std::string password;
  // The PDF the Poppler tools read: the stored one, or for a protected one
  // opened with `password` its copy without protection in the private work
  // folder, since those tools take a password only on their command line.
  std::string readable;
  PageQueue queue;
  std::string jobDir;
  bool keepExisting = false;  // Settings.KeepText when the run started
  bool pdfa = false;          // Settings.Pdfa when the run started
  std::string tesseractPath;  // Setup.Tesseract when the run started
  std::string tessdataDir;    // Setup.TessData when the run started
  std::string langSet;        // the job's languages that are installed
  bool arabic = false;        // langSet holds "ara"
  MemoryBudget budget{0};     // shared by the tool runs of the pages
  std::vector<int> dpis;      // the resolution of each PDF page; empty: the job's DPI
  // The pages of an image job's TIFF of several pages; empty: one page.
  std::vector<image::TiffPage> tiffPages;
  std::vector<pdf::PageSize> sizes;  // each PDF page as Poppler shows it; empty: unknown
  // Where each PDF page's crop box lies, for a page whose crop box is not its
  // media box; empty: unknown.
  std::vector<std::optional<engine::PageArea>> crops;
  // The stored PDF does not open for writing onto: its pages are made of
  // their rendered images (kept, not deleted) and none is kept as it is.
  bool rebuild = false;
  PageTextCache ownTexts;  // of the pages kept when KeepText
  // How much of each page its images cover, for pages with a little text.
  pdf::ImageCovers imageCovers{job->Src, source()};

  std::vector<std::string> texts;
  std::vector<pdf::PageSpec> pages;  // what each page of the searchable PDF is
  std::vector<Error> errs;
  std::vector<uint8_t> reviewed;  // bytes, not vector<bool>: tasks write neighbouring slots at once
  std::vector<std::vector<arabic_digits::ReviewChange>> changes;
  // A recognised page's lines, paragraphs and tables (its text is made of
  // them); empty for a kept page and a page without a word table.
  std::vector<DocxPage> blocks;
  // The word table of a page with proposals, which the review reads the
  // proposals' boxes and the engine's own words from; empty for the others.
  std::vector<std::string> tables;
  // What was noted of each page (PageMark bits, pipeline/resume.h).
  std::vector<uint8_t> marks;
  // Each finished page's results are saved in the work folder for a later
  // run of the job (pipeline/resume.h).
  bool saving = false;
};

}  // namespace zimbrel::pipeline
