/*
 * Checks how job records and settings turn into JSON and back, along with the small checks on
 * names, codes and numbers that feed them. The round-trip tests fill a record, write it through a
 * JsonWriter, parse the text with nlohmann and read it into a fresh record, so that writer and
 * reader are held to the same words. The tolerance tests go the other way: they seed a record with
 * known values, read awkward JSON into it and look at which fields moved. The rest are tables of
 * inputs and expected answers. Each test builds its own objects, so none depends on another having
 * run.
 */
#include <functional>

#include <gtest/gtest.h>

#include "app/json_writer.h"
#include "app/records.h"
#include "app/records_json.h"
#include "platform/platform.h"

namespace zimbrel {
namespace {

using json = nlohmann::ordered_json;

// Only the extension of the last path component counts, in either case: "archive.pdf.zip" and
// "dir.pdf/file" have no kind although both contain ".pdf", while a bare ".pdf" is taken as a PDF.
TEST(KindByExt, Table) {
  struct Case {
    const char* name;
    const char* kind;
  } cases[] = {
      {"scan.pdf", "pdf"},
      {"SCAN.PDF", "pdf"},
      {"a.png", "image"},
      {"a.jpg", "image"},
      {"PHOTO.JPEG", "image"},
      {"a.tif", "image"},
      {"a.TIFF", "image"},
      {"a.bmp", "image"},
      {"a.webp", "image"},
      {"a.gif", "image"},
      {"a.txt", ""},
      {"pdf", ""},
      {"archive.pdf.zip", ""},
      {"dir.pdf/file", ""},
      {"", ""},
      {".pdf", "pdf"},
      {"c:\\x.y\\scan.Pdf", "pdf"},
      {"noext.", ""},
  };
  for (const auto& c : cases) {
    std::optional<JobKind> kind = kindByExt(c.name);
    // An empty optional is turned into "", which lets the table state "no kind" in the same column
    // as the words.
    EXPECT_EQ(kind ? std::string(word(*kind)) : std::string(), c.kind) << c.name;
  }
  EXPECT_EQ(lowerExt("Photo.JPEG"), ".jpeg");
}

TEST(JsonWriter, FileLayout) {
  // The argument makes the writer break lines and indent by one space per level, so the members of
  // an object inside an array start after two spaces. Empty containers stay closed on one line, as
  // [] or {}, at any depth.
  JsonWriter w(1);
  w.beginArray();
  w.beginObject();
  w.member("a", std::string("x"));
  w.key("list");
  w.value(std::vector<std::string>{"p", "q"});
  w.key("empty");
  w.value(std::vector<std::string>{});
  w.key("obj");
  w.beginObject();
  w.endObject();
  w.endObject();
  w.endArray();
  EXPECT_EQ(w.str(),
            "[\n {\n  \"a\": \"x\",\n  \"list\": [\n   \"p\",\n   \"q\"\n  ],\n  \"empty\": [],\n  \"obj\": {}\n }\n]");

  JsonWriter empty(1);
  empty.beginArray();
  empty.endArray();
  EXPECT_EQ(empty.str(), "[]");
}

TEST(JsonWriter, EscapesAndRepairsText) {
  // Both columns are std::string so that a row can give its length explicitly. The literals with a
  // raw byte before "b" are split in two because a hex escape takes every hex digit that follows,
  // and "b" is one.
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\n\r\t\b\f", "\"\\n\\r\\t\\b\\f\""},
      {std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
      {"é ١٢", "\"é ١٢\""},
      {"a\xff"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},                                                       // one replacement per bad byte
      {"\xC3", "\"\xEF\xBF\xBD\""},                                  // cut sequence
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
  };
  for (const auto& c : cases) {
    std::string out;
    appendJsonString(out, c.in);
    EXPECT_EQ(out, c.out);
    // A second opinion independent of the expected column: nlohmann's parser refuses ill-formed
    // UTF-8 and raw control characters, so a row whose expected text was itself bad JSON would
    // fail here.
    EXPECT_TRUE(json::accept(out)) << out;
  }
}

TEST(Records, JobKeysInFieldOrder) {
  JobRecord j;
  j.ID = "0123456789ab";
  j.Outputs = {Output::pdf};
  j.Src = "/data/entrees/0123456789ab/source.pdf";
  JsonWriter w;
  // The last argument decides whether the path of the stored source is written; with false the
  // "src" member is left out altogether, as the end of this test shows.
  writeJob(w, j, true);
  json parsed = json::parse(w.str());
  std::vector<std::string> keys;
  // nlohmann::json sorts keys, so read the order off the text itself.
  std::size_t at = 0;
  for (const char* k :
       {"id",     "name",      "kind",       "status",  "pages",  "done",    "kept",           "langs",
        "dpi",    "rotate",    "outputs",    "outPdf",  "outDocx", "outTxt",  "chars",          "error",
        "errorDetail", "numReview", "numChanges", "added", "secs", "reduced", "firstFrameOnly", "missingFont", "turned",
        "pdfa", "pdfaRefused", "protection", "interrupted", "dirRefused", "dirWhy", "dirUsed", "resumed", "restarted",
        "pagesCut", "src"}) {
    // Each search starts where the previous key was found, so a key written too early is not found
    // and the test stops there. The closing quote and colon belong to the pattern to keep "pdfa"
    // from matching "pdfaRefused".
    std::size_t pos = w.str().find(std::string("\"") + k + "\":", at);
    ASSERT_NE(pos, std::string::npos) << k;
    at = pos;
  }
  // The loop above proves that the listed keys are there but would pass over an extra one; the
  // count catches that. A new field in the record needs both the list and this number changed.
  EXPECT_EQ(parsed.size(), 36u);

  JsonWriter noSrc;
  writeJob(noSrc, j, false);
  EXPECT_EQ(noSrc.str().find("src"), std::string::npos);
}

TEST(Records, ReadingIsTolerant) {
  JobRecord j;
  j.Name = "kept";
  j.DPI = 300;
  j.Outputs = {Output::pdf};
  // Keys match whatever their case ("ID", "STATUS", "Src"), and unknown ones are skipped. The
  // value for "chars" is 2^64 - 1, beyond a signed 64-bit field, whereas the negative "done" is in
  // range and is taken as it is.
  json in = json::parse(R"({
    "ID": "abcdefabcdef", "STATUS": "termine", "unknown": [1, 2],
    "dpi": 2.5, "pages": "seven", "outputs": ["pdf", 3], "rotate": true,
    "chars": 18446744073709551615, "done": -3, "Src": "/x"
  })");
  readJob(in, j, true);
  EXPECT_EQ(j.ID, "abcdefabcdef");
  EXPECT_EQ(j.Status, JobStatus::done);
  EXPECT_EQ(j.Name, "kept");                               // missing: unchanged
  EXPECT_EQ(j.DPI, 300);                                   // fraction: unchanged
  EXPECT_EQ(j.Pages, 0);                                   // wrong type: unchanged
  EXPECT_EQ(j.Outputs, std::vector<Output>{Output::pdf});  // a non-string element: unchanged
  EXPECT_TRUE(j.Rotate);
  EXPECT_EQ(j.Chars, 0);  // does not fit
  EXPECT_EQ(j.Done, -3);
  EXPECT_EQ(j.Src, "/x");

  Settings s;
  // Both keys name the same field, so the outcome rests on members being visited in the order of
  // the text. An ordered_json keeps that order; a sorted object would put "LANG" first and leave
  // "en".
  readSettings(json::parse(R"({"lang": "en", "LANG": "ar"})"), s);
  EXPECT_EQ(s.Lang, "ar");  // the later member wins
  // A document that is not an object is ignored without an exception, and the settings keep what
  // they had.
  readSettings(json::parse("[1]"), s);
  EXPECT_EQ(s.Langs, "fra+ara+eng");
}

// The words of the saved files and the API are fixed: every value writes its
// word, reads back from it, and a word that names nothing changes nothing.
TEST(Records, KindStatusAndOutputWords) {
  // One row ties a JSON key and word to the enum value it must produce; the predicate is needed
  // because the three fields have different types.
  struct Case {
    const char* key;
    const char* word;
    std::function<bool(const JobRecord&)> holds;
  };
  const Case cases[] = {
      {"kind", "pdf", [](const JobRecord& j) { return j.Kind == JobKind::pdf; }},
      {"kind", "image", [](const JobRecord& j) { return j.Kind == JobKind::image; }},
      {"status", "attente", [](const JobRecord& j) { return j.Status == JobStatus::waiting; }},
      {"status", "encours", [](const JobRecord& j) { return j.Status == JobStatus::running; }},
      {"status", "termine", [](const JobRecord& j) { return j.Status == JobStatus::done; }},
      {"status", "erreur", [](const JobRecord& j) { return j.Status == JobStatus::failed; }},
      {"status", "annule", [](const JobRecord& j) { return j.Status == JobStatus::cancelled; }},
      {"status", "supprime", [](const JobRecord& j) { return j.Status == JobStatus::removed; }},
      {"outputs", "pdf", [](const JobRecord& j) { return j.Outputs == std::vector<Output>{Output::pdf}; }},
      {"outputs", "docx", [](const JobRecord& j) { return j.Outputs == std::vector<Output>{Output::docx}; }},
      {"outputs", "txt", [](const JobRecord& j) { return j.Outputs == std::vector<Output>{Output::txt}; }},
  };
  for (const Case& c : cases) {
    const bool list = std::string(c.key) == "outputs";
    json in = json::object();
    in[c.key] = list ? json::array({c.word}) : json(c.word);
    JobRecord j;
    // Starting from image and removed means that a row such as "pdf" or "termine" can hold only if
    // readJob really changed the field.
    j.Kind = JobKind::image;
    j.Status = JobStatus::removed;
    readJob(in, j, false);
    EXPECT_TRUE(c.holds(j)) << c.key << " " << c.word;
    JsonWriter w;
    writeJob(w, j, false);
    // Writing the record back must give the very value that was read, so a word changed in only
    // one of the two directions fails here.
    EXPECT_EQ(json::parse(w.str())[c.key], in[c.key]) << c.key << " " << c.word;
  }

  JobRecord j;
  j.Kind = JobKind::image;
  j.Status = JobStatus::cancelled;
  j.Outputs = {Output::txt};
  // Unlike keys, words are matched with their case, so "PDF" is unknown, and "done" is the
  // enumerator's name and not its saved word "termine". In a list an unknown word is dropped and
  // the rest kept: {txt} becomes {docx}. A non-string element, by contrast, leaves the whole list
  // as it was.
  readJob(json::parse(R"({"kind": "PDF", "status": "done", "outputs": ["odt", "docx"]})"), j, false);
  EXPECT_EQ(j.Kind, JobKind::image);
  EXPECT_EQ(j.Status, JobStatus::cancelled);
  EXPECT_EQ(j.Outputs, std::vector<Output>{Output::docx});
}

TEST(Records, AJobsFailureIsItsCodeAndItsDetail) {
  JobRecord written;
  written.Failure = Error::fail(ErrorCode::kTool, "pdftoppm : exit status 1 Syntax Error");
  JsonWriter w;
  writeJob(w, written, false);
  // The single Error of the record becomes two neighbouring members. The search text has no spaces
  // between them because a writer made without an indent is compact.
  EXPECT_NE(w.str().find(R"("error":"E_TOOL","errorDetail":"pdftoppm : exit status 1 Syntax Error")"), std::string::npos)
      << w.str();
  JobRecord back;
  readJob(json::parse(w.str()), back, false);
  EXPECT_EQ(back.Failure, written.Failure);

  JobRecord none;
  JsonWriter empty;
  writeJob(empty, none, false);
  // Success is written as two empty strings, not by leaving the members out.
  EXPECT_NE(empty.str().find(R"("error":"","errorDetail":"")"), std::string::npos) << empty.str();
}

TEST(Records, FailuresOfOlderAndNewerListsAreReadWithoutLoss) {
  struct Case {
    const char* text;
    ErrorCode code;
    const char* detail;
  } cases[] = {
      {R"({"error": "E_PDF"})", ErrorCode::kPdf, ""},
      {R"({"error": "E_DISK_FULL", "errorDetail": "write /r/a.pdf: No space left on device"})", ErrorCode::kDiskFull,
       "write /r/a.pdf: No space left on device"},
      {R"({"error": ""})", ErrorCode::kNone, ""},
      // Free text, as lists were saved before errors had codes.
      {R"({"error": "tesseract : exit status 1 boom"})", ErrorCode::kOther, "tesseract : exit status 1 boom"},
      {R"({"error": "page trop grande ou trop complexe"})", ErrorCode::kPageTooBig, ""},
      {R"({"error": "document trop grand ou trop complexe"})", ErrorCode::kJobTooBig, ""},
      {R"({"error": "ce document a arrêté le programme deux fois"})", ErrorCode::kStopped, ""},
      // A code this program does not know keeps both parts in the detail.
      {R"({"error": "E_LATER", "errorDetail": "why"})", ErrorCode::kOther, "E_LATER why"},
      {R"({"ERROR": "E_GONE", "ErrorDetail": "/x"})", ErrorCode::kGone, "/x"},
      // Missing or of the wrong type: unchanged.
      {R"({})", ErrorCode::kLang, "before"},
      {R"({"error": 3})", ErrorCode::kLang, "before"},
  };
  for (const Case& c : cases) {
    JobRecord j;
    // The seed tells "unchanged" apart from "cleared": an empty "error" must replace it with
    // kNone, while a missing or numeric one must leave both code and detail alone.
    j.Failure = Error::fail(ErrorCode::kLang, "before");
    readJob(json::parse(c.text), j, false);
    EXPECT_EQ(j.Failure.code(), c.code) << c.text;
    EXPECT_EQ(j.Failure.detail(), c.detail) << c.text;
  }
}

TEST(Records, MissingFontPagesAreAscendingPageNumbers) {
  JobRecord written;
  written.MissingFontPages = {2, 17};
  JsonWriter w;
  writeJob(w, written, false);
  EXPECT_NE(w.str().find("\"missingFont\":[2,17]"), std::string::npos) << w.str();
  JobRecord back;
  readJob(json::parse(w.str()), back, false);
  EXPECT_EQ(back.MissingFontPages, written.MissingFontPages);

  // A valid list replaces the old one after sorting and dropping repeats, so [5, 1, 5] gives {1,
  // 5} and [] empties it. One bad element rejects the whole list: [1, 0] does not become {1}. The
  // seed 7 occurs in no input, so finding it means nothing was stored.
  const std::pair<const char*, std::vector<int64_t>> cases[] = {
      {R"({"missingFont": [5, 1, 5]})", {1, 5}},
      {R"({"missingFont": []})", {}},
      {R"({"missingFont": [1, 0]})", {7}},  // not a page number: unchanged
      {R"({"missingFont": [1, -2]})", {7}},
      {R"({"missingFont": [1.5]})", {7}},
      {R"({"missingFont": ["1"]})", {7}},
      {R"({"missingFont": 3})", {7}},
      {R"({"missingFont": [18446744073709551615]})", {7}},
  };
  for (const auto& [text, want] : cases) {
    JobRecord j;
    j.MissingFontPages = {7};
    readJob(json::parse(text), j, false);
    EXPECT_EQ(j.MissingFontPages, want) << text;
  }
}

TEST(Records, SettingsRoundTrip) {
  Settings s;
  s.Dir = "/home/u/Résultats";
  s.Outputs = {Output::txt};
  s.KeepText = false;
  s.PageTasks = 2;
  s.Pdfa = true;
  JsonWriter w(1);
  writeSettings(w, s);
  EXPECT_EQ(w.str(),
            "{\n \"dir\": \"/home/u/Résultats\",\n \"langs\": \"fra+ara+eng\",\n \"dpi\": 300,\n \"outputs\": [\n  "
            "\"txt\"\n ],\n \"rotate\": false,\n \"keepText\": false,\n \"lang\": \"fr\",\n \"pageTasks\": 2,\n \"pdfa\": true\n}");
  Settings back;
  readSettings(json::parse(w.str()), back);
  EXPECT_EQ(back.Dir, s.Dir);
  EXPECT_EQ(back.Outputs, s.Outputs);
  EXPECT_FALSE(back.KeepText);
  EXPECT_EQ(back.PageTasks, 2);
  EXPECT_TRUE(back.Pdfa);
}

TEST(Records, PageTasksOutsideTheChoicesAreAuto) {
  // The largest accepted value depends on the machine but is at least 8: with 4 processors 8 is
  // kept and 9 becomes 0, with 16 processors 16 is kept and 17 becomes 0. The rows at the edge are
  // therefore built at run time.
  const int big = std::max(8, platform::processorCount());
  const std::pair<std::string, int64_t> cases[] = {
      {R"({"lang": "en"})", 0},  // an older file
      {R"({"pageTasks": 1})", 1},
      {R"({"pageTasks": 8})", 8},
      {R"({"pageTasks": )" + std::to_string(big) + "}", big},
      {R"({"pageTasks": )" + std::to_string(big + 1) + "}", 0},
      {R"({"pageTasks": 0})", 0},
      {R"({"pageTasks": -4})", 0},
      {R"({"pageTasks": 2.5})", 0},
      {R"({"pageTasks": "4"})", 0},
      {R"({"pageTasks": "auto"})", 0},
      {R"({"pageTasks": 99999999999999999999})", 0},
  };
  for (const auto& [text, tasks] : cases) {
    Settings s;
    readSettings(json::parse(text), s);
    EXPECT_EQ(s.PageTasks, tasks) << text;
  }
  // Passing the processor count directly checks the same limit without depending on the machine: 9
  // is over the floor of 8 that applies to 4 processors.
  EXPECT_EQ(pageTasksSetting(9, 4), 0);
  EXPECT_EQ(pageTasksSetting(16, 16), 16);
  EXPECT_EQ(pageTasksSetting(17, 16), 0);
}

TEST(AcceptedValues, LanguageCodes) {
  struct Case {
    // A std::string, because one row holds a NUL after "fra" that a C string would cut off,
    // turning a refused value into an accepted one.
    std::string langs;
    bool accepted;
  } cases[] = {
      {"fra", true},         {"fra+ara+eng", true}, {"chi_sim+Fra2", true}, {"abcdefgh", true},
      {"abcdefghi", false},  // longer than any code
      {"", false},           {"+fra", false},       {"fra+", false},        {"fra++ara", false},
      {"fra ara", false},    {"../x", false},       {"-l", false},          {std::string("fra\0", 4), false},
      {"fra;x/../y", false},
  };
  for (const Case& c : cases) EXPECT_EQ(languageCodes(c.langs), c.accepted) << c.langs;
  // Grows the list four characters at a time until one more "+ara" would pass kMaxLangs. The
  // result is accepted, repeated codes included, and adding "+eng" is then over the limit by
  // construction.
  std::string many = "fra";
  while (many.size() + 4 <= kMaxLangs) many += "+ara";
  EXPECT_TRUE(languageCodes(many));
  EXPECT_FALSE(languageCodes(many + "+eng"));
}

TEST(AcceptedValues, JobIDsAreWhatAnUploadMakes) {
  EXPECT_TRUE(validJobID("0123456789ab"));
  // Besides wrong lengths, the list has IDs of the right twelve characters that fail on one of
  // them: capitals in one, a slash in another. The length alone is not enough.
  for (const char* id : {"", "0123456789a", "0123456789abc", "0123456789AB", "..", "0123456789a/", "../../etc/p"}) {
    EXPECT_FALSE(validJobID(id)) << id;
  }
}

}  // namespace
}  // namespace zimbrel
