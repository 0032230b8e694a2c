#include "sample_pages.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "font_face.h"
#include "glyph_table_gen.h"

namespace zimbrel::glyphs {
namespace {

constexpr int kPageWidth = 2480;  // A4 at 300 dpi
constexpr int kPageHeight = 3508;
constexpr int kMargin = 220;
// Each family, weight and size is drawn this many times, with other numbers
// and page kinds.
constexpr int kRounds = 8;  // 144 Arabic pages

// Lines of each page kind, words in logical order. A word may hold one slot
// that is filled with a fresh value on every page:
//   #n<a>-<b>  a number of a to b Arabic-Indic digits
//   #d         a date, day/month/year in Arabic-Indic digits
//   #p         a phone number in Arabic-Indic digits
//   #a         an amount with Arabic thousands and decimal separators
//   #l<a>-<b>  a number of a to b Latin digits
// A line starting with "|" is a table row: its cells stand in fixed columns.
using Template = std::vector<std::vector<std::string>>;

const Template kInvoice = {
    {"فاتورة", "رقم:", "#n4-5"},
    {"التاريخ:", "#d"},
    {"رقم", "الطلب:", "#n4-6"},
    {"اسم", "الزبون:", "شركة", "النور", "للتجارة"},
    {"العنوان:", "شارع", "الحرية", "رقم", "#n2-3", "الدار", "البيضاء"},
    {"الرمز", "البريدي:", "#n5-5"},
    {"الهاتف:", "#p"},
    {"البريد:", "contact@nour.ma"},
    {"|", "المنتج", "الكمية", "السعر", "المجموع"},
    {"|", "أقلام", "#n1-2", "#n2-3", "#n3-4"},
    {"|", "دفاتر", "#n1-2", "#n2-3", "#n3-4"},
    {"|", "حبر", "#n1-2", "#n2-4", "#n3-5"},
    {"|", "ورق", "#n1-2", "#n2-3", "#n3-4"},
    {"المجموع", "الفرعي:", "#a", "درهم"},
    {"الضريبة", "(TVA)", "#n2-2", "٪"},
    {"المبلغ", "الإجمالي:", "#n4-5", "درهم"},
    {"المرجع:", "INV/#l4-4/#l3-3"},
    {"عدد", "القطع", "#n2-3", "قطعة", "فقط"},
    {"شكرا", "لثقتكم"},
};

const Template kForm = {
    {"استمارة", "التسجيل"},
    {"الاسم", "الكامل:", "محمد", "علي"},
    {"رقم", "البطاقة", "الوطنية:", "#n7-8"},
    {"تاريخ", "الميلاد:", "#d"},
    {"العمر:", "#n2-2", "سنة"},
    {"العنوان:", "حي", "السلام", "عمارة", "#n2-2", "شقة", "#n1-2"},
    {"المدينة:", "فاس", "الرمز", "البريدي:", "#n5-5"},
    {"الهاتف", "المحمول:", "#p"},
    {"عدد", "الأطفال:", "#n1-1"},
    {"الدخل", "الشهري:", "#a", "درهم"},
    {"رقم", "الحساب:", "#n8-10"},
    {"Email:", "m.ali@example.com"},
    {"|", "السنة", "المدرسة", "المعدل"},
    {"|", "#n4-4", "الأمل", "#n2-2"},
    {"|", "#n4-4", "النجاح", "#n2-2"},
    {"حرر", "في", "#d"},
};

const Template kLetter = {
    {"السيد", "المدير", "المحترم"},
    {"الموضوع:", "طلب", "رقم", "#n4-5"},
    {"تحية", "طيبة", "وبعد"},
    {"نشكركم", "على", "طلبكم", "رقم", "#n4-5", "بتاريخ", "#d"},
    {"ونود", "إعلامكم", "أن", "المبلغ", "المستحق", "هو", "#n3-5", "دينار"},
    {"يرجى", "الدفع", "قبل", "#n2-2", "يوما", "من", "تاريخه"},
    {"للاستفسار", "اتصلوا", "بالرقم", "#p"},
    {"أو", "راسلونا", "على", "الصندوق", "البريدي", "(#n3-4)"},
    {"الملف", "Dossier", "N°", "#n5-6"},
    {"وقد", "سددتم", "#n2-3", "قسطا", "من", "أصل", "#n2-3"},
    {"الصفحة", "#n1-1", "من", "#n1-1"},
    {"وتقبلوا", "فائق", "الاحترام"},
};

const Template kLatinInvoice = {
    {"Facture", "N°", "#l4-5"},
    {"Date", ":", "#l2-2/#l2-2/#l4-4"},
    {"Client", ":", "Société", "VIA", "NOVA", "SARL"},
    {"Adresse", ":", "#l2-3", "avenue", "Victor", "Hugo,", "#l5-5", "Lyon"},
    {"Tél.", ":", "#l2-2", "#l2-2", "#l2-2", "#l2-2", "#l2-2"},
    {"Désignation", "Qté", "Prix", "Total"},
    {"Stylos", "#l1-2", "#l2-3", "#l3-4"},
    {"Cahiers", "IV", "#l2-3", "#l3-4"},
    {"Total", "HT", ":", "#l3-4,#l2-2", "EUR"},
    {"TVA", "#l2-2", "%", ":", "#l2-3,#l2-2"},
    {"Il", "reste", "#l3-3", "euros", "à", "payer", "avant", "le", "#l2-2", "mai."},
};

const Template kLatinLetter = {
    {"Madame,", "Monsieur,"},
    {"Objet", ":", "dossier", "n°", "#l5-6"},
    {"Nous", "avons", "bien", "reçu", "votre", "courrier", "du", "#l2-2", "avril."},
    {"Il", "nous", "manque", "encore", "#l2-2", "pièces", "sur", "#l2-2."},
    {"Merci", "de", "rappeler", "la", "référence", "AY-#l4-4", "(VOIR", "NOTE", "II)."},
    {"Le", "montant", "dû", "est", "de", "#l3-4,#l2-2", "euros."},
    {"Vous", "pouvez", "nous", "joindre", "au", "#l2-2", "#l2-2", "#l2-2", "#l2-2", "#l2-2."},
    {"Veuillez", "agréer", "nos", "salutations", "distinguées."},
};

// French words (before "<>") drawn from the left margin, Arabic words
// (after it) from the right margin, on one baseline. The French side is full
// of what looks like Arabic-Indic digits to a matcher: "Il", "IV", "VI",
// "II", "ou", "a", "y".
const Template kBilingual = {
    {"Nom", ":", "Ali", "<>", "الاسم:", "علي"},
    {"Il", "est", "né", "le", "#l2-2/#l2-2/#l4-4", "<>", "تاريخ", "الميلاد:", "#d"},
    {"Chapitre", "IV", "<>", "الفصل", "#n2-2"},
    {"Article", "VI", ":", "Il", "a", "été", "convenu", "<>", "المادة", "#n2-2"},
    {"Titre", "II", "<>", "العنوان", "#n2-3"},
    {"Il", "y", "a", "lieu", "<>", "المبلغ:", "#n3-4", "درهم"},
    {"Page", "II", "sur", "IV", "<>", "الصفحة", "#n2-2"},
    {"Dossier", "n°", "#l4-5", "<>", "رقم", "الملف:", "#n4-5"},
    {"Il", "a", "la", "qualité", "de", "<>", "بصفته", "مديرا"},
    {"ou", "au", "lot", "IX", "<>", "أو", "في", "القطعة", "#n2-3"},
    {"Tél", ":", "#l2-2", "#l2-2", "#l2-2", "<>", "الهاتف:", "#p"},
    {"VU", "ET", "APPROUVÉ", "<>", "اطلع", "عليه", "ووافق"},
    {"Fait", "à", "Rabat", "le", "#l1-2", "mars", "#y", "<>", "حرر", "بالرباط"},
};

const Template& templateOf(PageKind kind) {
  switch (kind) {
    case PageKind::invoice:
      return kInvoice;
    case PageKind::form:
      return kForm;
    case PageKind::letter:
      return kLetter;
    case PageKind::latinInvoice:
      return kLatinInvoice;
    case PageKind::latinLetter:
      return kLatinLetter;
    case PageKind::bilingual:
      return kBilingual;
  }
  return kInvoice;
}

const char* kindName(PageKind kind) {
  switch (kind) {
    case PageKind::invoice:
      return "invoice";
    case PageKind::form:
      return "form";
    case PageKind::letter:
      return "letter";
    case PageKind::latinInvoice:
      return "fr-invoice";
    case PageKind::latinLetter:
      return "fr-letter";
    case PageKind::bilingual:
      return "bilingual";
  }
  return "page";
}

std::string arabicDigit(int d) { return utf8(0x0660 + static_cast<uint32_t>(d)); }

class SlotFiller {
 public:
  explicit SlotFiller(unsigned seed) : rng_(seed) {}

  // `word` with its slot, if any, filled.
  std::string fill(const std::string& word) {
    const std::size_t hash = word.find('#');
    if (hash == std::string::npos || hash + 1 >= word.size()) return word;
    const char code = word[hash + 1];
    std::size_t end = hash + 2;
    int a = 0, b = 0;
    if (code == 'n' || code == 'l') {
      a = word[end] - '0';
      end += 2;  // the digit and the dash
      b = word[end] - '0';
      end += 1;
      if (end < word.size() && word[end] == '0') {
        b = 10;
        ++end;
      }
    }
    std::string value;
    switch (code) {
      case 'n':
        value = number(a, b, true);
        break;
      case 'l':
        value = number(a, b, false);
        break;
      case 'd':
        value = date();
        break;
      case 'y':
        value = year();
        break;
      case 'p':
        value = phone();
        break;
      case 'a':
        value = amount();
        break;
      default:
        return word;
    }
    std::string rest = fill(word.substr(end));
    return word.substr(0, hash) + value + rest;
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

  // Digits from 1 to 9, with a zero now and then after the first digit, as
  // real numbers have.
  std::string number(int minLength, int maxLength, bool arabic) {
    std::string out;
    const int n = pick(minLength, maxLength);
    for (int i = 0; i < n; ++i) {
      const int d = (i > 0 && pick(0, 9) == 0) ? 0 : pick(1, 9);
      out += arabic ? arabicDigit(d) : std::string(1, static_cast<char>('0' + d));
    }
    return out;
  }

  std::string twoDigits(int v) { return arabicDigit(v / 10) + arabicDigit(v % 10); }

  std::string year() {
    std::string y;
    for (char c : std::to_string(pick(2019, 2025))) y += arabicDigit(c - '0');
    return y;
  }

  std::string date() {
    const std::string slash = "/";
    const std::string y = year();  // drawn first: the pages keep their numbers
    return twoDigits(pick(1, 28)) + slash + twoDigits(pick(1, 12)) + slash + y;
  }

  std::string phone() {
    // Half are mobile numbers with a leading zero, half local numbers.
    if (pick(0, 1) == 0) return arabicDigit(0) + arabicDigit(pick(5, 7)) + number(8, 8, true);
    return number(7, 7, true);
  }

  std::string amount() {
    std::string whole = number(1, 1, true) + utf8(0x066C) + number(3, 3, true);
    return whole + utf8(0x066B) + twoDigits(pick(0, 99));
  }

  std::mt19937 rng_;
};

struct Faces {
  FontFace arabic;
  FontFace latin;
};

Result<Faces> openFaces(const PageSpec& spec, const std::string& fontDir) {
  // French pages draw everything in their Latin face.
  const std::string latinFamily = spec.latin() ? spec.family : "NotoSans";
  Result<FontFace> arabic = FontFace::open(facePath(fontDir, spec.family, spec.weight));
  if (!arabic.ok()) return arabic.error();
  Result<FontFace> latin = FontFace::open(facePath(fontDir, latinFamily, spec.weight));
  if (!latin.ok()) return latin.error();
  return Faces{std::move(arabic).value(), std::move(latin).value()};
}

// One Arabic or bilingual page of each family, weight and size, damaged as
// `seed` says; `kindOf(family, size, bold)` picks its kind.
template <typename KindOf>
void addScannedPages(std::vector<PageSpec>& specs, unsigned& seed, KindOf kindOf) {
  const int sizes[] = {42, 50, 58};  // 10, 12 and 14 pt at 300 dpi
  for (int s = 0; s < 3; ++s) {
    for (const char* weight : {"Regular", "Bold"}) {
      for (int f = 0; f < 3; ++f) {
        PageSpec spec;
        spec.kind = kindOf(f, s, weight[0] == 'B');
        spec.family = kFamilies[f];
        spec.weight = weight;
        spec.emPixels = sizes[s];
        spec.blurRadius = static_cast<int>(seed % 2);
        spec.noise = 8 + static_cast<int>(seed % 3) * 4;
        spec.skewDegrees = (seed % 2 ? 1 : -1) * (0.2 + 0.15 * static_cast<double>(seed % 4));
        spec.seed = seed++;
        specs.push_back(spec);
      }
    }
  }
}

}  // namespace

std::vector<PageSpec> samplePageSpecs() {
  std::vector<PageSpec> specs;
  const int sizes[] = {42, 50, 58};
  const PageKind kinds[] = {PageKind::invoice, PageKind::form, PageKind::letter};
  unsigned seed = 1;
  for (int round = 0; round < kRounds; ++round) {
    addScannedPages(specs, seed, [&](int f, int s, bool bold) { return kinds[(f + s + round + (bold ? 1 : 0)) % 3]; });
  }
  const char* latinFaces[][2] = {{"NotoSans", "Regular"}, {"NotoSerif", "Regular"}, {"NotoSans", "Bold"},
                                 {"NotoSerif", "Bold"},   {"NotoSans", "Regular"},  {"NotoSerif", "Bold"}};
  for (int k = 0; k < 6; ++k) {
    PageSpec spec;
    spec.kind = k % 2 ? PageKind::latinLetter : PageKind::latinInvoice;
    spec.family = latinFaces[k][0];
    spec.weight = latinFaces[k][1];
    spec.emPixels = sizes[k % 3];
    spec.blurRadius = k % 2;
    spec.noise = 10;
    spec.skewDegrees = k % 2 ? 0.4 : -0.3;
    spec.seed = seed++;
    specs.push_back(spec);
  }
  addScannedPages(specs, seed, [](int, int, bool) { return PageKind::bilingual; });
  for (PageSpec& spec : specs) {
    spec.name = std::string(kindName(spec.kind)) + "-" + spec.family + "-" + spec.weight + "-" +
                std::to_string(spec.emPixels) + "-" + std::to_string(spec.seed);
  }
  return specs;
}

Result<SamplePage> drawSamplePage(const PageSpec& spec, const std::string& fontDir) {
  Result<Faces> opened = openFaces(spec, fontDir);
  if (!opened.ok()) return opened.error();
  const Faces& faces = opened.value();
  SlotFiller filler(spec.seed);
  PageCanvas canvas(kPageWidth, kPageHeight);
  SamplePage page;
  page.spec = spec;
  const int em = spec.emPixels;
  const int lineStep = em * 19 / 10;
  const int gap = em * 3 / 10;
  const int columnWidth = (kPageWidth - 2 * kMargin) / 4;
  int baseline = kMargin + em;
  int lineIndex = 0;
  for (const auto& line : templateOf(spec.kind)) {
    const bool table = !line.empty() && line.front() == "|";
    // Right edge (Arabic) or left edge; a bilingual row starts with its French.
    bool rightToLeft = spec.arabic();
    int pen = rightToLeft ? kPageWidth - kMargin : kMargin;
    int column = 0;
    for (std::size_t k = table ? 1 : 0; k < line.size(); ++k) {
      if (line[k] == "<>") {
        rightToLeft = true;
        pen = kPageWidth - kMargin;
        continue;
      }
      const std::string text = filler.fill(line[k]);
      Result<std::vector<PlacedGlyph>> shaped = shapeMixedWord(faces.arabic, faces.latin, text, em);
      if (!shaped.ok()) return shaped.error();
      const int width = advanceOf(shaped.value());
      int x = 0;
      if (rightToLeft) {
        if (table) pen = kPageWidth - kMargin - column * columnWidth;
        x = pen - width;
        pen = x - gap;
      } else {
        if (table) pen = kMargin + column * columnWidth;
        x = pen;
        pen = x + width + gap;
      }
      ++column;
      Box ink = canvas.drawPlaced(shaped.value(), x, baseline);
      if (!ink.empty()) page.words.push_back({text, ink, lineIndex});
    }
    baseline += lineStep;
    ++lineIndex;
  }
  // The scanner: blur, a slight turn, then noise on the turned page.
  const double radians = spec.skewDegrees * std::numbers::pi / 180.0;
  GreyImage image = rotated(blurred(canvas.image(), spec.blurRadius), radians);
  addNoise(image, spec.noise, spec.seed * 7919u);
  for (SampleWord& w : page.words) w.box = rotatedBox(w.box, kPageWidth, kPageHeight, radians);
  page.image = std::move(image);
  return page;
}

}  // namespace zimbrel::glyphs
