// Result assembly: notes, counts, output files and names.
#include "pipeline/assemble.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "fake_tools.h"
#include "pipeline/text_layer.h"
#include "pipeline/text_measure.h"

namespace zimbrel::pipeline {
namespace {

using namespace testing;
using arabic_digits::ReviewChange;

// A finished run of `texts`, one recognised page each: the stored PDF's
// pages, each with a text layer of the word "page" and its number.
struct FinishedRun {
  FinishedRun(PipelineFixture& f, std::shared_ptr<Job> j, const std::vector<std::string>& texts)
      : job(std::move(j)), run(*f.app, job, {}, tools.runner(), texts.size()) {
    run.jobDir = f.workDir(*job);
    fs::create_directories(f.outDir);  // as outputDir leaves it
    writeBytes(job->Src, zimbrel::testing::emptyPagesPdf(static_cast<int>(texts.size())));
    for (std::size_t i = 0; i < texts.size(); ++i) {
      run.texts[i] = texts[i];
      run.pages[i].kind = pdf::PageSpec::Kind::overlay;
      run.pages[i].sourcePage = static_cast<int64_t>(i);
      run.pages[i].layer = layerFromTable(wordTable(static_cast<int>(i + 1)), {});
    }
  }
  std::shared_ptr<Job> job;
  FakeTools tools;
  PageRun run;
};

constexpr const char* kNote =
    "Contrôle des nombres : relisez tous les chiffres sur l’original PDF ou image.\n"
    "تحقق من جميع الأرقام في المستند الأصلي.";

TEST(ReviewSection, IsEmptyWithoutChangesAndListsEachPageWithChanges) {
  EXPECT_EQ(reviewSection({}), "");
  EXPECT_EQ(reviewSection({{}, {}}), "");
  EXPECT_EQ(reviewSection({{}, {{"128", "١٢٣"}}, {}, {{"9", "٩"}}}),
            std::string(kNote) + "\nPage 2 — Lectures proposées, non validées (1) : « 128 » → « ١٢٣ »." +
                "\nPage 4 — Lectures proposées, non validées (1) : « 9 » → « ٩ ».");
}

TEST(ReviewSection, ListsTwelveDistinctChangesAndCountsThemAll) {
  std::vector<ReviewChange> changes;
  for (int i = 0; i < 13; ++i) changes.push_back({std::to_string(100 + i), "١" + std::to_string(i)});
  changes.insert(changes.begin() + 1, changes[0]);  // duplicates are listed once
  changes.insert(changes.begin() + 5, changes[2]);
  ASSERT_EQ(changes.size(), 15u);
  std::string section = reviewSection({changes});
  ASSERT_TRUE(section.starts_with(kNote));
  std::string list = section.substr(std::string(kNote).size());
  std::string expected = "\nPage 1 — Lectures proposées, non validées (15) : ";
  for (int i = 0; i < 12; ++i) {
    if (i > 0) expected += " ; ";
    expected += "« " + std::to_string(100 + i) + " » → « ١" + std::to_string(i) + " »";
  }
  EXPECT_EQ(list, expected + ".");
}

TEST(NameStem, CutsTheLastExtensionOnly) {
  EXPECT_EQ(nameStem("scan.final.pdf"), "scan.final");
  EXPECT_EQ(nameStem("scan"), "scan");
  EXPECT_EQ(nameStem("dir.d/scan"), "dir.d/scan");
  EXPECT_EQ(nameStem(".pdf"), "");
}

TEST(CountNonSpace, UnicodeWhiteSpaceAndInvalidBytes) {
  EXPECT_EQ(countNonSpace(""), 0);
  EXPECT_EQ(countNonSpace(" \t\r\n\f\v"), 0);
  EXPECT_EQ(countNonSpace("\u00a0\u2003\u3000\u0085\u2028"), 0);  // no-break, em, ideographic, NEL, line separator
  EXPECT_EQ(countNonSpace("été ١٢٣"), 6);
  EXPECT_EQ(countNonSpace("\u200b"), 1);       // zero-width space is not White_Space
  EXPECT_EQ(countNonSpace("a\xff\xfe b"), 4);  // each invalid byte counts once
  EXPECT_EQ(countNonSpace("\xe2\x82"), 2);     // a cut sequence: two bytes, two characters
  EXPECT_EQ(trimmedSize("  \u00a0abc d\n"), 5u);
  EXPECT_EQ(trimmedSize("\n\n"), 0u);
}

TEST(Assemble, WritesThreeOutputsWithTextFileBomCrlfAndFormFeeds) {
  PipelineFixture f;
  FinishedRun r(f, f.job("scan.final.pdf", "pdf"), {"page one\r\nline", "page two\n"});
  ASSERT_TRUE(assembleResults(*f.app, r.job, r.run, f.outDir).ok());
  EXPECT_EQ(f.outputs(),
            (std::vector<std::string>{"scan.final (OCR).docx", "scan.final (OCR).pdf", "scan.final (OCR).txt"}));
  EXPECT_EQ(readBytes(f.app->state(*r.job).OutTXT), "\xEF\xBB\xBFpage one\r\r\nline\r\n\f\r\npage two\r\n");
  EXPECT_EQ(pdfText(f.app->state(*r.job).OutPDF), "page 1\n\n\fpage 2\n\n\f");
  EXPECT_EQ(readBytes(f.app->dataDir + "/textes/" + r.job->ID + ".txt"), "page one\r\nline\n\f\npage two\n");
  EXPECT_EQ(f.app->state(*r.job).Chars, 18);
  EXPECT_FALSE(f.app->state(*r.job).NumReview);
  EXPECT_EQ(fs::status(f.app->state(*r.job).OutTXT).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

TEST(Assemble, NamesNeverOverwrite) {
  PipelineFixture f;
  writeBytes(f.outDir + "/scan (OCR).pdf", "older");
  writeBytes(f.outDir + "/scan (OCR).txt", "older");
  FinishedRun r(f, f.job("scan.pdf", "pdf"), {"text"});
  ASSERT_TRUE(assembleResults(*f.app, r.job, r.run, f.outDir).ok());
  EXPECT_EQ(fs::path(f.app->state(*r.job).OutPDF).filename(), "scan (OCR) (2).pdf");
  EXPECT_EQ(fs::path(f.app->state(*r.job).OutTXT).filename(), "scan (OCR) (2).txt");
  EXPECT_EQ(fs::path(f.app->state(*r.job).OutDOCX).filename(), "scan (OCR).docx");
  EXPECT_EQ(readBytes(f.outDir + "/scan (OCR).pdf"), "older");
  EXPECT_EQ(pdfText(f.app->state(*r.job).OutPDF), "page 1\n\n\f");
}

TEST(Assemble, ReviewNotesMarkAndCount) {
  PipelineFixture f;
  FinishedRun r(f, f.job("facture.pdf", "pdf"), {"١٢٣ dinars", "  \n", "kept page"});
  r.run.reviewed = {1, 1, 0};
  r.run.changes[0] = {{"128", "١٢٣"}, {"128", "١٢٣"}};
  r.run.changes[1] = {{"9", "٩٩"}};  // a blank page gets no note and adds nothing
  ASSERT_TRUE(assembleResults(*f.app, r.job, r.run, f.outDir).ok());
  EXPECT_TRUE(f.app->state(*r.job).NumReview);
  EXPECT_EQ(f.app->state(*r.job).NumChanges, 2);
  // The PDF holds the reviewed words too: it is named like the others.
  EXPECT_EQ(fs::path(f.app->state(*r.job).OutPDF).filename(), "facture (OCR).pdf");
  EXPECT_EQ(fs::path(f.app->state(*r.job).OutDOCX).filename(), "facture (OCR).docx");
  std::string text = readBytes(f.app->dataDir + "/textes/" + r.job->ID + ".txt");
  // The pages keep their own text; the proposals follow the last page.
  EXPECT_EQ(text, "١٢٣ dinars\n\f\n  \n\n\f\nkept page\n\f\n" + reviewSection({r.run.changes[0]}) + "\n");
  EXPECT_NE(text.find("Page 1 — Lectures proposées, non validées (2) : « 128 » → « ١٢٣ »."), std::string::npos);
  EXPECT_EQ(f.app->state(*r.job).Chars, countNonSpace("١٢٣ dinars kept page"));
}

TEST(Assemble, ReviewedBlankPagesStillMarkTheJob) {
  PipelineFixture f;
  FinishedRun r(f, f.job("facture.pdf", "pdf"), {"\n", "text"});
  r.run.reviewed = {1, 0};
  ASSERT_TRUE(assembleResults(*f.app, r.job, r.run, f.outDir).ok());
  EXPECT_TRUE(f.app->state(*r.job).NumReview);
  EXPECT_EQ(f.app->state(*r.job).NumChanges, 0);
  EXPECT_EQ(readBytes(f.app->dataDir + "/textes/" + r.job->ID + ".txt"), "\n\n\f\ntext");
}

TEST(Assemble, OnlyTheOutputsAskedForInPdfTextWordOrder) {
  PipelineFixture f;
  FinishedRun r(f, f.job("scan.pdf", "pdf"), {"a", "b"});
  r.job->Outputs = {Output::docx, Output::docx};
  f.app->state(*r.job).OutPDF = "left from an earlier run";
  ASSERT_TRUE(assembleResults(*f.app, r.job, r.run, f.outDir).ok());
  EXPECT_EQ(f.app->state(*r.job).OutPDF, "");
  EXPECT_EQ(f.app->state(*r.job).OutTXT, "");
  EXPECT_EQ(fs::path(f.app->state(*r.job).OutDOCX).filename(), "scan (OCR).docx");
}

TEST(Assemble, EmptyTextIsEEmptyAfterEverythingWasWritten) {
  PipelineFixture f;
  FinishedRun r(f, f.job("blank.pdf", "pdf"), {" \n", "\f"});
  f.app->state(*r.job).Chars = 99;
  Error e = assembleResults(*f.app, r.job, r.run, f.outDir);
  EXPECT_EQ(e.code(), ErrorCode::kEmpty);
  EXPECT_EQ(f.app->state(*r.job).Chars, 0);
  EXPECT_TRUE(fs::exists(f.app->state(*r.job).OutPDF));
  EXPECT_TRUE(fs::exists(f.app->state(*r.job).OutTXT));
  EXPECT_TRUE(fs::exists(f.app->state(*r.job).OutDOCX));
  EXPECT_TRUE(fs::exists(f.app->dataDir + "/textes/" + r.job->ID + ".txt"));
}

TEST(Assemble, FailedWriteEndsItRemovesTheOtherOutputsAndKeepsThePreviousResults) {
  PipelineFixture f;
  // A text file far larger than the PDF (whose layer is the word table's):
  // a file-size limit between the two makes the text file's write fail
  // after the PDF was written, as a disk that fills up would (the limit
  // holds for this test process alone; root is bound by it too).
  FinishedRun r(f, f.job("scan.pdf", "pdf"), {std::string(4 << 20, 'a')});
  f.app->state(*r.job).OutPDF = "previous.pdf";
  f.app->state(*r.job).Chars = 7;
  struct rlimit was {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &was), 0);
  struct rlimit small = was;
  small.rlim_cur = 2 << 20;
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Error e = assembleResults(*f.app, r.job, r.run, f.outDir);
  setrlimit(RLIMIT_FSIZE, &was);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(e.code(), ErrorCode::kFile) << e.describe();
  EXPECT_EQ(f.app->state(*r.job).OutPDF, "previous.pdf");
  EXPECT_EQ(f.app->state(*r.job).Chars, 7);
  // No result field names the PDF written before the failure: it goes too.
  EXPECT_EQ(f.outputs(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(f.app->dataDir + "/textes/" + r.job->ID + ".txt"));
}

// A name taken by a folder is taken: the outputs are numbered past it.
TEST(Assemble, AFolderOfTheOutputsNameGivesTheNextNumber) {
  PipelineFixture f;
  FinishedRun r(f, f.job("scan.pdf", "pdf"), {"text"});
  fs::create_directories(f.outDir + "/scan (OCR).txt/x");
  ASSERT_TRUE(assembleResults(*f.app, r.job, r.run, f.outDir).ok());
  EXPECT_EQ(f.app->state(*r.job).OutTXT, f.outDir + "/scan (OCR) (2).txt");
  EXPECT_EQ(f.app->state(*r.job).OutPDF, f.outDir + "/scan (OCR).pdf");
  EXPECT_TRUE(fs::is_directory(f.outDir + "/scan (OCR).txt/x"));
}

// A document name as long as the file system allows still gives its three
// outputs, with the stem shortened (between characters) and the job's
// fields naming the files written.
TEST(Assemble, ALongNameGivesEveryOutputUnderANameThatFits) {
  std::string arabic;
  while (arabic.size() < 250) arabic += "فاتورة ";
  for (const std::string& name : {std::string(249, 'n') + ".pdf", arabic.substr(0, 247) + ".pdf"}) {
    PipelineFixture f;
    FinishedRun r(f, f.job(name, "pdf"), {"texte"});
    ASSERT_TRUE(assembleResults(*f.app, r.job, r.run, f.outDir).ok()) << name.size();
    for (const std::string* out :
         {&f.app->state(*r.job).OutPDF, &f.app->state(*r.job).OutTXT, &f.app->state(*r.job).OutDOCX}) {
      EXPECT_TRUE(fs::exists(*out)) << *out;
      const std::string file = fs::path(*out).filename().string();
      EXPECT_LE(file.size(), 255u);
      EXPECT_EQ(name.compare(0, file.find(" (OCR)."), file.substr(0, file.find(" (OCR)."))), 0) << file;
    }
    EXPECT_EQ(f.outputs().size(), 3u);
  }
}

// Bytes that are not UTF-8 are read as Latin-1 letters, so that the names
// the job's fields hold are valid UTF-8 and name the files written.
TEST(Assemble, ANameThatIsNotUtf8GivesOutputsNamedInUtf8) {
  const std::pair<std::string, std::string> cases[] = {
      {"re\xE7u caf\xE9.png", "re\u00e7u caf\u00e9"},
      {"\x85\x9F\xA0x.png", "__\u00a0x"},  // control characters of Latin-1 become "_"
      {std::string("a\0b.png", 7), "a_b"},
      {"d\u00e9j\u00e0 \u0641\u0627\u062a\u0648\u0631\u0629.png", "d\u00e9j\u00e0 \u0641\u0627\u062a\u0648\u0631\u0629"},
  };
  for (const auto& [name, stem] : cases) {
    SCOPED_TRACE(stem);
    PipelineFixture f;
    FinishedRun r(f, f.job(name, "pdf"), {"texte"});
    ASSERT_TRUE(assembleResults(*f.app, r.job, r.run, f.outDir).ok());
    const std::string pdf = f.app->state(*r.job).OutPDF;
    EXPECT_EQ(pdf, f.outDir + "/" + stem + " (OCR).pdf");
    EXPECT_TRUE(fs::exists(pdf));
  }
}

// Links planted where temporaries were once named after their target are
// never followed: every temporary is a new file of a name of its own.
TEST(Assemble, PlantedLinksBesideTheOutputsAreNeverWrittenThrough) {
  PipelineFixture f;
  FinishedRun r(f, f.job("scan.pdf", "pdf"), {"texte"});
  const std::string victim = f.outDir + "/../victim";
  testing::writeBytes(victim, "intact");
  fs::create_directories(f.outDir);
  for (const char* ext : {".pdf", ".txt", ".docx"}) {
    fs::create_symlink(victim, f.outDir + "/scan (OCR)" + ext + ".tmp");
  }
  ASSERT_TRUE(assembleResults(*f.app, r.job, r.run, f.outDir).ok());
  EXPECT_EQ(testing::readBytes(victim), "intact");
  EXPECT_EQ(f.outputs().size(), 6u) << "the three outputs beside the three links";
}

TEST(Assemble, CancelledRunWritesNoOutputAndSetsNoResult) {
  PipelineFixture f;
  FinishedRun r(f, f.job("scan.pdf", "pdf"), {"text"});
  std::stop_source cancel;
  cancel.request_stop();
  r.run.stop = cancel.get_token();
  f.app->state(*r.job).OutPDF = "previous.pdf";
  EXPECT_EQ(assembleResults(*f.app, r.job, r.run, f.outDir).code(), ErrorCode::kCancelled);
  EXPECT_EQ(f.outputs(), std::vector<std::string>{});
  EXPECT_EQ(f.app->state(*r.job).OutPDF, "previous.pdf");
  EXPECT_FALSE(fs::exists(f.app->dataDir + "/textes/" + r.job->ID + ".txt"));
}

}  // namespace
}  // namespace zimbrel::pipeline
