// Uploads and output checks shared by the document tests: what a user does
// with the page, and what a user would look at afterwards.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "documents.h"
#include "harness.h"

namespace zimbrel::e2e {

using nlohmann::json;
using namespace std::chrono_literals;

struct Doc {
  std::string name;  // the file name the browser sends
  std::string path;  // where its bytes are
};

// Posts the documents with the options as the page does ("opts" first, each
// file as "f"); the answer or nothing.
inline httplib::Result upload(const Program& p, const json& opts, const std::vector<Doc>& docs) {
  httplib::MultipartFormDataItems items;
  items.push_back({"opts", opts.dump(), "", "application/json"});
  for (const Doc& d : docs) items.push_back({"f", docs::readBytes(d.path), d.name, "application/octet-stream"});
  return p.client()->Post("/api/upload", {{"X-Token", p.token()}}, items);
}

inline json jobsOf(const Program& p) {
  json s = p.state();
  return s.is_object() ? s["jobs"] : json::array();
}

// Uploads and gives the IDs of the jobs it added, in list order.
inline std::vector<std::string> uploadJobs(const Program& p, const json& opts, const std::vector<Doc>& docs) {
  std::size_t before = jobsOf(p).size();
  auto res = upload(p, opts, docs);
  EXPECT_TRUE(res);
  if (!res) return {};
  EXPECT_EQ(res->status, 200) << res->body;
  json after = jobsOf(p);
  std::vector<std::string> ids;
  for (std::size_t i = before; i < after.size(); ++i) ids.push_back(after[i]["id"]);
  return ids;
}

inline json jobById(const Program& p, const std::string& id) {
  for (const json& j : jobsOf(p)) {
    if (j["id"] == id) return j;
  }
  return nullptr;
}

inline bool finished(const json& job) {
  if (!job.is_object()) return false;
  std::string s = job["status"];
  return s == "termine" || s == "erreur" || s == "annule";
}

// The job once it has ended (or as it is after `timeout`).
inline json waitEnd(const Program& p, const std::string& id, std::chrono::milliseconds timeout = 180s) {
  json job;
  eventually(
      [&] {
        job = jobById(p, id);
        return finished(job);
      },
      timeout);
  return job;
}

// ---- What the user looks at ---------------------------------------------------

inline std::string tool(const std::string& cmd) { return docs::sh(cmd); }

// Debian's own Python, which has python3-docx (another python3 may come
// first on the search path).
inline std::string python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

inline int pdfPages(const std::string& pdf) {
  std::string info = tool("pdfinfo " + docs::quote(pdf));
  auto at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

// Width and height in points of a page, from pdfinfo.
inline std::pair<double, double> pdfPageSize(const std::string& pdf) {
  std::string info = tool("pdfinfo " + docs::quote(pdf));
  auto at = info.find("Page size:");
  double w = 0, h = 0;
  if (at != std::string::npos) std::sscanf(info.c_str() + at + 10, "%lf x %lf", &w, &h);
  return {w, h};
}

// The text layer of one page, as pdftotext reads it.
inline std::string pdfText(const std::string& pdf, int page) {
  std::string n = std::to_string(page);
  return tool("pdftotext -q -f " + n + " -l " + n + " " + docs::quote(pdf) + " -");
}

// The paragraphs of a Word document as python-docx reads them, one a line.
inline std::string docxText(const std::string& docx) {
  return tool(python() +
              " -c 'import sys, docx; print(\"\\n\".join(p.text for p in docx.Document(sys.argv[1]).paragraphs))' " +
              docs::quote(docx));
}

// The cells of every table of a Word document as python-docx reads them: a
// row a line, its cells separated by tabs, a blank line after each table.
inline std::string docxCells(const std::string& docx) {
  return tool(python() +
              " -c 'import sys, docx\nfor t in docx.Document(sys.argv[1]).tables:\n"
              "  print(\"\\n\".join(\"\\t\".join(c.text for c in r.cells) for r in t.rows) + \"\\n\")' " +
              docs::quote(docx));
}

// Characters other than white space, counted by Python.
inline long nonSpaceChars(const std::string& text) {
  ScratchDir dir("count");
  const std::string path = dir.file("text");
  writeBytes(path, text);
  std::string n =
      tool(python() +
           " -c 'import sys; print(sum(not c.isspace() for c in open(sys.argv[1], encoding=\"utf-8\").read()))' " +
           docs::quote(path));
  return std::stol(n);
}

inline std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// True when every word appears in the text, ignoring ASCII letter case.
inline ::testing::AssertionResult hasWords(const std::string& text, const std::vector<std::string>& words) {
  std::string t = lowerAscii(text);
  for (const std::string& w : words) {
    if (t.find(lowerAscii(w)) == std::string::npos)
      return ::testing::AssertionFailure() << "no \"" << w << "\" in:\n" << text;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace zimbrel::e2e
