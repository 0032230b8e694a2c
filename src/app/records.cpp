/*
 * Converts the shared records to and from JSON, maps their enum values to words, and checks values
 * that come from outside. Tables pairing a key with a member pointer drive both directions: a fold
 * over a table calls the writeMember or readMember overload that fits each field's type. Readers
 * leave a field as it was when its member is absent or unusable, so what the record holds before
 * the call serves as its defaults. Apart from the page-task count, reading does not judge values;
 * checkSettings and checkJobOptions are separate calls for that.
 */
#include "app/records.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <tuple>
#include <utility>

#include "app/json_writer.h"
#include "app/records_json.h"
#include "base/text.h"
#include "platform/platform.h"

namespace zimbrel {
namespace {

using json = nlohmann::ordered_json;

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because std::tolower is undefined for a negative char, which a byte of
    // a UTF-8 key can be.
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
  // In this library is_number_integer is also true for unsigned values, so they are excluded here
  // and get the range test below.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<int64_t>();
  } else if (v->is_number_unsigned()) {
    auto u = v->get<uint64_t>();
    // 9223372036854775808 is one too many for int64_t and would turn negative if cast, so the
    // field keeps its old value.
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) out = static_cast<int64_t>(u);
  }
}

// Page numbers from 1, ascending and each once whatever order the file has;
// a list holding anything else is not taken at all.
void readPageNumbers(const json& obj, std::string_view key, std::vector<int64_t>& out) {
  const json* v = findKey(obj, key);
  if (!v || !v->is_array()) return;
  // Built aside and moved in at the end, so that an early return leaves `out` whole. An empty
  // array does replace it.
  std::vector<int64_t> list;
  for (const auto& e : *v) {
    int64_t n = 0;
    if (e.is_number_unsigned() && e.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      n = static_cast<int64_t>(e.get<uint64_t>());
    } else if (e.is_number_integer() && !e.is_number_unsigned()) {
      n = e.get<int64_t>();
    }
    // A string, a fraction or a number too large leaves n at 0, so this one test refuses those
    // along with zero and negatives.
    if (n < 1) return;
    list.push_back(n);
  }
  // std::unique drops only neighbouring duplicates, hence the sort first: [3,1,3] becomes [1,3,3],
  // then [1,3].
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  out = std::move(list);
}

// E is deduced from both the field and the converter, so a converter for another enum does not
// compile. An unknown word leaves the field unchanged.
template <class E>
void readWord(const json& obj, std::string_view key, E& out, std::optional<E> (*fromWord)(std::string_view)) {
  const json* v = findKey(obj, key);
  if (!v || !v->is_string()) return;
  if (auto e = fromWord(v->get_ref<const std::string&>())) out = *e;
}

// A list holding anything but strings is not taken at all; words that name
// no output are left out.
void readOutputs(const json& obj, std::string_view key, std::vector<Output>& out) {
  const json* v = findKey(obj, key);
  if (!v || !v->is_array()) return;
  std::vector<Output> list;
  for (const auto& e : *v) {
    if (!e.is_string()) return;
    // Order and repeats are kept. ["pdf","epub"] gives only pdf, and ["epub"] gives an empty list,
    // which checkSettings and checkJobOptions later replace with the default outputs.
    if (auto o = outputFromWord(e.get_ref<const std::string&>())) list.push_back(*o);
  }
  out = std::move(list);
}

// The targets are non-const references, so an overload matches only its exact type: an int64_t
// field can never be read as a bool. A record field of a new type does not compile until it has an
// overload here.
void readMember(const json& obj, std::string_view key, std::string& out) { readString(obj, key, out); }
void readMember(const json& obj, std::string_view key, JobKind& out) { readWord(obj, key, out, kindFromWord); }
void readMember(const json& obj, std::string_view key, JobStatus& out) { readWord(obj, key, out, statusFromWord); }
void readMember(const json& obj, std::string_view key, std::vector<Output>& out) { readOutputs(obj, key, out); }
void readMember(const json& obj, std::string_view key, bool& out) { readBool(obj, key, out); }
void readMember(const json& obj, std::string_view key, int64_t& out) { readInt(obj, key, out); }
void readMember(const json& obj, std::string_view key, std::vector<int64_t>& out) { readPageNumbers(obj, key, out); }

// A job's failure is two members: its code under `key`, its detail under
// `key` + "Detail".
std::string detailKey(std::string_view key) { return std::string(key) + "Detail"; }

// What the list saved before errors had codes held: the three failures the
// page knew by their French sentence, or another failure's text.
Error legacyError(const std::string& text) {
  static constexpr std::pair<std::string_view, ErrorCode> kSentences[] = {
      {"page trop grande ou trop complexe", ErrorCode::kPageTooBig},
      {"document trop grand ou trop complexe", ErrorCode::kJobTooBig},
      {"ce document a arrêté le programme deux fois", ErrorCode::kStopped},
  };
  // The match is on the whole sentence, byte for byte. Any other text becomes the detail of
  // kOther.
  for (const auto& [sentence, code] : kSentences) {
    if (text == sentence) return Error::fail(code);
  }
  return Error::fail(ErrorCode::kOther, text);
}

// A code the program does not know (a newer one) is kept as "E_OTHER" with
// the code and the detail as its detail, so that nothing read is lost. The
// detail belongs to its code: a code read without one has none.
void readMember(const json& obj, std::string_view key, Error& out) {
  // Starting from the current code and detail means that an object with neither member rebuilds
  // the error it already had.
  std::string code(out.codeName());
  std::string detail = out.detail();
  const json* codeValue = findKey(obj, key);
  if (codeValue && codeValue->is_string()) {
    code = codeValue->get_ref<const std::string&>();
    detail.clear();
  }
  // Must follow the clearing above, otherwise the detail just read would be lost.
  readString(obj, detailKey(key), detail);
  // An empty code means no failure, and any detail beside it is dropped.
  if (code.empty()) {
    out = Error();
  } else if (auto known = errorCodeByName(code)) {
    out = Error::fail(*known, detail);
  } else if (detail.empty()) {
    // An unknown code with no detail is taken for the older form, where this member held the text
    // itself. A newer code without a detail also comes here and survives as the detail of kOther.
    out = legacyError(code);
  } else {
    // "E_NEW" with detail "x" becomes kOther with detail "E_NEW x". Saved again, it has a known
    // code and reads back unchanged.
    out = Error::fail(ErrorCode::kOther, code + " " + detail);
  }
}


// One JSON member of a record: its key and the field it holds.
template <class R, class T>
struct Field {
  // For an inherited member R is the base that declares it: &JobRecord::ID gives a Field of
  // JobUpload, &JobRecord::Pages one of JobProgress. Both apply to a JobRecord, so one table can
  // mix them.
  const char* key;
  T R::*member;
};
// Spelt out for compilers without deduction for aggregates (clang before 17).
template <class R, class T>
Field(const char*, T R::*) -> Field<R, T>;

// Each record's JSON members in the order they are written; the one list
// that both writing and reading follow. A job's "src" is not here: it is
// written last and only on disk.
constexpr std::tuple kJobFields{
    Field{"id", &JobRecord::ID},
    Field{"name", &JobRecord::Name},
    Field{"kind", &JobRecord::Kind},
    Field{"status", &JobRecord::Status},
    Field{"pages", &JobRecord::Pages},
    Field{"done", &JobRecord::Done},
    Field{"kept", &JobRecord::Kept},
    Field{"langs", &JobRecord::Langs},
    Field{"dpi", &JobRecord::DPI},
    Field{"rotate", &JobRecord::Rotate},
    Field{"outputs", &JobRecord::Outputs},
    Field{"outPdf", &JobRecord::OutPDF},
    Field{"outDocx", &JobRecord::OutDOCX},
    Field{"outTxt", &JobRecord::OutTXT},
    Field{"chars", &JobRecord::Chars},
    Field{"error", &JobRecord::Failure},
    Field{"numReview", &JobRecord::NumReview},
    Field{"numChanges", &JobRecord::NumChanges},
    Field{"added", &JobRecord::Added},
    Field{"secs", &JobRecord::Secs},
    Field{"reduced", &JobRecord::Reduced},
    Field{"firstFrameOnly", &JobRecord::FirstFrameOnly},
    Field{"missingFont", &JobRecord::MissingFontPages},
    Field{"turned", &JobRecord::TurnedPages},
    Field{"pdfa", &JobRecord::Pdfa},
    Field{"pdfaRefused", &JobRecord::PdfaRefused},
    Field{"protection", &JobRecord::Protection},
    Field{"interrupted", &JobRecord::Interrupted},
    Field{"dirRefused", &JobRecord::DirRefused},
    Field{"dirWhy", &JobRecord::DirWhy},
    Field{"dirUsed", &JobRecord::DirUsed},
    Field{"resumed", &JobRecord::Resumed},
    Field{"restarted", &JobRecord::Restarted},
    Field{"pagesCut", &JobRecord::PagesCut},
};

// The order here fixes only what is written. Reading finds each member by its key, so the input
// may have any order.
constexpr std::tuple kSettingsFields{
    Field{"dir", &Settings::Dir},       Field{"langs", &Settings::Langs},
    Field{"dpi", &Settings::DPI},       Field{"outputs", &Settings::Outputs},
    Field{"rotate", &Settings::Rotate}, Field{"keepText", &Settings::KeepText},
    Field{"lang", &Settings::Lang},     Field{"pageTasks", &Settings::PageTasks},
    Field{"pdfa", &Settings::Pdfa},
};

// After "running" and the fixed "step" and "percent".
constexpr std::tuple kSetupFields{
    Field{"error", &Setup::Error},     Field{"tesseract", &Setup::Tesseract}, Field{"tessdata", &Setup::TessData},
    Field{"poppler", &Setup::Poppler}, Field{"version", &Setup::Version},     Field{"langs", &Setup::Langs},
    Field{"missing", &Setup::Missing},
};

// Takes the field types that the writer handles directly. The plain overloads below win over this
// template for the types that need converting first.
template <class T>
void writeMember(JsonWriter& w, const char* key, const T& value) {
  w.member(key, value);
}
void writeMember(JsonWriter& w, const char* key, JobKind kind) { w.member(key, word(kind)); }
void writeMember(JsonWriter& w, const char* key, JobStatus status) { w.member(key, word(status)); }
// Both members are written even when there is no failure. Setup's "error" is a plain string, so it
// goes through the template and has no detail member.
void writeMember(JsonWriter& w, const char* key, const Error& e) {
  w.member(key, e.codeName());
  w.member(detailKey(key), e.detail());
}
void writeMember(JsonWriter& w, const char* key, const std::vector<Output>& outputs) {
  std::vector<std::string> words;
  for (Output o : outputs) words.emplace_back(word(o));
  w.member(key, words);
}

// Leaves opening and closing the object to the caller, which lets writeSetup put members before
// these and writeJob put "src" after them.
template <class R, class Fields>
void writeMembers(JsonWriter& w, const R& r, const Fields& fields) {
  // A fold over the comma operator runs left to right, so the members come out in table order.
  std::apply([&](const auto&... f) { (writeMember(w, f.key, r.*f.member), ...); }, fields);
}

template <class R, class Fields>
void readMembers(const json& obj, R& r, const Fields& fields) {
  std::apply([&](const auto&... f) { (readMember(obj, f.key, r.*f.member), ...); }, fields);
}

template <class R, class Fields>
void writeObject(JsonWriter& w, const R& r, const Fields& fields) {
  w.beginObject();
  writeMembers(w, r, fields);
  w.endObject();
}

}  // namespace

std::string lowerExt(std::string_view fileName) {
  // Both separators count on every platform, so a dot in a folder name is not taken for an
  // extension: "a.b\scan" gives "".
  std::size_t slash = fileName.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  // The last dot decides: "Scan.TAR.GZ" gives ".gz", "name." gives "." and ".pdf" gives ".pdf".
  std::size_t dot = base.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string ext(base.substr(dot));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Judges by the name alone, never the content. "Photo.JPEG" is an image because lowerExt lowers
// the case before the comparison.
std::optional<JobKind> kindByExt(std::string_view fileName) {
  static constexpr std::string_view kImage[] = {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".bmp", ".webp", ".gif"};
  std::string ext = lowerExt(fileName);
  if (ext == ".pdf") return JobKind::pdf;
  for (auto e : kImage) {
    if (ext == e) return JobKind::image;
  }
  return std::nullopt;
}

namespace {

constexpr std::pair<JobKind, std::string_view> kKindWords[] = {{JobKind::pdf, "pdf"}, {JobKind::image, "image"}};
// These words are stored in saved lists. If one were renamed, a job saved with the old word would
// keep whatever status its record had before reading.
constexpr std::pair<JobStatus, std::string_view> kStatusWords[] = {
    {JobStatus::waiting, "attente"}, {JobStatus::running, "encours"},  {JobStatus::done, "termine"},
    {JobStatus::failed, "erreur"},   {JobStatus::cancelled, "annule"}, {JobStatus::removed, "supprime"},
};
constexpr std::pair<Output, std::string_view> kOutputWords[] = {
    {Output::pdf, "pdf"}, {Output::docx, "docx"}, {Output::txt, "txt"}};

// A value without a row gives "", which no table maps back, so a new enum value needs its row here
// to survive saving. The views point at string literals and stay valid for the whole run.
template <class E, std::size_t N>
std::string_view wordIn(const std::pair<E, std::string_view> (&table)[N], E value) {
  for (const auto& [e, w] : table) {
    if (e == value) return w;
  }
  return "";
}

// Words match exactly, unlike keys: "PDF" names no kind and no output.
template <class E, std::size_t N>
std::optional<E> valueIn(const std::pair<E, std::string_view> (&table)[N], std::string_view w) {
  for (const auto& [e, text] : table) {
    if (text == w) return e;
  }
  return std::nullopt;
}

}  // namespace

std::string_view word(JobKind kind) { return wordIn(kKindWords, kind); }
std::string_view word(JobStatus status) { return wordIn(kStatusWords, status); }
std::string_view word(Output output) { return wordIn(kOutputWords, output); }
std::optional<JobKind> kindFromWord(std::string_view w) { return valueIn(kKindWords, w); }
std::optional<JobStatus> statusFromWord(std::string_view w) { return valueIn(kStatusWords, w); }
std::optional<Output> outputFromWord(std::string_view w) { return valueIn(kOutputWords, w); }

// The pointer refers into `obj`, so it must not outlive it or be used after it changes. Anything
// but an object gives null.
const json* findKey(const json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  // Later members win, as when a decoder assigns each member in turn.
  const json* found = nullptr;
  // The scan goes on after a match: {"dpi":200,"DPI":300} yields 300. The last match counts even
  // when its type is unusable, so {"dpi":200,"DPI":"x"} leaves the field unchanged.
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    if (equalsNoCase(it.key(), key)) found = &it.value();
  }
  return found;
}

void writeJob(JsonWriter& w, const JobRecord& j, bool withSrc) {
  w.beginObject();
  writeMembers(w, j, kJobFields);
  if (withSrc) w.member("src", j.Src);
  w.endObject();
}

void writeSettings(JsonWriter& w, const Settings& s) { writeObject(w, s, kSettingsFields); }

void writeSetup(JsonWriter& w, const Setup& s) {
  w.beginObject();
  w.member("running", s.Running);
  w.member("step", "");
  w.member("percent", int64_t{0});
  writeMembers(w, s, kSetupFields);
  w.endObject();
}

void writeUpdate(JsonWriter& w, const UpdateInfo& u) {
  w.beginObject();
  w.member("checked", false);
  w.member("available", "");
  w.member("installed", "");
  w.member("error", "");
  w.member("autostart", u.Autostart);
  w.endObject();
}

// Takes the ID, languages, resolution and outputs as they are read; validJobID and checkJobOptions
// are what test them.
void readJob(const json& obj, JobRecord& j, bool withSrc) {
  readMembers(obj, j, kJobFields);
  if (withSrc) readString(obj, "src", j.Src);
}

void readSettings(const json& obj, Settings& s) {
  readMembers(obj, s, kSettingsFields);
  // Done after every read, even when the member is absent, because the limit depends on the
  // machine: 16 saved on a 16-processor machine becomes 0 ("auto") on one with 4.
  s.PageTasks = pageTasksSetting(s.PageTasks, platform::processorCount());
}

bool knownPageLanguage(const std::string& lang) { return lang == "fr" || lang == "ar" || lang == "en"; }

// Taking a double lets a fraction such as 300.5 be refused rather than first cut to 300. The three
// values are exact in a double, so == is reliable.
bool knownDpi(double dpi) { return dpi == 200 || dpi == 300 || dpi == 400; }

bool languageCode(std::string_view code) {
  if (code.empty() || code.size() > kMaxLangCode) return false;
  // Explicit ranges are used because std::isalnum would follow the current locale.
  return std::all_of(code.begin(), code.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool languageCodes(std::string_view langs) {
  if (langs.size() > kMaxLangs) return false;
  for (std::size_t start = 0;;) {
    std::size_t end = langs.find('+', start);
    // For "fra+ara" the passes check "fra" (0 to 3), then "ara" (4 to the end). An empty string, a
    // doubled "+" or one at either end produces an empty piece, which languageCode refuses.
    if (!languageCode(langs.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start))) {
      return false;
    }
    if (end == std::string_view::npos) return true;
    // After a final "+" this equals the size, where substr still gives an empty view instead of
    // throwing.
    start = end + 1;
  }
}

bool validJobID(std::string_view id) {
  return id.size() == 12 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Each setting is judged alone, so one bad value does not reset the others. `defaults` is copied
// in unchecked and must itself hold acceptable values.
void checkSettings(Settings& s, const Settings& defaults) {
  std::string dir(trimAscii(s.Dir));
  // The trimmed path is the one kept, so blanks around an absolute folder do not cost the user
  // that folder.
  s.Dir = dir.empty() || !platform::isAbsolutePath(dir) ? defaults.Dir : dir;
  if (!knownPageLanguage(s.Lang)) s.Lang = defaults.Lang;
  if (!knownDpi(static_cast<double>(s.DPI))) s.DPI = defaults.DPI;
  if (!languageCodes(s.Langs)) s.Langs = defaults.Langs;
  if (s.Outputs.empty()) s.Outputs = defaults.Outputs;
}

// Pass `defaults` that have already been through checkSettings, since they are copied as they
// stand. A job saved without a resolution has DPI 0 and takes the default here.
void checkJobOptions(JobRecord& j, const Settings& defaults) {
  if (!knownDpi(static_cast<double>(j.DPI))) j.DPI = defaults.DPI;
  if (!languageCodes(j.Langs)) j.Langs = defaults.Langs;
  if (j.Outputs.empty()) j.Outputs = defaults.Outputs;
}

int64_t pageTasksSetting(int64_t value, int processors) {
  // With 4 processors 8 is kept and 9 gives 0; with 16 the limit is 16. A processor count of zero
  // or less still allows 1 to 8. The template argument is spelt out because std::max cannot deduce
  // one type from two different ones.
  return value >= 1 && value <= std::max<int64_t>(8, processors) ? value : 0;
}

}  // namespace zimbrel
