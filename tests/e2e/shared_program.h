// A test suite whose tests share one running program and one folder of
// documents, both made once for the suite: making the documents and starting
// the program cost far more than most of its tests.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "e2e_util.h"

namespace zimbrel::e2e {

// `Suite` is the suite's own class, so that each suite has its own program.
// Its SetUpTestSuite calls makeFolders(), makes its documents with file(),
// then calls startProgram().
template <class Suite>
class SharedProgram : public ::testing::Test {
 protected:
  // A scratch folder with an empty "files" folder for the documents.
  static void makeFolders() {
    base_ = std::make_unique<ScratchDir>();
    files_ = base_->path() + "/files";
    std::filesystem::create_directories(files_);
  }
  // The program on the scratch folder, with its home ("home") inside it.
  static void startProgram() {
    program_ = std::make_unique<Program>(base_->path(), std::map<std::string, std::string>{{"HOME", home()}});
    ASSERT_TRUE(program_->start());
  }
  static void TearDownTestSuite() {
    program_.reset();
    base_.reset();
  }

  static std::string file(const std::string& name) { return files_ + "/" + name; }
  static std::string home() { return base_->path() + "/home"; }
  static const ScratchDir& base() { return *base_; }
  static const Program& p() { return *program_; }

  // Uploads `src` as `name` with `opts`, each option it lacks taken from
  // `defaults`, and waits for its job to end; null when no job was added.
  static json runDocument(const std::string& name, const std::string& src, json opts, const json& defaults) {
    for (const auto& [key, value] : defaults.items()) {
      if (!opts.contains(key)) opts[key] = value;
    }
    auto ids = uploadJobs(p(), opts, {{name, src}});
    if (ids.size() != 1) return nullptr;
    return waitEnd(p(), ids[0]);
  }

 private:
  static inline std::unique_ptr<ScratchDir> base_;
  static inline std::string files_;
  static inline std::unique_ptr<Program> program_;
};

}  // namespace zimbrel::e2e
