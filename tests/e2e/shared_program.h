// A test suite whose tests share one running program and one folder of
// documents, both made once for the suite: making the documents and starting
// the program cost far more than most of its tests.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_util.h"

namespace zimbrel::e2e {

// A lock on a file, held while the object lives; a process that ends lets go.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + path.string());
  }
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// `Suite` is the suite's own class, so that each suite has its own program.
// Its SetUpTestSuite calls makeFolders(), makes its documents with file()
// inside makeDocuments(), then calls startProgram().
template <class Suite>
class SharedProgram : public ::testing::Test {
 protected:
  // A scratch folder with an empty "files" folder for the documents.
  static void makeFolders() {
    base_ = std::make_unique<ScratchDir>();
    files_ = base_->path() + "/files";
    std::filesystem::create_directories(files_);
  }
  // Runs `make`, which writes the suite's documents with file(), once per
  // build of the test program: CTest runs each test in a process of its own,
  // and each would draw, convert and scan them all again. The first keeps a
  // copy beside the test program; the others, waiting for it when they start
  // together, copy it into their own folder.
  static void makeDocuments(const std::function<void()>& make) {
    namespace fs = std::filesystem;
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    const fs::path root = exe.parent_path() / "e2e-documents";
    const std::string suite = std::string(::testing::UnitTest::GetInstance()->current_test_suite()->name()) + "-";
    // The documents are those the test program makes: its build time names its copy.
    const fs::path kept = root / (suite + std::to_string(fs::last_write_time(exe).time_since_epoch().count()));
    fs::create_directories(root);
    FileLock lock(root / (suite + "lock"));
    if (fs::is_directory(kept)) {
      fs::copy(kept, files_, fs::copy_options::recursive);
      return;
    }
    make();
    // The copies of earlier builds go; the new one is named once written whole.
    std::vector<fs::path> old;
    for (const fs::directory_entry& e : fs::directory_iterator(root)) {
      const std::string name = e.path().filename().string();
      if (name.starts_with(suite) && name != suite + "lock") old.push_back(e.path());
    }
    for (const fs::path& p : old) fs::remove_all(p);
    const fs::path part = root / (suite + "part");
    fs::copy(files_, part, fs::copy_options::recursive);
    fs::rename(part, kept);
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
