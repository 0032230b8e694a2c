/*
 * Runs Tesseract on page images, turns its word table into boxes with text, and compares those
 * words with the ones drawn on the page. A recognition is stored beside a key and read back while
 * the key matches, so a repeated benchmark skips the slow step. The word list keeps table order,
 * because the review's notes are matched to it by index when replacements are applied and misses
 * explained. The rule sets at the end also have a fixed order: the specified rules first and the
 * program's last.
 */
#include "digit_bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include <leptonica/allheaders.h>

#include "base/text.h"
#include "common/scratch.h"
#include "platform/platform.h"

namespace zimbrel::digitbench {

using arabic_digits::Refusal;
using arabic_digits::ReviewRules;
using arabic_digits::WordNote;
using arabic_digits::WordOutcome;
using platform::RunOptions;
using platform::runProcess;
using platform::RunResult;
using zimbrel::testing::readBytes;

// Replaces the whole file. Binary mode keeps the bytes as given, which the key comparison in
// recognise depends on.
void writeAll(const fs::path& p, const std::string& data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << data;
}

std::string fnv(const std::string& data) {
  uint64_t h = 1469598103934665603ull;
  // The unsigned char matters: a plain char may be negative from 0x80 up, and its sign extension
  // would then flip the upper bits of h.
  for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
  // Room for 16 hex digits and the terminator; the zero padding in the format gives every result
  // the same length.
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

namespace {

// The environment variable wins and is taken without a look at the disk; then the folder of
// version 5 comes before that of 4.00. An empty result makes recognise leave out --tessdata-dir,
// so Tesseract falls back on its own default.
std::string tessdataDir() {
  if (const char* env = std::getenv("ZEROVO_TESSDATA")) return env;
  for (const char* dir : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata"}) {
    if (fs::is_directory(dir)) return dir;
  }
  return "";
}

}  // namespace

// The line becomes part of the key in recognise, so another Tesseract version does not reuse old
// outputs. If the output has no newline, find gives npos and substr keeps all of it.
std::string tesseractVersion() {
  RunResult version = runProcess({"tesseract", "--version"}, RunOptions{}, std::stop_token{});
  if (!version.started || version.exitCode != 0) return "";
  return version.out.substr(0, version.out.find('\n'));
}

// Looks for a stored result first and starts Tesseract only when the key differs or is absent. A
// failure comes back in `error` with text and table empty; `seconds` stays 0 for a reused result,
// so sums of it count real runs only.
Recognition recognise(const fs::path& image, const fs::path& base, const std::string& langs, int dpi,
                      const std::string& version) {
  Recognition r;
  // The arguments built below are not part of the key. After a change to them, the .key files must
  // go before the new arguments take effect.
  const std::string key = fnv(readBytes(image)) + " " + langs + " " + version;
  if (fs::exists(base.string() + ".key") && readBytes(base.string() + ".key") == key) {
    r.text = readBytes(base.string() + ".txt");
    r.table = readBytes(base.string() + ".tsv");
    r.cached = true;
    return r;
  }
  std::vector<std::string> args = {"tesseract", image.string(), base.string(), "-l", langs};
  const std::string tessdata = tessdataDir();
  if (!tessdata.empty()) args.insert(args.end(), {"--tessdata-dir", tessdata});
  // "txt" names a Tesseract config and has to stand after the options. It asks for the .txt
  // output, while the -c setting adds the .tsv beside it; both are read back below.
  args.insert(args.end(), {"--psm", "3", "--dpi", std::to_string(dpi), "-c", "tessedit_create_tsv=1", "txt"});
  RunOptions options;
  // Keeps each Tesseract process to one OpenMP thread. Callers run several processes at once,
  // which would otherwise compete for the cores.
  options.extraEnv = {"OMP_THREAD_LIMIT=1"};
  const auto start = std::chrono::steady_clock::now();
  RunResult run = runProcess(args, options, std::stop_token{});
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!run.started || run.exitCode != 0) {
    r.error = "tesseract failed on " + image.string() + ": " + run.startError + run.out;
    return r;
  }
  r.text = readBytes(base.string() + ".txt");
  r.table = readBytes(base.string() + ".tsv");
  // Written only after a successful run, so a failed one does not record its key and is tried
  // again next time.
  writeAll(base.string() + ".key", key);
  return r;
}

// The unique_ptr frees the Pix on every path out, after the grey copy has been made. pixDestroy
// wants the address of a pointer, hence the lambda; pixRead gives null for a file it cannot read.
Result<arabic_digits::GreyImage> decodeImage(const fs::path& p) {
  std::unique_ptr<Pix, void (*)(Pix*)> pix(pixRead(p.string().c_str()), [](Pix* x) { pixDestroy(&x); });
  if (!pix) return Error::fail(ErrorCode::kOther, "cannot read " + p.string());
  return arabic_digits::greyFromPix(pix.get());
}

// Entry k of the result has to be the word that note k of the review speaks of. Whatever drops a
// word here must therefore follow the review's own count, or replacements and causes move to the
// wrong words.
std::vector<TsvWord> tableWords(const std::string& table) {
  std::vector<TsvWord> out;
  std::istringstream in(table);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> f;
    std::size_t at = 0;
    // Cuts off eleven fields and leaves the rest of the line as the text, so a tab inside the text
    // does no harm. Shorter lines fail the size check below, and the header line fails on its
    // first field, "level".
    while (f.size() < 11) {
      std::size_t tab = line.find('\t', at);
      if (tab == std::string::npos) break;
      f.push_back(line.substr(at, tab - at));
      at = tab + 1;
    }
    if (f.size() != 11 || f[0] != "5") continue;
    std::string plain = arabic_digits::plainNumbers(line.substr(at));
    std::string word(trimWhiteSpace(plain));
    if (word.empty()) continue;
    // Left, top, width and height become a box with exclusive right and bottom edges: left 98 and
    // width 54 give x0 98 and x1 152.
    const int x = std::atoi(f[6].c_str()), y = std::atoi(f[7].c_str());
    out.push_back(
        {{x, y, x + std::atoi(f[8].c_str()), y + std::atoi(f[9].c_str())}, word, f[2] + ":" + f[3] + ":" + f[4]});
  }
  // A second pass is needed because the Arabic letters may stand in a word further along the line.
  // The line key joins block, paragraph and line, since line numbers start again in each
  // paragraph.
  for (TsvWord& w : out) {
    for (const TsvWord& o : out)
      w.arabicLine = w.arabicLine || (o.line == w.line && arabic_digits::hasArabicLetter(o.text));
  }
  return out;
}

// Strips marks from the ends only, so "(٤٢):" is reduced to ٤٢ before normalNumber; marks between
// digits are left for that call. Drawn and recognised words both pass through here, which lets
// scoring compare them as plain strings.
std::string numberValue(std::string_view word) {
  auto mark = [](char c) { return c == '(' || c == ')' || c == ':' || c == '.' || c == ','; };
  while (!word.empty() && mark(word.front())) word.remove_prefix(1);
  while (!word.empty() && mark(word.back())) word.remove_suffix(1);
  // The Arabic comma ends many numbers of running text.
  while (word.ends_with("،")) word.remove_suffix(std::string_view("،").size());
  return arabic_digits::normalNumber(word);
}

// One digit from U+0660 to U+0669 is enough. Latin digits and the Persian forms from U+06F0 do not
// count.
bool hasArabicIndicDigit(std::string_view word) {
  for (uint32_t c : glyphs::codePoints(word)) {
    if (c >= 0x0660 && c <= 0x0669) return true;
  }
  return false;
}

// Judged after the outer marks are gone: "124" passes, "7" is too short, and "1204" fails on its
// zero. A separator that is still inside fails in the same way.
bool readableNumber(std::string_view word) {
  std::string v = numberValue(word);
  return v.size() >= 2 && v.size() <= 10 && v.find_first_not_of("123456789") == std::string::npos;
}

namespace {

// Each side is held at 0 or more, since boxes apart in both directions would otherwise multiply
// two negative sides into a positive area. The 64-bit product leaves room for large boxes.
int64_t area(const glyphs::Box& b) { return int64_t{std::max(0, b.x1 - b.x0)} * std::max(0, b.y1 - b.y0); }

}  // namespace

// The share is taken of the table word, not of the drawn one, so both halves of a number the
// engine cut in two are found. Drawn x 100 to 200, y 50 to 80 grows to 96 to 204, 46 to 84. A
// table word at x 150 to 250 on the same rows has area 3000 and shares 54 x 30 = 1620, so it
// counts; without the growth it would share exactly half and be left out.
std::vector<std::size_t> wordsOn(const glyphs::Box& truth, const std::vector<TsvWord>& words) {
  const glyphs::Box t{truth.x0 - 4, truth.y0 - 4, truth.x1 + 4, truth.y1 + 4};
  std::vector<std::size_t> out;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const glyphs::Box& b = words[k].box;
    const glyphs::Box in{std::max(t.x0, b.x0), std::max(t.y0, b.y0), std::min(t.x1, b.x1), std::min(t.y1, b.y1)};
    // Strictly more than half, so a table box without area never counts.
    if (2 * area(in) > area(b)) out.push_back(k);
  }
  return out;
}

// Right and bottom edges are exclusive: a box ending at x 100 and one starting at x 100 do not
// overlap.
bool overlap(const glyphs::Box& a, const glyphs::Box& b) {
  return std::max(a.x0, b.x0) < std::min(a.x1, b.x1) && std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
}

// Works on copies, leaving `words` as the engine's reading for the comparison before and after.
// Words without a note, or with an outcome other than replaced, keep their text.
std::vector<std::string> wordsAfter(const std::vector<TsvWord>& words, const std::vector<WordNote>& notes) {
  std::vector<std::string> after(words.size());
  for (std::size_t k = 0; k < words.size(); ++k) {
    after[k] = words[k].text;
    if (k < notes.size() && notes[k].outcome == WordOutcome::replaced) {
      // Only the part the review replaced is exchanged, so marks around it stay: "(1234)" with
      // part "1234" keeps its parentheses. When the part is not found in the word, the word is
      // left alone.
      const std::size_t at = after[k].find(notes[k].replacedPart);
      if (at != std::string::npos) after[k].replace(at, notes[k].replacedPart.size(), notes[k].reading);
    }
  }
  return after;
}

// These texts are the keys under which misses are counted, so two reasons sharing a text would be
// added together. The limits 0.175 and 0.095 are plain text here and do not follow a change in the
// matcher.
const char* refusalName(Refusal r) {
  switch (r) {
    case Refusal::none:
      return "none";
    case Refusal::box:
      return "matcher: box size";
    case Refusal::speck:
      return "matcher: speck or low mark";
    case Refusal::tooWide:
      return "matcher: touching digits";
    case Refusal::notDigit:
      return "matcher: zero, Latin digit or separator";
    case Refusal::weak:
      return "matcher: best score above 0.175";
    case Refusal::close:
      return "matcher: gap below 0.095";
    case Refusal::closeTwoThree:
      return "matcher: gap below 0.095, 2 against 3";
    case Refusal::closeFiveZero:
      return "matcher: gap below 0.095, 5 against Latin 0";
    case Refusal::tooFew:
      return "matcher: fewer than two digits";
    case Refusal::tooMany:
      return "matcher: more than ten digits";
    case Refusal::disagree:
      return "matcher: thresholds disagree";
    case Refusal::inkBeside:
      return "matcher: ink right beside the box";
    case Refusal::separator:
      return "matcher: / or - not found between the digits";
    case Refusal::parentheses:
      return "matcher: no parentheses where the text has them";
    case Refusal::stop:
      return "matcher: no full stop where the text has one";
  }
  return "?";
}

// Worded for numbers that are still wrong after the review, which is why `replaced` reads as a
// wrong reading.
const char* outcomeName(WordOutcome o) {
  switch (o) {
    case WordOutcome::notCandidate:
      return "not a candidate";
    case WordOutcome::overCap:
      return "past the 80 examined";
    case WordOutcome::separator:
      return "separator in the word";
    case WordOutcome::badBox:
      return "box out of bounds";
    case WordOutcome::refused:
      return "refused";
    case WordOutcome::sameNumber:
      return "matcher read the engine's wrong number";
    case WordOutcome::replaced:
      return "replaced by a wrong reading";
    case WordOutcome::splitNumber:
      return "a part of a number the engine cut in two";
    case WordOutcome::digitCount:
      return "reading with another count of digits";
    case WordOutcome::joined:
      return "joined to the word before it";
  }
  return "?";
}

// The count of words comes first: with none there is no note to look up, and with several no
// single note explains the miss. For one word, a refusal gives the matcher's own reason. `notes`
// must have an entry for every index in `on`.
std::string missCause(const std::vector<std::size_t>& on, const std::vector<WordNote>& notes) {
  if (on.empty()) return "engine gave no word on it";
  if (on.size() > 1) return "engine split it into several words";
  const WordNote& n = notes[on.front()];
  if (n.outcome == WordOutcome::refused) return refusalName(n.refusal);
  return outcomeName(n.outcome);
}

// Callers find sets by position, taking the first as the specified rules and the last as the
// program's. New sets belong between those two.
std::vector<Config> eachRuleConfigs() {
  // The member pointer lets the loops below set, clear or test the same switch in any copy of the
  // rules.
  struct Rule {
    const char* name;
    bool ReviewRules::*flag;
  };
  // One line per switch of ReviewRules: a new rule is added here and both
  // page benchmarks show its figure.
  const Rule rules[] = {
      {"label on either side", &ReviewRules::labelEitherSide},
      {"punctuation set aside", &ReviewRules::punctuationAside},
      {"look-alike letters on Arabic lines", &ReviewRules::lookAlikeLetters},
      {"grown label list", &ReviewRules::moreLabels},
      {"closer look 2/3, 5/0", &ReviewRules::closerLook},
      {"no ink beside the box", &ReviewRules::wholeWord},
      {"5 beside Arabic-Indic digits", &ReviewRules::fiveBesideDigits},
      {"look-alike on Arabic rows", &ReviewRules::lookAlikeRows},
      {"Arabic letters mixed with Latin", &ReviewRules::mixedLookAlikes},
      {"more look-alike signs", &ReviewRules::moreLookAlikeSigns},
      {"teeth of 2 and 3 counted", &ReviewRules::countTeeth},
      {"no digit beside the box", &ReviewRules::digitGap},
      {"same count of digits", &ReviewRules::sameDigitCount},
      {"no fewer digits than the engine's", &ReviewRules::fewerDigits},
      {"confident Latin words on Latin lines", &ReviewRules::confidentLatin},
      {"one digit by a label or month", &ReviewRules::singleDigits},
      {"/ and - inside numbers", &ReviewRules::separatorsInside},
      {"look-alike beside Arabic-Indic digits", &ReviewRules::lookAlikeBesideDigits},
      {"Arabic-Indic zeros read", &ReviewRules::zeroDots},
      {"references of six faces", &ReviewRules::moreFaces},
      {"numbers in digits beside a part", &ReviewRules::splitDigits},
      {"two digits sharing columns", &ReviewRules::overlapSplit},
      {"calibrated best score", &ReviewRules::calibratedScore},
      {"colons inside times", &ReviewRules::timeColons},
      {"a time's colon set at its end", &ReviewRules::colonAtEnd},
      {"a full stop set aside", &ReviewRules::stopAtEnd},
      {"one digit by a counting word", &ReviewRules::moreDigitPlaces},
      {"any mark where one digit is at home", &ReviewRules::marksInDigitPlace},
      {"a full stop the engine did not write", &ReviewRules::unwrittenStop},
      {"two parts of a number read as one", &ReviewRules::joinParts},
      {"no fewer digits in a part", &ReviewRules::fewerDigitsInParts},
      {"look-alikes with the marks of zeros", &ReviewRules::zeroMarks},
      {"neighbours standing apart", &ReviewRules::groupsApart},
      {"a year after a French month", &ReviewRules::yearAfterFrenchMonth},
      {"a full stop opening a word", &ReviewRules::stopAtStart},
      {"boxes grown over the strokes they cut", &ReviewRules::cutStrokes},
      {"boxes grown over the rest of the number", &ReviewRules::grownBoxes},
      {"letters of a word beside the box", &ReviewRules::lettersBeside},
      {"soft references of small type", &ReviewRules::softRefs},
      {"a close pair clear as one symbol", &ReviewRules::pairAsOne},
      {"narrow slashes between the digits", &ReviewRules::narrowSlashes},
      {"slashes the engine did not write", &ReviewRules::unwrittenSlashes},
      {"dashes the engine did not write", &ReviewRules::unwrittenDashes},
      {"colons the engine did not write", &ReviewRules::unwrittenColons},
      {"small zeros read by their place", &ReviewRules::smallZeros},
      {"low zeros between glyphs", &ReviewRules::lowZeros},
      {"low marks measured against the glyphs", &ReviewRules::lowByGlyphs},
      {"Latin ones beside Arabic-Indic digits", &ReviewRules::oneBesideDigits},
      {"full stops between digits as zeros", &ReviewRules::stopsAsZeros},
      {"a word whole when its opening stop fails", &ReviewRules::leadingStopWhole},
      {"look-alike words of 9 to 12 characters", &ReviewRules::longLookAlikes},
      {"small twos and threes not told by their teeth", &ReviewRules::smallTwoThree},
      {"units in Latin capitals kept", &ReviewRules::unitWords},
  };
  std::vector<Config> out;
  out.push_back({kSpecifiedName, arabic_digits::kSpecifiedRules});
  for (const Rule& r : rules) {
    // A fresh copy for each rule, so switches do not pile up from one set to the next.
    ReviewRules one = arabic_digits::kSpecifiedRules;
    one.*r.flag = true;
    out.push_back({std::string("+ ") + r.name, one});
  }
  ReviewRules all = arabic_digits::kSpecifiedRules;
  for (const Rule& r : rules) all.*r.flag = true;
  out.push_back({"all wider rules", all});
  for (const Rule& r : rules) {
    // Differs from `all` in this one switch, so the gap between the two figures is what the rule
    // adds when the others are on.
    ReviewRules but = all;
    but.*r.flag = false;
    out.push_back({std::string("all but ") + r.name, but});
  }
  // The switches the program leaves off, each on top of its rules: what
  // turning one on would add to the program as it runs.
  for (const Rule& r : rules) {
    // A switch that is already on would only repeat the program's own set.
    if (arabic_digits::kReviewRules.*r.flag) continue;
    ReviewRules more = arabic_digits::kReviewRules;
    more.*r.flag = true;
    out.push_back({std::string("program + ") + r.name, more});
  }
  out.push_back({kProgramName, arabic_digits::kReviewRules});
  return out;
}

// Keeps the order of eachRuleConfigs, specified first and program last, so callers can index
// either list alike.
std::vector<Config> programConfigs() {
  return {{kSpecifiedName, arabic_digits::kSpecifiedRules}, {kProgramName, arabic_digits::kReviewRules}};
}

}  // namespace zimbrel::digitbench
