#include "app/records.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "app/json_writer.h"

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

void writeJob(JsonWriter& w, const Job& j, bool withSrc) {
  w.beginObject();
  w.member("id", j.ID);
  w.member("name", j.Name);
  w.member("kind", j.Kind);
  w.member("status", j.Status);
  w.member("pages", j.Pages);
  w.member("done", j.Done);
  w.member("kept", j.Kept);
  w.member("langs", j.Langs);
  w.member("dpi", j.DPI);
  w.member("rotate", j.Rotate);
  w.member("outputs", j.Outputs);
  w.member("outPdf", j.OutPDF);
  w.member("outDocx", j.OutDOCX);
  w.member("outTxt", j.OutTXT);
  w.member("chars", j.Chars);
  w.member("error", j.Error);
  w.member("numReview", j.NumReview);
  w.member("numChanges", j.NumChanges);
  w.member("added", j.Added);
  w.member("secs", j.Secs);
  if (withSrc) w.member("src", j.Src);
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

void readJob(const json& obj, Job& j, bool withSrc) {
  readString(obj, "id", j.ID);
  readString(obj, "name", j.Name);
  readString(obj, "kind", j.Kind);
  readString(obj, "status", j.Status);
  readInt(obj, "pages", j.Pages);
  readInt(obj, "done", j.Done);
  readInt(obj, "kept", j.Kept);
  readString(obj, "langs", j.Langs);
  readInt(obj, "dpi", j.DPI);
  readBool(obj, "rotate", j.Rotate);
  readStrings(obj, "outputs", j.Outputs);
  readString(obj, "outPdf", j.OutPDF);
  readString(obj, "outDocx", j.OutDOCX);
  readString(obj, "outTxt", j.OutTXT);
  readInt(obj, "chars", j.Chars);
  readString(obj, "error", j.Error);
  readBool(obj, "numReview", j.NumReview);
  readInt(obj, "numChanges", j.NumChanges);
  readInt(obj, "added", j.Added);
  readInt(obj, "secs", j.Secs);
  if (withSrc) readString(obj, "src", j.Src);
}

void readSettings(const json& obj, Settings& s) {
  readString(obj, "dir", s.Dir);
  readString(obj, "langs", s.Langs);
  readInt(obj, "dpi", s.DPI);
  readStrings(obj, "outputs", s.Outputs);
  readBool(obj, "rotate", s.Rotate);
  readBool(obj, "keepText", s.KeepText);
  readString(obj, "lang", s.Lang);
}

}  // namespace zimbrel
