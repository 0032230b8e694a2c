#include "app/records.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "app/json_writer.h"
#include "base/text.h"
#include "platform/platform.h"

namespace zimbrel {
namespace {

using json = nlohmann::ordered_json;

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

void readString(const json& obj, std::string_view key, std::string& out) {
  const json* v = findKey(obj, key);
  if (v && v->is_string()) out = v->get_ref<const std::string&>();
}

void readBool(const json& obj, std::string_view key, bool& out) {
  const json* v = findKey(obj, key);
  if (v && v->is_boolean()) out = v->get<bool>();
}

// Only whole numbers that fit: a fraction or an out-of-range number leaves
// the field as it was.
void readInt(const json& obj, std::string_view key, int64_t& out) {
  const json* v = findKey(obj, key);
  if (!v) return;
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<int64_t>();
  } else if (v->is_number_unsigned()) {
    auto u = v->get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) out = static_cast<int64_t>(u);
  }
}

void readStrings(const json& obj, std::string_view key, std::vector<std::string>& out) {
  const json* v = findKey(obj, key);
  if (!v || !v->is_array()) return;
  std::vector<std::string> list;
  for (const auto& e : *v) {
    if (!e.is_string()) return;
    list.push_back(e.get<std::string>());
  }
  out = std::move(list);
}

void readMember(const json& obj, std::string_view key, std::string& out) { readString(obj, key, out); }
void readMember(const json& obj, std::string_view key, bool& out) { readBool(obj, key, out); }
void readMember(const json& obj, std::string_view key, int64_t& out) { readInt(obj, key, out); }
void readMember(const json& obj, std::string_view key, std::vector<std::string>& out) { readStrings(obj, key, out); }

// Calls f(key, field) for every saved field of a job record, in the order
// of its JSON members; "src" last and only when asked. `J` is JobRecord or
// const JobRecord.
template <class J, class F>
void forEachJobField(J& j, bool withSrc, F&& f) {
  f("id", j.ID);
  f("name", j.Name);
  f("kind", j.Kind);
  f("status", j.Status);
  f("pages", j.Pages);
  f("done", j.Done);
  f("kept", j.Kept);
  f("langs", j.Langs);
  f("dpi", j.DPI);
  f("rotate", j.Rotate);
  f("outputs", j.Outputs);
  f("outPdf", j.OutPDF);
  f("outDocx", j.OutDOCX);
  f("outTxt", j.OutTXT);
  f("chars", j.Chars);
  f("error", j.Error);
  f("numReview", j.NumReview);
  f("numChanges", j.NumChanges);
  f("added", j.Added);
  f("secs", j.Secs);
  f("interrupted", j.Interrupted);
  if (withSrc) f("src", j.Src);
}

}  // namespace

std::string lowerExt(std::string_view fileName) {
  std::size_t slash = fileName.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string ext(base.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

std::string kindByExt(std::string_view fileName) {
  static constexpr std::string_view kImage[] = {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".webp", ".gif"};
  std::string ext = lowerExt(fileName);
  if (ext == ".pdf") return "pdf";
  for (auto e : kImage) {
    if (ext == e) return "image";
  }
  return "";
}

const json* findKey(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  // Later members win, as when a decoder assigns each member in turn.
  const json* found = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (equalsNoCase(it.key(), key)) found = &it.value();
  }
  return found;
}

void writeJob(JsonWriter& w, const JobRecord& j, bool withSrc) {
  w.beginObject();
  forEachJobField(j, withSrc, [&w](const char* key, const auto& value) { w.member(key, value); });
  w.endObject();
}

void writeSettings(JsonWriter& w, const Settings& s) {
  w.beginObject();
  w.member("dir", s.Dir);
  w.member("langs", s.Langs);
  w.member("dpi", s.DPI);
  w.member("outputs", s.Outputs);
  w.member("rotate", s.Rotate);
  w.member("keepText", s.KeepText);
  w.member("lang", s.Lang);
  w.member("pageTasks", s.PageTasks);
  w.endObject();
}

void writeSetup(JsonWriter& w, const Setup& s) {
  w.beginObject();
  w.member("running", s.Running);
  w.member("step", s.Step);
  w.member("percent", s.Percent);
  w.member("error", s.Error);
  w.member("tesseract", s.Tesseract);
  w.member("tessdata", s.TessData);
  w.member("poppler", s.Poppler);
  w.member("version", s.Version);
  w.member("langs", s.Langs);
  w.member("missing", s.Missing);
  w.endObject();
}

void writeUpdate(JsonWriter& w, const UpdateInfo& u) {
  w.beginObject();
  w.member("checked", u.Checked);
  w.member("available", u.Available);
  w.member("installed", u.Installed);
  w.member("error", u.Error);
  w.member("autostart", u.Autostart);
  w.endObject();
}

void readJob(const json& obj, JobRecord& j, bool withSrc) {
  forEachJobField(j, withSrc, [&obj](const char* key, auto& value) { readMember(obj, key, value); });
}

void readSettings(const json& obj, Settings& s) {
  readString(obj, "dir", s.Dir);
  readString(obj, "langs", s.Langs);
  readInt(obj, "dpi", s.DPI);
  readStrings(obj, "outputs", s.Outputs);
  readBool(obj, "rotate", s.Rotate);
  readBool(obj, "keepText", s.KeepText);
  readString(obj, "lang", s.Lang);
  readInt(obj, "pageTasks", s.PageTasks);
  s.PageTasks = pageTasksSetting(s.PageTasks, platform::processorCount());
}

bool knownPageLanguage(const std::string& lang) { return lang == "fr" || lang == "ar" || lang == "en"; }

bool knownDpi(double dpi) { return dpi == 200 || dpi == 300 || dpi == 400; }

namespace {

// Tesseract language codes ("fra", "chi_sim") joined by "+".
bool languageCodes(const std::string& langs) {
  if (langs.empty() || langs.front() == '+' || langs.back() == '+' || langs.find("++") != std::string::npos) {
    return false;
  }
  return std::all_of(langs.begin(), langs.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '+';
  });
}

}  // namespace

void checkSettings(Settings& s, const Settings& defaults) {
  std::string dir(trimAscii(s.Dir));
  s.Dir = dir.empty() || !platform::isAbsolutePath(dir) ? defaults.Dir : dir;
  if (!knownPageLanguage(s.Lang)) s.Lang = defaults.Lang;
  if (!knownDpi(static_cast<double>(s.DPI))) s.DPI = defaults.DPI;
  if (!languageCodes(s.Langs)) s.Langs = defaults.Langs;
  std::erase_if(s.Outputs, [](const std::string& o) { return o != "pdf" && o != "docx" && o != "txt"; });
  if (s.Outputs.empty()) s.Outputs = defaults.Outputs;
}

int64_t pageTasksSetting(int64_t value, int processors) {
  return value >= 1 && value <= std::max<int64_t>(8, processors) ? value : 0;
}

}  // namespace zimbrel
