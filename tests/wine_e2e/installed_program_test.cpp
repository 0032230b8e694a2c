// The Windows distribution as a user gets it: the installer run silently in
// a new Wine prefix, the installed program started headless and given real
// documents over HTTP, its outputs set beside those of the Linux build on the
// same documents; a cancel and a quit; all again under Arabic and accented
// folder and document names; then the uninstall.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "arabic_page.h"
#include "common/invoice_page.h"
#include "e2e_util.h"
#include "text_compare.h"
#include "wine_program.h"

namespace zimbrel::e2e {
namespace {

namespace fs = std::filesystem;

// Two builds of the same Tesseract on the same page may differ in a
// rounding; more than one word in a hundred read otherwise is a fault.
constexpr double kMaxWordErrorRate = 0.01;

struct Case {
  std::string file;     // in the fixtures folder
  std::string ascii;    // the name it is uploaded under
  std::string unicode;  // the name in the second round
  std::string langs;
};

const std::vector<Case> kCases = {
    {"scan.pdf", "scan.pdf", "مسح ضوئي é.pdf", "fra"},
    {"texte.pdf", "texte.pdf", "texte numérique ç.pdf", "fra"},
    {"facture.png", "facture.png", "فاتورة à.png", "ara"},
    {"page.png", "page.png", "page élève.png", "fra+eng"},
};

const json kOutputs = {"pdf", "txt", "docx"};

std::string installer() {
  const char* e = std::getenv("ZIMBREL_WINDOWS_INSTALLER");
  return e && *e ? e : ZIMBREL_WINDOWS_INSTALLER;
}

// A born-digital page set in Helvetica without the font embedded: the
// renderer must find a stand-in among the fonts the program brings.
std::string base14Pdf(const std::vector<std::string>& lines) {
  std::string content = "BT /F1 14 Tf 72 760 Td 18 TL\n";
  for (const std::string& l : lines) content += "(" + l + ") '\n";
  content += "ET";
  return testing::buildPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
       testing::streamObject("", content),
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
      "/Root 1 0 R");
}

// One run of a program on a data folder, each document's job as it ended.
struct Outcome {
  std::map<std::string, json> jobs;  // by fixture file
};

class InstalledProgram : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setup_ = installer();
    if (setup_.empty()) return;
    scratch_ = std::make_unique<ScratchDir>("wine-e2e");
    prefix_ = scratch_->path() + "/prefix";
    files_ = scratch_->path() + "/files";
    fs::create_directories(files_);
    makeFixtures();
    auto t0 = std::chrono::steady_clock::now();
    wine::installInNewPrefix(prefix_, setup_);
    std::cout << "prefix and install: " << seconds(t0) << " s\n";
    t0 = std::chrono::steady_clock::now();
    linux_ = runLinux();
    std::cout << "Linux reference: " << seconds(t0) << " s\n";
  }
  static void TearDownTestSuite() {
    // A failure only means that the prefix's server had already ended. The
    // status is tested: fortified, glibc marks system() warn_unused_result,
    // which GCC does not let a cast to void silence.
    if (!prefix_.empty() &&
        std::system(("WINEPREFIX=" + docs::quote(prefix_) + " " ZIMBREL_WINESERVER " -k").c_str()) != 0) {
    }
    scratch_.reset();
  }
  void SetUp() override {
    if (setup_.empty())
      GTEST_SKIP() << "no installer: configure with -DZIMBREL_WINDOWS_INSTALLER=... or set ZIMBREL_WINDOWS_INSTALLER";
  }

  static double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
  }
  static std::string file(const std::string& name) { return files_ + "/" + name; }

  static void makeFixtures() {
    docs::textImage(file("p1.jpg"), {"Bonjour le monde, voici la première page.", "Les élèves étudient à l'école."});
    docs::textImage(file("p2.jpg"), {"Deuxième feuille du document numérisé.", "Merci beaucoup et à bientôt."});
    docs::scanPdf(file("scan.pdf"), {file("p1.jpg"), file("p2.jpg")});
    writeBytes(file("texte.pdf"), base14Pdf({"Ce document porte son propre texte, sans police incluse.",
                                             "Le programme doit le rendre avec les polices fournies."}));
    arabicPage(file("facture.png"));
    docs::textImage(file("page.jpg"), {"Une image PNG de la lettre du client.", "Thank you for your order."});
    docs::sh("convert " + docs::quote(file("page.jpg")) + " " + docs::quote(file("page.png")));
    // Long enough to be cancelled while it runs, on a loaded machine too:
    // six page images at 300 DPI, each four times.
    std::vector<std::string> images, pages;
    for (int i = 0; i < 6; ++i) {
      images.push_back(file("long" + std::to_string(i) + ".jpg"));
      docs::textImage(images.back(), {"Page " + std::to_string(i + 1) + " du long document à annuler."}, 2480, 3508, 60);
    }
    for (int copy = 0; copy < 4; ++copy) pages.insert(pages.end(), images.begin(), images.end());
    docs::scanPdf(file("long.pdf"), pages, 300);
  }

  static json upload(const Program& p, const Case& c, const std::string& name) {
    auto ids = uploadJobs(p, {{"dpi", 200}, {"langs", c.langs}, {"outputs", kOutputs}}, {{name, file(c.file)}});
    if (ids.size() != 1) return nullptr;
    return waitEnd(p, ids[0]);
  }

  // The Linux build on the same documents, in a home of its own.
  static Outcome runLinux() {
    std::string base = scratch_->path() + "/linux";
    fs::create_directories(base + "/home");
    Program p(base, {{"HOME", base + "/home"}});
    Outcome o;
    if (!p.start()) throw std::runtime_error("the Linux build did not start");
    for (const Case& c : kCases) o.jobs[c.file] = upload(p, c, c.ascii);
    p.call("quit");
    p.wait(30s);
    return o;
  }

  static std::string journal(const Program& p) {
    std::string j = readBytes(p.dataDir() + "/journal.txt");
    return j.size() > 4000 ? j.substr(j.size() - 4000) : j;
  }

  // The installed program on the data folder `base` inside the prefix.
  static std::unique_ptr<Program> startWindows(const std::string& base) {
    fs::create_directories(base);
    auto p = std::make_unique<Program>(base, wine::installedEnv(prefix_, base));
    wine::runInstalled(*p, prefix_);
    p->setStderrFile(scratch_->path() + "/wine-stderr.txt");
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(p->start(60s)) << readBytes(scratch_->path() + "/wine-stderr.txt");
    std::cout << "start under Wine: " << seconds(t0) << " s\n";
    return p;
  }

  // The words of an output of both builds, read with `read`, compared.
  template <class Read>
  static void expectSameWords(const std::string& what, const std::string& linuxPath, const std::string& windowsPath,
                              Read read) {
    std::string want = read(linuxPath), got = read(windowsPath);
    ASSERT_FALSE(wine::words(want).empty()) << "the Linux build's " << what << " holds no words";
    EXPECT_LE(wine::wordErrorRate(want, got), kMaxWordErrorRate)
        << what << " differs from the Linux build's\n--- Linux:\n"
        << want << "\n--- Windows:\n"
        << got;
  }

  // One document's job under Wine against the Linux build's on the same file.
  static void expectLikeLinux(const Program& p, const Case& c, const json& job) {
    SCOPED_TRACE(c.file);
    const json& ref = linux_.jobs.at(c.file);
    ASSERT_TRUE(ref.is_object() && ref["status"] == "termine") << "Linux: " << ref.dump();
    ASSERT_TRUE(job.is_object()) << journal(p);
    ASSERT_EQ(job["status"], "termine") << job.dump() << "\njournal:\n" << journal(p);
    for (const char* key : {"kind", "pages", "done", "kept", "missingFont", "numReview", "error"})
      EXPECT_EQ(job[key], ref[key]) << key << ": " << job.dump() << "\nLinux: " << ref.dump();
    std::string pdf = wine::unixPath(prefix_, job["outPdf"]), txt = wine::unixPath(prefix_, job["outTxt"]),
                docx = wine::unixPath(prefix_, job["outDocx"]);
    expectSameWords("text file", ref["outTxt"], txt,
                    [](const std::string& f) { return wine::numbersMasked(readBytes(f)); });
    expectSameWords("Word document", ref["outDocx"], docx,
                    [](const std::string& f) { return wine::numbersMasked(docxText(f)); });
    expectSameWords("PDF text layer", ref["outPdf"], pdf,
                    [](const std::string& f) { return wine::numbersMasked(tool("pdftotext -q " + docs::quote(f) + " -")); });
    EXPECT_NO_THROW(tool("qpdf --check " + docs::quote(pdf))) << pdf;
    EXPECT_EQ(pdfPages(pdf), ref["pages"].get<int>());
    if (c.langs == "ara") expectLogicalArabic(readBytes(ref["outTxt"]), readBytes(txt));
  }

  // The page's own words that the Linux build read are in the Windows text
  // as written, first letter first (a line turned into visual order would
  // hold them reversed).
  static void expectLogicalArabic(const std::string& linuxText, const std::string& windowsText) {
    int found = 0;
    for (const auto& line : testing::invoiceLines()) {
      for (const std::string& w : line) {
        if (linuxText.find(w) == std::string::npos) continue;
        ++found;
        EXPECT_NE(windowsText.find(w), std::string::npos) << w << " in:\n" << windowsText;
      }
    }
    EXPECT_GT(found, 0) << "the Linux build read none of the page's words:\n" << linuxText;
  }

  // Each document under its name in `nameOf`, in the data folder `base`;
  // then a quit that ends the program with status 0.
  template <class NameOf>
  static void runAll(const std::string& base, NameOf nameOf) {
    auto p = startWindows(base);
    if (!p->running() || p->port() == 0) return;
    for (const Case& c : kCases) {
      auto t0 = std::chrono::steady_clock::now();
      json job = upload(*p, c, nameOf(c));
      std::cout << nameOf(c) << ": " << seconds(t0) << " s under Wine\n";
      expectLikeLinux(*p, c, job);
      if (job.is_object() && job["outPdf"].is_string()) {
        EXPECT_EQ(fs::path(wine::unixPath(prefix_, job["outPdf"])).filename().string(),
                  fs::path(nameOf(c)).stem().string() + " (OCR).pdf");
      }
    }
    quit(*p);
  }

  static void quit(Program& p) {
    EXPECT_EQ(p.call("quit"), json({{"ok", true}}));
    EXPECT_EQ(p.wait(60s), 0) << journal(p);
  }

  static inline std::string setup_;
  static inline std::unique_ptr<ScratchDir> scratch_;
  static inline std::string prefix_, files_;
  static inline Outcome linux_;
};

TEST_F(InstalledProgram, ReadsEachKindOfDocumentAsTheLinuxBuildDoes) {
  runAll(prefix_ + "/drive_c/donnees", [](const Case& c) { return c.ascii; });
}

constexpr int kLongPages = 24;  // the pages of long.pdf

TEST_F(InstalledProgram, CancelsARunningJobAndQuits) {
  auto p = startWindows(prefix_ + "/drive_c/annulation");
  if (!p->running() || p->port() == 0) return;
  auto ids =
      uploadJobs(*p, {{"dpi", 300}, {"langs", "fra+ara+eng"}, {"outputs", kOutputs}}, {{"long.pdf", file("long.pdf")}});
  ASSERT_EQ(ids.size(), 1u);
  json job;
  ASSERT_TRUE(eventually(
      [&] {
        job = jobById(*p, ids[0]);
        return job.is_object() && job["status"] == "encours" && job["done"].get<int>() >= 1;
      },
      120s))
      << job.dump() << "\n"
      << journal(*p);
  EXPECT_EQ(p->call("cancel", {{"id", ids[0]}}), json({{"ok", true}}));
  job = waitEnd(*p, ids[0], 60s);
  EXPECT_EQ(job["status"], "annule") << job.dump() << "\n" << journal(*p);
  EXPECT_LT(job["done"].get<int>(), kLongPages) << job.dump();
  quit(*p);
}

TEST_F(InstalledProgram, ArabicAndAccentedFolderAndDocumentNames) {
  runAll(prefix_ + "/drive_c/بيانات é", [](const Case& c) { return c.unicode; });
}

TEST_F(InstalledProgram, UninstallsSilently) {
  std::string dir = wine::installDir(prefix_);
  ASSERT_TRUE(fs::exists(dir + "/zimbrel-ocr.exe"));
  EXPECT_NO_THROW(wine::uninstall(prefix_));
  EXPECT_FALSE(fs::exists(dir)) << dir;
}

// The comparison itself, on texts whose difference is known.
TEST(WordErrorRate, CountsWordsReadOtherwiseLostAddedOrMoved) {
  struct Row {
    std::string want, got;
    double rate;
  };
  const std::vector<Row> rows = {
      {"\xEF\xBB\xBFun deux\r\ntrois\f\r\nquatre", "un deux trois quatre", 0.0},
      {"un deux trois quatre", "un deux trois", 0.25},
      {"un deux trois quatre", "un deux trois quatre cinq", 0.25},
      {"un deux trois quatre", "un deux troiz quatre", 0.25},
      {"un deux trois quatre", "deux un trois quatre", 0.5},
      {"رقم الفاتورة", "الفاتورة رقم", 1.0},
      {"", "", 0.0},
      {"", "mot", 1.0},
  };
  for (const Row& r : rows) EXPECT_DOUBLE_EQ(wine::wordErrorRate(r.want, r.got), r.rate) << r.want << " / " << r.got;
}

TEST(NumbersMasked, NumbersAreOneWordAndTheProposalsGo) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"عدد الصفحات ١7١ صفحة", "عدد الصفحات # صفحة "},
      {"Tel 97160078 ou 0555-12", "Tel # ou # "},
      {"Page 1 — Lectures proposées, non validées (6) : « a » → « ٢٨ » ; → « ١ ».\nfin", "Page # — Lectures proposées, non validées # : fin "},
      {"Lectures proposées sans deux-points", "Lectures proposées sans deux-points "},
      {"", ""},
  };
  for (const auto& [in, out] : rows) EXPECT_EQ(wine::numbersMasked(in), out) << in;
}

}  // namespace
}  // namespace zimbrel::e2e
