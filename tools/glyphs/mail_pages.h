// Mail pages for the digit review's benchmark: the letters, certificates,
// notices and forms an office in the Maghreb receives, French and Arabic on
// the same lines and in paragraphs of their own, numbers of every kind in
// running text (dates with the month's name, years, file and identity
// numbers with "/" and "-", amounts in dinars, times, phone numbers in
// groups, one-digit counter numbers), in six Arabic typefaces of Debian
// packages at 9 to 14 pt, at 200 and 300 dpi, damaged as a scanner or a phone
// camera does. Every drawn word keeps its text, the kind of number it is and
// where it landed, so a reading can be checked against the truth.
//
// Deterministic: a document comes out byte for byte the same on every run,
// and the documents are split once into a tuning half and a held-out half.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "word_render.h"

namespace zimbrel::glyphs {

enum class MailKind { letter, certificate, notice, form, frenchLetter, frenchNotice };

// What a drawn word is.
enum class NumberKind {
  none,              // a word, not a number
  date,              // the day of "١٤ مارس ٢٠٢٤", or "١٤/٠٣/٢٠٢٤"
  year,              // a year alone, or the year of a date with the month's name
  fileNumber,        // "١١٨٧/٢٠٢٤", "٢٠٢٤-٠٣٥٦"
  identityNumber,    // "٠٢٠٧١/٨١٩١٧", "١٩٨٧-٤٥٦٧٨٩"
  amount,            // before "دينارا", "دج" or "DA"
  time,              // "١٠:٣٠"
  phone,             // one group of a phone number
  oneDigit,          // a counter, office or floor number
  count,             // other numbers: days, pieces, per cent
  yearBesideFrench,  // an Arabic-Indic year in a French date: "le 14 mars ٢٠٢٤"
};
inline constexpr NumberKind kNumberKinds[] = {NumberKind::date,       NumberKind::year,
                                              NumberKind::fileNumber, NumberKind::identityNumber,
                                              NumberKind::amount,     NumberKind::time,
                                              NumberKind::phone,      NumberKind::oneDigit,
                                              NumberKind::count,      NumberKind::yearBesideFrench};
const char* numberKindName(NumberKind kind);

// A typeface of Debian's packages: the Arabic face and the Latin face the
// French words of its pages are set in.
struct Typeface {
  const char* name;     // "NotoNaskhArabic", "Amiri", ...
  const char* package;  // the Debian package holding it
  const char* regular;  // font files
  const char* bold;
  const char* latinRegular;  // the French words' faces
  const char* latinBold;
};
const std::vector<Typeface>& mailTypefaces();
// The French-only pages' faces.
const std::vector<Typeface>& frenchTypefaces();

// The typeface no tuning ever sees: all its documents are in the held-out half.
inline constexpr std::string_view kHeldOutTypeface = "Amiri";

// The damage of one document's pages.
struct Damage {
  double skewDegrees = 0;  // under 1 either way
  int blur = 0;            // 0 none, 1 light, 2 a box of radius 1
  int noise = 0;           // uniform noise amplitude in grey levels
  int jpegQuality = 85;
  bool photo = false;  // uneven light and a slight perspective
  double keystoneX = 0, keystoneY = 0;
  double lightDrop = 0;
  double spotX = 0.5, spotY = 0.5;
};

enum class Half { tuning, heldOut };
const char* halfName(Half half);  // "tuning", "held-out"

struct MailDocSpec {
  std::string name;  // such as "letter-NotoNaskhArabic-R-11pt-300-s12"
  MailKind kind = MailKind::letter;
  std::string typeface;
  bool bold = false;
  double points = 11;  // type size
  int dpi = 300;
  Damage damage;
  unsigned seed = 0;  // the numbers, names and damage of the document
  Half half = Half::tuning;

  bool frenchOnly() const { return kind == MailKind::frenchLetter || kind == MailKind::frenchNotice; }
};

// The benchmark's documents, in a fixed order, each with its half. Another
// `firstSeed` gives documents of the same kinds, faces, sizes and
// resolutions in the same halves with other numbers, names and damage: a
// set no rule was tuned on. The benchmark's own set starts at 1.
std::vector<MailDocSpec> mailDocSpecs(unsigned firstSeed = 1);

// The half of a document, from where it stands in the list: every document
// of kHeldOutTypeface is held out; of each round and kind of Arabic document,
// two of the five other typefaces (a different two every round), so that half
// of the Arabic documents are held out and every typeface and kind has about
// as many documents in each half; of the French documents, those whose round,
// kind and face indices add up to an odd number. By document, never by page:
// all pages of a document share its half.
Half halfOf(MailKind kind, int typefaceIndex, int round, std::string_view typeface);

// One drawn word: its text in logical order, its kind, its ink box on the
// damaged page.
struct MailWord {
  std::string text;
  NumberKind kind = NumberKind::none;
  Box box;
};

struct MailPage {
  std::string name;  // the document's name and "-p1", "-p2", ...
  GreyImage image;   // A4 at the document's dpi; once damaged, stored as JPEG at its quality
  std::vector<MailWord> words;
};

// True when the faces of every typeface are installed; otherwise `missing`
// names the packages to install.
bool mailFacesInstalled(std::string& missing);

// Draws the pages of one document (as many as its text needs), damaged.
Result<std::vector<MailPage>> drawMailDocument(const MailDocSpec& spec);

// The two steps of drawMailDocument, so that a caller keeping damaged pages
// can skip the costly damage of a page it already has: the clean pages, then
// the damage of page `pageIndex` (its words' boxes always; its image when
// `image`).
Result<std::vector<MailPage>> typesetMailDocument(const MailDocSpec& spec);
void damageMailPage(const MailDocSpec& spec, std::size_t pageIndex, MailPage& page, bool image);
// A small fixed image damaged as page `pageIndex` of the document and stored
// as JPEG at its quality: it changes when the damage does.
Result<GreyImage> damageProbe(const MailDocSpec& spec, std::size_t pageIndex);

}  // namespace zimbrel::glyphs
