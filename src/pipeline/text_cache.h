// The own texts of a PDF's pages, read a chunk of pages at a time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zimbrel::pipeline {

// The own texts of runs of consecutive PDF pages, each run read by one
// pdftotext call: the first page task that needs a chunk reads it, the others
// wait for it, and each page takes its text out once. Thread-safe.
struct PageTextCache {
  struct Chunk {
    bool loading = true;
    bool failed = false;  // its pages are read one by one instead
    std::vector<std::string> texts;
    std::size_t left = 0;  // pages yet to take their text
  };
  std::mutex mu;
  std::condition_variable_any cv;
  std::map<std::size_t, Chunk> chunks;  // by chunk number
};

}  // namespace zimbrel::pipeline
