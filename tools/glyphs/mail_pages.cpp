/*
 * Makes pages of synthetic Arabic and French office mail together with the text, number kind and
 * ink box of each drawn word. mailDocSpecs lists the documents, each with a typeface, size,
 * resolution, seed and damage. typesetMailDocument fills the text's slots through a SlotFiller,
 * and a Typesetter shapes, orders, wraps and draws the words on clean pages. damageMailPage then
 * warps the boxes and the image alike, and drawMailDocument runs both stages. Slot values, damage
 * and noise all derive from the document's seed, so the order of the random draws is part of the
 * result.
 */
#include "mail_pages.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <random>

#include "font_face.h"
#include "glyph_table_gen.h"

namespace zimbrel::glyphs {
namespace {

// ---- Texts -------------------------------------------------------------------

// A paragraph of a document: how it is set, and its words in logical order,
// separated by spaces. A word may hold one slot in braces, filled with a fresh
// value for every document (see SlotFiller::slot); text around the braces
// stays on the value ("ب{place}" gives "بالبليدة").
enum class Set {
  arabic,       // right to left, wrapped, flush right
  french,       // left to right, wrapped, flush left
  arabicTitle,  // centred
  frenchTitle,
  row,  // "French words <> Arabic words": French from the left margin, Arabic from the right
};
struct Paragraph {
  Set set;
  const char* text;
};
using Text = std::vector<Paragraph>;

// A slot name starting with "l" gives Latin digits or a French word, other names their Arabic
// form, and {frdate} mixes the two. Slots are filled one by one in paragraph order, so adding or
// removing one changes the values after it. The two halves of a row draw independently: the French
// and the Arabic side may name different places or file numbers.
const Text kLetter = {
    {Set::arabicTitle, "الجمهورية الجزائرية الديمقراطية الشعبية"},
    {Set::frenchTitle, "République Algérienne Démocratique et Populaire"},
    {Set::row, "Wilaya de {lplace} <> ولاية {place}"},
    {Set::row, "Commune de {lplace} <> بلدية {place}"},
    {Set::row, "N° {lfile} / S.G <> الرقم: {file} / أ.ع"},
    {Set::arabic, "{place} في {date}"},
    {Set::arabic, "إلى السيد {name} القاطن بحي {n3} مسكن رقم {n2} {place}"},
    {Set::arabic, "الموضوع: ملفكم رقم {file} المودع بتاريخ {dmy}"},
    {Set::arabic, "المرجع: مراسلتكم المؤرخة في {date} المسجلة تحت رقم {n4}"},
    {Set::arabic,
     "تحية طيبة وبعد، نعلمكم أن ملفكم المسجل تحت رقم {file} قد تمت دراسته من طرف اللجنة في اجتماعها المنعقد يوم "
     "{date} على الساعة {time} بمقر البلدية."},
    {Set::arabic,
     "وعليه يرجى منكم الحضور إلى الشباك رقم {one} بالمكتب رقم {one} في الطابق {one} قبل يوم {date} مصحوبين ببطاقة "
     "التعريف الوطنية رقم {id} ونسخة من شهادة الميلاد رقم {n4}."},
    {Set::arabic,
     "كما نعلمكم أن مبلغ الرسوم المستحقة هو {amount} {cur} يدفع لدى أمين الخزينة البلدية خلال {n2} يوما ابتداء من "
     "تاريخ استلام هذه الرسالة، وأن مبلغ {amount} {cur} قد دفع بتاريخ {dmy}."},
    {Set::french,
     "Nous vous informons que votre dossier n° {lfile} a été examiné le {frdate} par la commission, réunie à "
     "{ltime}."},
    {Set::french,
     "Veuillez vous présenter au guichet {lone} du bureau {lone} muni de votre carte d'identité n° {lid} avant le "
     "{lday} {lmonth} {lyear}."},
    {Set::arabic, "للاستعلام يمكنكم الاتصال بالرقم {phone} من الساعة {time} إلى الساعة {time} أو بالفاكس {phone}"},
    {Set::arabic,
     "وفي حالة عدم الحضور قبل {date} يعتبر الملف رقم {n4} ملغى وفقا للمادة {n2} من القرار رقم {file} المؤرخ في "
     "{dmy}."},
    {Set::arabic,
     "ملاحظة: يستقبل الجمهور يوم الأحد من الساعة {time} إلى {time} ويوم الخميس في القاعة رقم {one} (Salle {lone})"},
    {Set::arabic, "تقبلوا منا فائق التقدير والاحترام."},
    {Set::arabic, "رئيس المجلس الشعبي البلدي"},
};

// "{n4}-{year}" is one word with two slots. It comes out as a single token whose kind is that of
// the first slot, here count.
const Text kCertificate = {
    {Set::arabicTitle, "شهادة إقامة"},
    {Set::frenchTitle, "CERTIFICAT DE RÉSIDENCE"},
    {Set::row, "N° : {lfile} <> رقم: {file}"},
    {Set::arabic, "يشهد رئيس المجلس الشعبي البلدي لبلدية {place} بناء على الطلب المؤرخ في {date} والمسجل تحت رقم {n4}"},
    {Set::arabic,
     "أن السيد {name} المولود بتاريخ {date} ب{place} والحامل لبطاقة التعريف الوطنية رقم {id} الصادرة بتاريخ {dmy}"},
    {Set::arabic, "يقيم فعلا بالعنوان: حي {n2} مسكن، عمارة {one}، الشقة رقم {n2}، منذ سنة {year}."},
    {Set::row, "Né le {ldmy} à {lplace} <> المولود في {dmy} ب{place}"},
    {Set::row, "Carte d'identité n° {lid} <> بطاقة التعريف رقم {id}"},
    {Set::row, "Délivrée le {ldmy} <> الصادرة في {dmy}"},
    {Set::arabic, "سلمت هذه الشهادة بطلب من المعني لاستعمالها في حدود ما يسمح به القانون، وهي صالحة لمدة {n2} يوما."},
    {Set::arabic, "حقوق الطابع: {amount} {cur} بموجب الوصل رقم {n4}-{year}"},
    {Set::arabic, "حرر ب{place} في {date} تحت رقم {file}"},
    {Set::french, "Fait à {lplace}, le {frdate}."},
    {Set::arabic, "الختم والإمضاء"},
};

const Text kNotice = {
    {Set::arabicTitle, "إعلان"},
    {Set::frenchTitle, "AVIS AU PUBLIC"},
    {Set::row, "Réf. {lfile} du {ldmy} <> المرجع: {file} المؤرخ في {dmy}"},
    {Set::arabic,
     "تعلن مديرية الضرائب لولاية {place} أن آخر أجل لإيداع التصريحات السنوية هو يوم {date} على الساعة {time}."},
    {Set::arabic,
     "وتكون الشبابيك رقم {one} و {one} و {one} مفتوحة من الساعة {time} إلى الساعة {time} طيلة أيام الأسبوع ما عدا "
     "يوم الجمعة."},
    {Set::arabic,
     "تطبق غرامة قدرها {amount} {cur} عن كل تصريح متأخر، ويضاف {n2} ٪ عن كل شهر تأخير ابتداء من {day} {month} "
     "{year}."},
    {Set::french,
     "La direction des impôts informe les contribuables que la date limite est fixée au {frdate}, à {ltime}."},
    {Set::french, "Les guichets {lone} et {lone} sont ouverts de {ltime} à {ltime}. Renseignements : {lphone}"},
    {Set::arabic,
     "للمزيد من المعلومات يرجى الاتصال بالرقم الأخضر {phone} أو التوجه إلى المكتب رقم {one} في الطابق {one}."},
    {Set::arabic, "عدد الملفات المعالجة خلال سنة {year}: {n4} ملفا، منها {n3} ملفا في شهر {month} وحده."},
    {Set::arabic, "رقم الحساب البريدي الجاري: {id} المفتاح {n2}"},
    {Set::arabic, "{place} في {date}"},
    {Set::arabic, "المدير"},
};

// The amount row writes its currency as plain text on both sides, unlike the paragraphs that use
// {cur}, where the currency is drawn and may be one or two words.
const Text kForm = {
    {Set::arabicTitle, "استمارة طلب موعد"},
    {Set::frenchTitle, "FORMULAIRE DE DEMANDE DE RENDEZ-VOUS"},
    {Set::row, "Nom : {lname} <> اللقب: {name}"},
    {Set::row, "Date de naissance : {ldmy} <> تاريخ الميلاد: {dmy}"},
    {Set::row, "Lieu de naissance : {lplace} <> مكان الميلاد: {place}"},
    {Set::row, "N° d'identification : {lid} <> رقم التعريف الوطني: {id}"},
    {Set::row, "N° de dossier : {lfile} <> رقم الملف: {file}"},
    {Set::row, "Téléphone : {lphone} <> الهاتف: {phone}"},
    {Set::row, "Montant versé : {lamount} DA <> المبلغ المدفوع: {amount} دج"},
    {Set::row, "Guichet : {lone} <> الشباك: {one}"},
    {Set::row, "Heure du rendez-vous : {ltime} <> ساعة الموعد: {time}"},
    {Set::row, "Nombre de pièces : {lone} <> عدد الوثائق: {one}"},
    {Set::arabic, "أصرح بصحة المعلومات المذكورة أعلاه وألتزم بإيداع الملف كاملا قبل {date} لدى المكتب رقم {one}."},
    {Set::arabic, "رقم الوصل: {n4}-{year} بتاريخ {dmy}، المبلغ: {amount} {cur}"},
    {Set::french, "Je soussigné certifie l'exactitude des renseignements ci-dessus, le {frdate}."},
    {Set::arabic, "إطار خاص بالإدارة: تاريخ الاستلام {dmy} الساعة {time} رقم التسجيل {file}"},
    {Set::arabic, "حرر ب{place} في {date}"},
    {Set::arabic, "الإمضاء"},
};

// French pages are full of what a matcher could take for Arabic-Indic digits
// ("Il", "IV", "VI", "II", "IX", "a", "y"): they must come out unchanged.
const Text kFrenchLetter = {
    {Set::frenchTitle, "Direction des Impôts de la Wilaya de {lplace}"},
    {Set::french, "{lplace}, le {lday} {lmonth} {lyear}"},
    {Set::french, "Réf. : {lfile} — Dossier n° {lid}"},
    {Set::french, "Objet : votre demande du {ldmy} enregistrée sous le n° {ln4}."},
    {Set::french, "Madame, Monsieur,"},
    {Set::french,
     "Suite à votre courrier du {lday} {lmonth} {lyear}, nous vous informons que le montant dû s'élève à {lamount} "
     "DA, payable avant le {ldmy} au guichet {lone}."},
    {Set::french,
     "Il vous reste {ln2} jours pour fournir les pièces manquantes (voir article IV, alinéa II). Le bureau {lone} au "
     "{lone}e étage vous reçoit de {ltime} à {ltime}."},
    {Set::french, "Pour tout renseignement : {lphone} ou {lphone}."},
    {Set::french, "Il y a lieu de rappeler la référence AY-{ln4} dans toute correspondance."},
    {Set::french, "Veuillez agréer, Madame, Monsieur, nos salutations distinguées."},
    {Set::french, "Le Directeur"},
};

const Text kFrenchNotice = {
    {Set::frenchTitle, "AVIS"},
    {Set::french,
     "La mairie de {lplace} informe les habitants que la campagne de vaccination aura lieu du {lday} au {lday} "
     "{lmonth} {lyear}, de {ltime} à {ltime}."},
    {Set::french,
     "Les salles {lone}, {lone} et {lone} du centre de santé n° {ln2} seront ouvertes. Frais : {lamount} DA par "
     "dossier."},
    {Set::french, "Chapitre VI, titre II : les dossiers n° {lfile} à {lfile} sont concernés. Contact : {lphone}."},
    {Set::french, "Il a été décidé, le {ldmy}, que le lot IX et le lot XI seront traités en {lyear}."},
    {Set::french, "Fait à {lplace}, le {lday} {lmonth} {lyear}. Réf. {lid}"},
};

// The switch has no default, so a compiler can warn when a new MailKind lacks a case. The return
// after it serves values outside the enumerators.
const Text& textOf(MailKind kind) {
  switch (kind) {
    case MailKind::letter:
      return kLetter;
    case MailKind::certificate:
      return kCertificate;
    case MailKind::notice:
      return kNotice;
    case MailKind::form:
      return kForm;
    case MailKind::frenchLetter:
      return kFrenchLetter;
    case MailKind::frenchNotice:
      return kFrenchNotice;
  }
  return kLetter;
}

// These names open the document's name and so the name of each of its pages; changing one renames
// the pages.
const char* kindName(MailKind kind) {
  switch (kind) {
    case MailKind::letter:
      return "letter";
    case MailKind::certificate:
      return "certificate";
    case MailKind::notice:
      return "notice";
    case MailKind::form:
      return "form";
    case MailKind::frenchLetter:
      return "fr-letter";
    case MailKind::frenchNotice:
      return "fr-notice";
  }
  return "page";
}

const char* const kArabicMonths[] = {"جانفي",  "فيفري", "مارس",   "أفريل",  "ماي",    "جوان",
                                     "جويلية", "أوت",   "سبتمبر", "أكتوبر", "نوفمبر", "ديسمبر"};
const char* const kFrenchMonths[] = {"janvier", "février", "mars",      "avril",   "mai",      "juin",
                                     "juillet", "août",    "septembre", "octobre", "novembre", "décembre"};
const char* const kArabicPlaces[] = {"البليدة", "بوفاريك", "الجزائر", "وهران", "قسنطينة", "تيبازة", "المدية"};
const char* const kFrenchPlaces[] = {"Blida", "Boufarik", "Alger", "Oran", "Constantine", "Tipaza", "Médéa"};
// These names hold spaces, so slot() splits each into separate words that can wrap onto different
// lines. The French names are single words and skip that step.
const char* const kArabicNames[] = {"أحمد بن علي", "فاطمة الزهراء بوعلام", "محمد الأمين قاسمي", "خديجة مزيان",
                                    "يوسف حداد"};
const char* const kFrenchNames[] = {"Benali", "Bouallam", "Kacimi", "Meziane", "Haddad"};
// "DA" is a Latin word, so in an Arabic paragraph it forms a left-to-right run inside the line.
const char* const kCurrencies[] = {"دينارا", "دج", "DA", "دينار جزائري"};

// One printed word. The kind is none for plain words and also for numbers in Latin digits; another
// kind marks a number written with Arabic-Indic digits.
struct Token {
  std::string text;
  NumberKind kind = NumberKind::none;
};

// Holds the one random generator that serves all slots of a document, so the value of a slot
// depends on every draw before it. The same filler must therefore be passed to all paragraphs of a
// document, in text order.
class SlotFiller {
 public:
  explicit SlotFiller(unsigned seed) : rng_(seed) {}

  // The words of `word` with its slot, if any, filled.
  std::vector<Token> fill(const std::string& word) {
    // Fills the first slot, then calls itself on the text after the closing brace. A word without
    // a complete pair of braces comes back unchanged as one token, and that ends the recursion.
    const std::size_t open = word.find('{');
    const std::size_t close = word.find('}', open);
    if (open == std::string::npos || close == std::string::npos) return {{word}};
    std::vector<Token> out = slot(word.substr(open + 1, close - open - 1));
    // slot() returns nothing for a name it does not know. The word is then printed as typed,
    // braces included, and later slots in it stay unfilled too.
    if (out.empty()) return {{word}};
    out.front().text = word.substr(0, open) + out.front().text;
    // A second slot in the same word ("{n4}-{year}") joins the first one's
    // last word, which keeps its kind.
    std::vector<Token> rest = fill(word.substr(close + 1));
    // fill() returns at least one token, even for an empty string, so rest.front() exists. For
    // "{n4}-{year}" the first slot gives 4821, the recursion on "-{year}" gives -2019, and the
    // joined word 4821-2019 keeps the kind count.
    out.back().text += rest.front().text;
    out.insert(out.end(), rest.begin() + 1, rest.end());
    return out;
  }

 private:
  // Both ends are included, so a list of N entries is drawn from with 0 to N - 1.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  template <typename T, std::size_t N>
  const char* pickOf(const T (&list)[N]) {
    return list[static_cast<std::size_t>(pick(0, static_cast<int>(N) - 1))];
  }

  // Replaces ASCII digits one for one and keeps their order, so the text stays in logical order.
  // Slashes, colons and hyphens pass through: "7:15" becomes U+0667, a colon, U+0661 and U+0665.
  static std::string digits(std::string ascii, bool arabic) {
    if (!arabic) return ascii;
    std::string out;
    for (char c : ascii)
      out += (c >= '0' && c <= '9') ? utf8(0x0660 + static_cast<uint32_t>(c - '0')) : std::string(1, c);
    return out;
  }
  // `n` digits, the first not zero.
  std::string run(int n) {
    std::string s(1, static_cast<char>('0' + pick(1, 9)));
    // Only the first digit excludes zero, so run(3) gives 100 to 999. `n` must be at least 1,
    // since the first digit is written without looking at it.
    for (int k = 1; k < n; ++k) s += static_cast<char>('0' + pick(0, 9));
    return s;
  }
  // Takes 0 to 99 and pads to two digits: 7 gives "07". A larger value would give a character that
  // is no digit.
  static std::string two(int v) {
    return std::string(1, static_cast<char>('0' + v / 10)) + static_cast<char>('0' + v % 10);
  }

  std::vector<Token> slot(const std::string& name) {
    // "lday" becomes "day" with Latin digits or French words. No plain slot name may begin with
    // "l", or it would lose that letter here and be looked up under the rest.
    const bool latin = name.size() > 1 && name[0] == 'l';
    const std::string n = latin ? name.substr(1) : name;
    const bool ar = !latin;
    auto num = [&](std::string ascii, NumberKind kind) {
      // Latin numbers lose their kind here, which makes the kind a mark of Arabic-Indic digits
      // alone.
      return Token{digits(std::move(ascii), ar), ar ? kind : NumberKind::none};
    };
    // Stopping at 28 gives a day that exists in every month, February included.
    if (n == "day") return {num(std::to_string(pick(1, 28)), NumberKind::date)};
    if (n == "month") return {{ar ? pickOf(kArabicMonths) : pickOf(kFrenchMonths)}};
    if (n == "year") return {num(std::to_string(pick(2015, 2025)), NumberKind::year)};
    if (n == "date") {
      Token day = num(std::to_string(pick(1, 28)), NumberKind::date);
      Token month{ar ? pickOf(kArabicMonths) : pickOf(kFrenchMonths)};
      // Three separate tokens, so a date can break across lines. The month is a plain word and has
      // kind none, while the day and the year carry their own kinds.
      return {day, month, num(std::to_string(pick(2015, 2025)), NumberKind::year)};
    }
    if (n == "dmy") {
      const int d = pick(1, 28), m = pick(1, 12), y = pick(1950, 2025);
      return {num(two(d) + "/" + two(m) + "/" + std::to_string(y), NumberKind::date)};
    }
    if (n == "frdate") {
      // A French date whose year was typed on an Arabic keyboard.
      Token day{std::to_string(pick(1, 28))};
      Token month{pickOf(kFrenchMonths)};
      // The year's digits are converted with `true` whatever the slot's prefix, and it gets a kind
      // of its own because it stands among French words.
      return {day, month, {digits(std::to_string(pick(2015, 2025)), true), NumberKind::yearBesideFrench}};
    }
    if (n == "file") {
      // Three ways of writing a file number, such as 482/2019, 2019-0735 and 47/310/08. In the
      // second, the part after the year may begin with a zero because two() pads it.
      const int shape = pick(0, 2);
      const std::string year = std::to_string(pick(2015, 2025));
      if (shape == 0) return {num(run(pick(2, 4)) + "/" + year, NumberKind::fileNumber)};
      if (shape == 1) return {num(year + "-" + two(pick(0, 99)) + run(2), NumberKind::fileNumber)};
      return {num(run(2) + "/" + run(3) + "/" + two(pick(1, 99)), NumberKind::fileNumber)};
    }
    if (n == "id") {
      // Three shapes: 04821/73516 with a fixed leading zero, 1987-402913 with a year in front, and
      // nine digits without a separator.
      const int shape = pick(0, 2);
      if (shape == 0) return {num("0" + run(4) + "/" + run(5), NumberKind::identityNumber)};
      if (shape == 1) return {num(std::to_string(pick(1950, 2005)) + "-" + run(6), NumberKind::identityNumber)};
      return {num(run(9), NumberKind::identityNumber)};
    }
    // `ar` is tested before the draw, so a Latin amount does not use up a random number for the
    // separator. The separated form joins two digits, U+066C and a round number of hundreds: 47
    // and 300, where only the first digit of run(3) is used.
    if (n == "amount") {
      // Now and then with a thousands separator, as some offices write them.
      if (ar && pick(0, 9) == 0)
        return {{digits(run(2), true) + utf8(0x066C) + digits(run(3).substr(0, 1) + "00", true), NumberKind::amount}};
      return {num(run(pick(3, 6)), NumberKind::amount)};
    }
    if (n == "cur") {
      std::vector<Token> out;
      std::string all = pickOf(kCurrencies);
      // Splits at spaces. For the last word find() gives npos, which min() turns into the text's
      // length; `at` then becomes one more than the length and the loop ends.
      for (std::size_t at = 0; at <= all.size();) {
        const std::size_t space = std::min(all.find(' ', at), all.size());
        out.push_back({all.substr(at, space - at)});
        at = space + 1;
      }
      return out;
    }
    if (n == "time") {
      const int minutes[] = {0, 15, 30, 45};
      // The hour is not padded but the minutes are, so times run from 7:00 to 17:45 in quarter
      // hours.
      return {num(std::to_string(pick(7, 17)) + ":" + two(minutes[pick(0, 3)]), NumberKind::time)};
    }
    if (n == "phone") {
      // A mobile number of four groups, or a fixed line of a prefix and three pairs.
      std::vector<Token> out;
      if (pick(0, 1) == 0) {
        // The first group of a mobile number has four digits, such as 0661; a fixed line's prefix
        // has three, such as 025. Three pairs follow in both cases, and each group is a token of
        // its own with kind phone.
        out.push_back(num("0" + std::to_string(pick(5, 7)) + run(2), NumberKind::phone));
      } else {
        out.push_back(num("0" + two(pick(21, 49)), NumberKind::phone));
      }
      for (int k = 0; k < 3; ++k) out.push_back(num(two(pick(0, 99)), NumberKind::phone));
      return out;
    }
    if (n == "one") return {num(std::to_string(pick(1, 9)), NumberKind::oneDigit)};
    // The digit in the slot's name is the length of the number: "n3" gives run(3).
    if (n == "n2" || n == "n3" || n == "n4") return {num(run(n[1] - '0'), NumberKind::count)};
    if (n == "place") return {{ar ? pickOf(kArabicPlaces) : pickOf(kFrenchPlaces)}};
    if (n == "name") {
      if (!ar) return {{pickOf(kFrenchNames)}};
      std::vector<Token> out;
      std::string all = pickOf(kArabicNames);
      for (std::size_t at = 0; at <= all.size();) {
        const std::size_t space = std::min(all.find(' ', at), all.size());
        out.push_back({all.substr(at, space - at)});
        at = space + 1;
      }
      return out;
    }
    return {};
  }

  std::mt19937 rng_;
};

// ---- Typefaces ------------------------------------------------------------------

const char* const kNoto = "/usr/share/fonts/truetype/noto/";
const char* const kAmiri = "/usr/share/fonts/opentype/fonts-hosny-amiri/";
const char* const kScheherazade = "/usr/share/fonts/truetype/scheherazade/";
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/";

std::string in(const char* dir, const char* file) { return std::string(dir) + file; }

}  // namespace

// Each entry gives the name, the Debian package, the regular and bold Arabic files, then the
// regular and bold Latin files. A typeface's position matters as much as its content: addDoc and
// halfOf compute size, resolution, weight and half from it, so reordering the list changes the
// documents.
const std::vector<Typeface>& mailTypefaces() {
  static const std::vector<Typeface> faces = {
      {"NotoNaskhArabic", "fonts-noto-core", "NotoNaskhArabic-Regular.ttf", "NotoNaskhArabic-Bold.ttf",
       "NotoSerif-Regular.ttf", "NotoSerif-Bold.ttf"},
      {"NotoSansArabic", "fonts-noto-core", "NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf",
       "NotoSans-Regular.ttf", "NotoSans-Bold.ttf"},
      {"NotoKufiArabic", "fonts-noto-core", "NotoKufiArabic-Regular.ttf", "NotoKufiArabic-Bold.ttf",
       "NotoSans-Regular.ttf", "NotoSans-Bold.ttf"},
      {"Amiri", "fonts-hosny-amiri", "Amiri-Regular.ttf", "Amiri-Bold.ttf", "NotoSerif-Regular.ttf",
       "NotoSerif-Bold.ttf"},
      {"Scheherazade", "fonts-sil-scheherazade", "Scheherazade-Regular.ttf", "Scheherazade-Bold.ttf",
       "NotoSerif-Regular.ttf", "NotoSerif-Bold.ttf"},
      {"DejaVuSans", "fonts-dejavu-core", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans.ttf",
       "DejaVuSans-Bold.ttf"},
  };
  return faces;
}

// Both file pairs of an entry are the same here, so all text of a French page, including a year in
// Arabic-Indic digits, is set from one family.
const std::vector<Typeface>& frenchTypefaces() {
  static const std::vector<Typeface> faces = {
      {"NotoSans", "fonts-noto-core", "NotoSans-Regular.ttf", "NotoSans-Bold.ttf", "NotoSans-Regular.ttf",
       "NotoSans-Bold.ttf"},
      {"NotoSerif", "fonts-noto-core", "NotoSerif-Regular.ttf", "NotoSerif-Bold.ttf", "NotoSerif-Regular.ttf",
       "NotoSerif-Bold.ttf"},
      {"DejaVuSans", "fonts-dejavu-core", "DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans.ttf",
       "DejaVuSans-Bold.ttf"},
  };
  return faces;
}

namespace {

// The folder is chosen by the start of the file name, and a name that matches nothing is looked
// for in the DejaVu folder. A typeface from another folder needs its own branch here.
const char* dirOf(const char* file) {
  const std::string f = file;
  if (f.starts_with("Noto")) return kNoto;
  if (f.starts_with("Amiri")) return kAmiri;
  if (f.starts_with("Scheherazade")) return kScheherazade;
  return kDejaVu;
}

std::string fontFile(const char* file) { return in(dirOf(file), file); }

// DejaVuSans stands in both lists; the Arabic list is searched first, and its entry names the same
// files as the French one. The pointer stays valid because the lists are static. An unknown name
// gives null, which typesetMailDocument turns into an error.
const Typeface* typefaceNamed(std::string_view name) {
  for (const auto* list : {&mailTypefaces(), &frenchTypefaces()}) {
    for (const Typeface& t : *list) {
      if (name == t.name) return &t;
    }
  }
  return nullptr;
}

}  // namespace

const char* numberKindName(NumberKind kind) {
  switch (kind) {
    case NumberKind::none:
      return "word";
    case NumberKind::date:
      return "date";
    case NumberKind::year:
      return "year";
    case NumberKind::fileNumber:
      return "file number";
    case NumberKind::identityNumber:
      return "identity number";
    case NumberKind::amount:
      return "amount";
    case NumberKind::time:
      return "time";
    case NumberKind::phone:
      return "phone group";
    case NumberKind::oneDigit:
      return "one digit";
    case NumberKind::count:
      return "other number";
    case NumberKind::yearBesideFrench:
      return "year in French date";
  }
  return "?";
}

const char* halfName(Half half) { return half == Half::tuning ? "tuning" : "held-out"; }

bool mailFacesInstalled(std::string& missing) {
  missing.clear();
  std::error_code ec;
  for (const auto* list : {&mailTypefaces(), &frenchTypefaces()}) {
    for (const Typeface& t : *list) {
      for (const char* file : {t.regular, t.bold, t.latinRegular, t.latinBold}) {
        // The search in `missing` keeps a package from being named twice when several of its files
        // are absent. The result is a space-separated list in typeface order, and an empty string
        // means that all files are present.
        if (!std::filesystem::is_regular_file(fontFile(file), ec) && missing.find(t.package) == std::string::npos) {
          missing += (missing.empty() ? "" : " ") + std::string(t.package);
        }
      }
    }
  }
  return missing.empty();
}

Half halfOf(MailKind kind, int typefaceIndex, int round, std::string_view typeface) {
  if (typeface == kHeldOutTypeface) return Half::heldOut;
  const int k = static_cast<int>(kind);
  if (kind == MailKind::frenchLetter || kind == MailKind::frenchNotice) {
    // The parity of the sum makes the halves alternate from one round to the next and from one
    // typeface to the next.
    return (round + k + typefaceIndex) % 2 ? Half::heldOut : Half::tuning;
  }
  // Among the five other typefaces, two of each round and kind are held out,
  // a different two every round: with the held-out typeface that is half of
  // the Arabic documents.
  int rank = typefaceIndex;
  // Lowers the index by one for a held-out typeface standing before it, so the other five get the
  // ranks 0 to 4 without a hole. With a hole, the rule below would not pick two in every round.
  for (int t = 0; t < typefaceIndex; ++t) rank -= mailTypefaces()[static_cast<std::size_t>(t)].name == kHeldOutTypeface;
  // For a fixed round and kind, the five ranks give each remainder of 5 once, so exactly two fall
  // below 2. With round + k = 3, ranks 2 and 3 give remainders 0 and 1 and are held out; one round
  // later it is ranks 1 and 2.
  return (rank + round + k) % 5 < 2 ? Half::heldOut : Half::tuning;
}

namespace {

// The damage of a document, drawn from its seed: two documents in seven are
// photographed with a phone, the others scanned.
Damage damageFor(unsigned seed) {
  // Unsigned arithmetic wraps, so every seed is allowed. The generator is separate from the
  // SlotFiller's, which starts from the plain seed; a further draw here leaves the document's text
  // as it was.
  std::mt19937 rng(seed * 2654435761u + 97);
  auto real = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
  auto whole = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // The sign is drawn apart from the size, so the skew is never close to zero: a scan turns by at
  // least 0.05 degrees one way or the other.
  auto sign = [&] { return whole(0, 1) ? 1.0 : -1.0; };
  Damage d;
  // Seeds with remainder 0 or 1 are photographs. As addDoc hands out consecutive seeds, two in
  // every seven documents in a row are photographed.
  d.photo = seed % 7 < 2;
  if (d.photo) {
    d.skewDegrees = sign() * real(0.2, 0.9);
    d.keystoneX = sign() * real(0.01, 0.03);
    d.keystoneY = sign() * real(0.005, 0.02);
    d.lightDrop = real(0.10, 0.20);
    d.spotX = real(0.2, 0.8);
    d.spotY = real(0.1, 0.6);
    d.blur = whole(1, 2);
    d.noise = whole(6, 14);
    d.jpegQuality = whole(65, 85);
  } else {
    // A scan leaves the keystone and light fields at the defaults of Damage. The draws run in
    // statement order, so moving a line changes the values of those after it.
    d.skewDegrees = sign() * real(0.05, 0.9);
    d.blur = whole(0, 2);
    d.noise = whole(4, 16);
    d.jpegQuality = whole(70, 92);
  }
  return d;
}

constexpr int kRounds = 6;        // Arabic documents: 6 rounds x 6 typefaces x 4 kinds
constexpr int kFrenchRounds = 4;  // French documents: 4 rounds x 3 faces x 2 kinds
// addDoc takes its index modulo 6, the length of this list; the two must change together.
constexpr double kSizes[] = {9, 10, 11, 12, 13, 14};

std::string sizeName(double points) {
  char buf[16];
  // %g drops trailing zeros, so 9 gives "9pt" and a half size would give "9.5pt".
  std::snprintf(buf, sizeof buf, "%gpt", points);
  return buf;
}

void addDoc(std::vector<MailDocSpec>& specs, MailKind kind, const std::string& typeface, int typefaceIndex, int round,
            unsigned& seed) {
  // The kind's numeric value enters the formulas for size and weight and the choice of the half,
  // so the order of the MailKind enumerators affects the documents.
  const int k = static_cast<int>(kind);
  MailDocSpec s;
  s.kind = kind;
  s.typeface = typeface;
  // Across rounds the index moves by 4 modulo 6, so one kind in one typeface passes through three
  // sizes and then repeats. With k + typefaceIndex = 1 the indexes are 1, 5, 3, which is 10, 14
  // and 12 points.
  s.points = kSizes[(round * 4 + k + typefaceIndex) % 6];
  // 2 * k is even, so the resolution alternates with round and typeface, and the kinds within one
  // round and typeface share it.
  s.dpi = (round + 2 * k + typefaceIndex) % 2 ? 200 : 300;
  s.bold = (round + k + typefaceIndex) % 4 == 3;
  // The caller's counter moves on here, giving each document its own seed. The damage is derived
  // from that seed, and the name below is built last because it needs weight, size, damage and
  // seed.
  s.seed = seed++;
  s.damage = damageFor(s.seed);
  s.half = halfOf(kind, typefaceIndex, round, typeface);
  s.name = std::string(kindName(kind)) + "-" + typeface + "-" + (s.bold ? "B" : "R") + "-" + sizeName(s.points) + "-" +
           std::to_string(s.dpi) + (s.damage.photo ? "-photo" : "-scan") + "-s" + std::to_string(s.seed);
  specs.push_back(s);
}

}  // namespace

// Gives 6 x 6 x 4 = 144 Arabic documents, then 4 x 3 x 2 = 24 French ones, with seeds from
// firstSeed to firstSeed + 167. Seeds follow the order of the loops, so a typeface or round added
// to the Arabic part shifts the seeds of the French documents.
std::vector<MailDocSpec> mailDocSpecs(unsigned firstSeed) {
  std::vector<MailDocSpec> specs;
  unsigned seed = firstSeed;
  const MailKind arabicKinds[] = {MailKind::letter, MailKind::certificate, MailKind::notice, MailKind::form};
  for (int round = 0; round < kRounds; ++round) {
    for (std::size_t t = 0; t < mailTypefaces().size(); ++t) {
      for (MailKind kind : arabicKinds) addDoc(specs, kind, mailTypefaces()[t].name, static_cast<int>(t), round, seed);
    }
  }
  for (int round = 0; round < kFrenchRounds; ++round) {
    for (std::size_t t = 0; t < frenchTypefaces().size(); ++t) {
      for (MailKind kind : {MailKind::frenchLetter, MailKind::frenchNotice}) {
        addDoc(specs, kind, frenchTypefaces()[t].name, static_cast<int>(t), round, seed);
      }
    }
  }
  return specs;
}

namespace {

// ---- Layout -----------------------------------------------------------------------

// How a word takes part in the line's direction.
enum class Strong { right, left, neutral };

// A word ready to be placed. Its glyphs run from left to right whatever its direction, and `width`
// is the sum of their advances, so placing the word needs only its left edge.
struct Shaped {
  Token token;
  std::vector<PlacedGlyph> glyphs;
  int width = 0;
  Strong strong = Strong::neutral;
  bool arabicDigits = false;  // holds Arabic-Indic digits and no letters
  bool latinDigits = false;   // holds Latin digits and no letters
};

// The range from 0xC0 to 0x17F brings in accented French letters such as é and also œ, so a word
// made of such letters still counts as Latin.
bool latinLetter(uint32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0x17F); }

struct Faces {
  FontFace arabic;
  FontFace latin;
};

// A number word ending in a full stop or comma, in a right-to-left
// paragraph: the mark stands at the number's left, where the text's
// direction puts it.
bool trailingMarkLeft(const std::string& text, bool rightToLeft) {
  // A single byte cannot be a number with a mark. A word with Arabic letters keeps its mark in
  // place, as its letters already set the order.
  if (!rightToLeft || text.size() < 2 || holdsArabicLetter(text)) return false;
  bool arabicDigit = false;
  for (uint32_t c : codePoints(text)) arabicDigit = arabicDigit || (c >= 0x0660 && c <= 0x0669);
  if (!arabicDigit) return false;
  // The Arabic comma takes two bytes in UTF-8 where the full stop and the comma take one, so the
  // tail is cut by the mark's own length.
  const std::string tail = text.substr(text.size() - (text.ends_with("،") ? std::string("،").size() : 1));
  return tail == "." || tail == "," || tail == "،";
}

Result<Shaped> shapeToken(const Faces& faces, Token token, int em, bool rightToLeft) {
  Shaped s;
  bool latin = false, arabicDigit = false, latinDigit = false;
  for (uint32_t c : codePoints(token.text)) {
    latin = latin || latinLetter(c);
    arabicDigit = arabicDigit || (c >= 0x0660 && c <= 0x0669);
    latinDigit = latinDigit || (c >= '0' && c <= '9');
  }
  const bool arabic = holdsArabicLetter(token.text);
  // Arabic letters win over Latin ones in a mixed word. A word with neither, such as a number or a
  // dash, stays neutral and gets its direction later from its neighbours.
  s.strong = arabic ? Strong::right : latin ? Strong::left : Strong::neutral;
  s.arabicDigits = !arabic && !latin && arabicDigit;
  s.latinDigits = !arabic && !latin && latinDigit;
  if (trailingMarkLeft(token.text, rightToLeft)) {
    const std::size_t markBytes = token.text.ends_with("،") ? std::string("،").size() : 1;
    const std::string core = token.text.substr(0, token.text.size() - markBytes);
    // Mark and number are shaped separately and the mark's glyphs go first, which puts it at the
    // left since glyphs are stored left to right. The token keeps its text in logical order, with
    // the mark at the end.
    auto mark = shapeMixedWord(faces.arabic, faces.latin, token.text.substr(core.size()), em);
    auto body = shapeMixedWord(faces.arabic, faces.latin, core, em);
    if (!mark.ok()) return mark.error();
    if (!body.ok()) return body.error();
    s.glyphs = std::move(mark).value();
    for (PlacedGlyph& g : body.value()) s.glyphs.push_back(std::move(g));
  } else {
    auto glyphs = shapeMixedWord(faces.arabic, faces.latin, token.text, em);
    if (!glyphs.ok()) return glyphs.error();
    s.glyphs = std::move(glyphs).value();
  }
  s.width = advanceOf(s.glyphs);
  // Moved last, because everything above still reads token.text.
  s.token = std::move(token);
  return s;
}

// The direction each word of a line is laid out in, as the bidirectional
// algorithm resolves it for words: letters are strong; Latin digits follow
// the strong word before them; Arabic-Indic digits go right to left in a
// right-to-left paragraph and between Arabic words; other neutral words take
// the direction of the words on both sides when they agree.
std::vector<bool> resolvedRightToLeft(const std::vector<const Shaped*>& line, bool paragraphRtl) {
  const std::size_t n = line.size();
  // For each word, the direction of the nearest lettered word before it and after it, the word
  // itself excluded. At the ends of the line, the paragraph's own direction stands in.
  std::vector<Strong> before(n, Strong::neutral), after(n, Strong::neutral);
  Strong last = paragraphRtl ? Strong::right : Strong::left;
  for (std::size_t k = 0; k < n; ++k) {
    before[k] = last;
    if (line[k]->strong != Strong::neutral) last = line[k]->strong;
  }
  last = paragraphRtl ? Strong::right : Strong::left;
  // The test compares before it decrements, so the unsigned index visits n - 1 down to 0 and stops
  // without wrapping.
  for (std::size_t k = n; k-- > 0;) {
    after[k] = last;
    if (line[k]->strong != Strong::neutral) last = line[k]->strong;
  }
  std::vector<bool> rtl(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Shaped& w = *line[k];
    if (w.strong != Strong::neutral) {
      rtl[k] = w.strong == Strong::right;
    } else if (w.latinDigits) {
      // In an Arabic paragraph, the 3 of "Salle 3" has a Latin word before it and so goes left to
      // right, staying in the French run. Between two Arabic words the same 3 goes right to left.
      rtl[k] = before[k] == Strong::right && after[k] == Strong::right;
    } else if (w.arabicDigits && paragraphRtl) {
      // This makes the groups of a phone number follow each other from right to left, the first
      // group at the right.
      rtl[k] = true;
    } else {
      // Neighbours that disagree leave the paragraph's direction. Arabic-Indic digits in a French
      // paragraph also come here: a year between French words goes left to right.
      rtl[k] = before[k] == after[k] ? before[k] == Strong::right : paragraphRtl;
    }
  }
  return rtl;
}

// Left edges of the line's words, laid out from `start` (the right edge in a
// right-to-left paragraph, the left edge otherwise): runs against the
// paragraph's direction keep their own word order inside.
std::vector<int> placeLine(const std::vector<const Shaped*>& line, bool paragraphRtl, int start, int gap) {
  // Cuts the line into runs of equal direction and sets them one after another from `start`. With
  // a right-to-left paragraph, start 1000 and gap 10, a left-to-right run of widths 50 and 30
  // totals 90: its words stand at 910 and 970, and the pen moves on to 900. The result is indexed
  // in logical order, like `line`.
  const std::vector<bool> rtl = resolvedRightToLeft(line, paragraphRtl);
  std::vector<int> x(line.size());
  int pen = start;
  for (std::size_t k = 0; k < line.size();) {
    std::size_t end = k + 1;
    while (end < line.size() && rtl[end] == rtl[k]) ++end;
    int total = 0;
    for (std::size_t i = k; i < end; ++i) total += line[i]->width + (i > k ? gap : 0);
    // The run's block: from the pen, in the paragraph's direction.
    const int left = paragraphRtl ? pen - total : pen;
    int at = rtl[k] ? left + total : left;  // words of the run, in their own direction
    for (std::size_t i = k; i < end; ++i) {
      if (rtl[k]) {
        x[i] = at - line[i]->width;
        at = x[i] - gap;
      } else {
        x[i] = at;
        at += line[i]->width + gap;
      }
    }
    pen = paragraphRtl ? left - gap : left + total + gap;
    k = end;
  }
  return x;
}

int lineWidth(const std::vector<const Shaped*>& line, int gap) {
  int w = 0;
  for (std::size_t k = 0; k < line.size(); ++k) w += line[k]->width + (k ? gap : 0);
  return w;
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t space = text.find(' ', at);
    if (space == std::string_view::npos) space = text.size();
    // The test drops empty pieces, so repeated, leading or trailing spaces give no empty words.
    if (space > at) out.emplace_back(text.substr(at, space - at));
    at = space + 1;
  }
  return out;
}

// Draws a document page after page; a page is finished (damaged) when the
// next line no longer fits.
class Typesetter {
 public:
  // The page is A4 in inches times the resolution. At 200 dpi and 12 points that is 1654 by 2338
  // pixels with a margin of 160, an em of 33, a word gap of 9 and a first baseline at 193. `spec`
  // is kept by reference and must outlive the typesetter.
  Typesetter(const MailDocSpec& spec, Faces faces)
      : spec_(spec),
        faces_(std::move(faces)),
        width_(static_cast<int>(std::lround(8.27 * spec.dpi))),
        height_(static_cast<int>(std::lround(11.69 * spec.dpi))),
        margin_(static_cast<int>(std::lround(0.8 * spec.dpi))),
        em_(static_cast<int>(std::lround(spec.points * spec.dpi / 72.0))),
        gap_(em_ * 28 / 100),
        canvas_(width_, height_) {
    baseline_ = margin_ + em_;
  }

  Error paragraph(const Paragraph& p, SlotFiller& filler) {
    const std::string text = p.text;
    if (p.set == Set::row) {
      // A row's text must contain " <> " with both spaces; the 4 below is the length of that
      // separator.
      const std::size_t split = text.find(" <> ");
      std::vector<Shaped> left, right;
      if (Error e = shapeAll(text.substr(0, split), filler, false, left); !e.ok()) return e;
      if (Error e = shapeAll(text.substr(split + 4), filler, true, right); !e.ok()) return e;
      const std::vector<const Shaped*> l = pointers(left), r = pointers(right);
      // Both halves share a line when at least three ems or so remain between them. Otherwise each
      // is wrapped on lines of its own, the Arabic half first.
      if (lineWidth(l, gap_) + lineWidth(r, gap_) + 3 * em_ < width_ - 2 * margin_) {
        newLineIfFull();
        drawLine(l, false, margin_);
        drawLine(r, true, width_ - margin_);
        // Called once, after both halves are drawn, as they stand on the same baseline.
        nextLine();
      } else {
        lines(r, true, false);
        lines(l, false, false);
      }
    } else {
      const bool rtl = p.set == Set::arabic || p.set == Set::arabicTitle;
      std::vector<Shaped> words;
      if (Error e = shapeAll(text, filler, rtl, words); !e.ok()) return e;
      lines(pointers(words), rtl, p.set == Set::arabicTitle || p.set == Set::frenchTitle);
    }
    // Extra space after a paragraph, on top of the line step: 19 pixels for an em of 33.
    baseline_ += em_ * 6 / 10;
    return Error();
  }

  std::vector<MailPage> finish() {
    // The last page is closed only when it holds words, so a document does not end in a blank
    // page. The pages are moved out, which makes this the final call on a typesetter.
    if (!drawnWords_.empty()) closePage();
    return std::move(pages_);
  }

 private:
  Error shapeAll(const std::string& text, SlotFiller& filler, bool rtl, std::vector<Shaped>& out) {
    // The text is split before its slots are filled, so a slot must not contain a space. A value
    // of several words comes back from fill() as several tokens, each shaped and placed by itself.
    for (const std::string& w : splitWords(text)) {
      for (Token& t : filler.fill(w)) {
        Result<Shaped> s = shapeToken(faces_, std::move(t), em_, rtl);
        if (!s.ok()) return s.error();
        out.push_back(std::move(s).value());
      }
    }
    return Error();
  }

  static std::vector<const Shaped*> pointers(const std::vector<Shaped>& words) {
    std::vector<const Shaped*> out;
    // The pointers lead into `words`, which must neither grow nor go away while they are in use.
    for (const Shaped& s : words) out.push_back(&s);
    return out;
  }

  // Wraps `words` into lines of the text width and draws them.
  void lines(const std::vector<const Shaped*>& words, bool rtl, bool centred) {
    const int room = width_ - 2 * margin_;
    std::vector<const Shaped*> line;
    auto flush = [&] {
      if (line.empty()) return;
      newLineIfFull();
      int start = rtl ? width_ - margin_ : margin_;
      if (centred) {
        const int w = lineWidth(line, gap_);
        // `start` is the right edge for right-to-left text. On a page 1654 wide, a title of width
        // 400 starts at 1027 in Arabic and at 627 in French, and covers the same span.
        start = rtl ? (width_ + w) / 2 : (width_ - w) / 2;
      }
      drawLine(line, rtl, start);
      nextLine();
      line.clear();
    };
    for (const Shaped* w : words) {
      line.push_back(w);
      // A word is added first and taken back if the line became too wide. The size test lets a
      // single word wider than the page's text area stand alone on its line; without it, that word
      // would be put off forever.
      if (line.size() > 1 && lineWidth(line, gap_) > room) {
        line.pop_back();
        flush();
        line.push_back(w);
      }
    }
    // Draws the last, partly filled line; with no words it does nothing.
    flush();
  }

  void drawLine(const std::vector<const Shaped*>& line, bool rtl, int start) {
    const std::vector<int> x = placeLine(line, rtl, start, gap_);
    for (std::size_t k = 0; k < line.size(); ++k) {
      const Box ink = canvas_.drawPlaced(line[k]->glyphs, x[k], baseline_);
      // The box is that of the ink drawn on the clean page, which damageMailPage later moves. A
      // word that leaves no ink is not recorded.
      if (!ink.empty()) drawnWords_.push_back({line[k]->token.text, line[k]->token.kind, ink});
    }
  }

  void nextLine() { baseline_ += em_ * 17 / 10; }

  void newLineIfFull() {
    // Half an em is kept under the baseline for descenders. On a page 2338 high with a margin of
    // 160 and an em of 33, the lowest baseline is 2162.
    if (baseline_ + em_ / 2 <= height_ - margin_) return;
    closePage();
    // The new canvas comes after closePage, which moves the image out of the old one.
    canvas_ = PageCanvas(width_, height_);
    baseline_ = margin_ + em_;
  }

  void closePage() {
    MailPage page;
    page.name = spec_.name + "-p" + std::to_string(pages_.size() + 1);
    page.words = std::move(drawnWords_);
    // A moved-from vector has an unspecified content, so it is cleared before the next page's
    // words are added.
    drawnWords_.clear();
    page.image = std::move(canvas_.image());
    pages_.push_back(std::move(page));
  }

  const MailDocSpec& spec_;
  Faces faces_;
  // Members are initialised in the order declared here, not in that of the constructor's list: em_
  // must stand before gap_, and width_ and height_ before canvas_, which are computed from them.
  int width_, height_, margin_, em_, gap_;
  PageCanvas canvas_;
  int baseline_ = 0;
  std::vector<MailWord> drawnWords_;
  std::vector<MailPage> pages_;
};

}  // namespace

// Gives clean pages with boxes that fit the clean image; no damage is applied yet. The first
// error, from a missing typeface, a font file or a word that cannot be shaped, ends the document
// and no pages are returned.
Result<std::vector<MailPage>> typesetMailDocument(const MailDocSpec& spec) {
  const Typeface* face = typefaceNamed(spec.typeface);
  if (face == nullptr) return Error::fail(ErrorCode::kOther, "no typeface " + spec.typeface);
  Result<FontFace> arabic = FontFace::open(fontFile(spec.bold ? face->bold : face->regular));
  if (!arabic.ok()) return arabic.error();
  Result<FontFace> latin = FontFace::open(fontFile(spec.bold ? face->latinBold : face->latinRegular));
  if (!latin.ok()) return latin.error();
  Typesetter setter(spec, Faces{std::move(arabic).value(), std::move(latin).value()});
  SlotFiller filler(spec.seed);
  for (const Paragraph& p : textOf(spec.kind)) {
    if (Error e = setter.paragraph(p, filler); !e.ok()) return e;
  }
  return setter.finish();
}

namespace {

// Used for both the image and the boxes, so that the two are always warped with the same values.
// The skew is turned from degrees into radians.
Warp warpOf(const Damage& d) { return {d.skewDegrees * std::numbers::pi / 180.0, d.keystoneX, d.keystoneY}; }

// The order matters: the light is applied before the warp and so is distorted with the page, and
// the noise comes last, so that neither the warp nor the blur smooths it. A blur of 0 leaves the
// image sharp.
GreyImage damagedImage(GreyImage image, const Damage& d, unsigned pageSeed) {
  if (d.photo) unevenLight(image, 45, d.lightDrop, d.spotX, d.spotY);
  image = warped(image, warpOf(d));
  if (d.blur == 1) image = softBlurred(image);
  if (d.blur == 2) image = blurred(image, 1);
  addNoise(image, d.noise, pageSeed * 7919u);
  return image;
}

unsigned pageSeed(const MailDocSpec& spec, std::size_t pageIndex) {
  // Gives each page its own noise. Neighbouring documents are 131 apart, so their pages do not
  // share a seed as long as a document has no more than 131 pages.
  return spec.seed * 131u + static_cast<unsigned>(pageIndex);
}

}  // namespace

void damageMailPage(const MailDocSpec& spec, std::size_t pageIndex, MailPage& page, bool image) {
  // The boxes must be moved first, while page.image still has the clean page's size; the next step
  // moves that image away. With `image` false only the boxes change. Call it once per page, since
  // a second call would warp the boxes again.
  for (MailWord& w : page.words) w.box = warpedBox(w.box, page.image.width, page.image.height, warpOf(spec.damage));
  if (image) page.image = damagedImage(std::move(page.image), spec.damage, pageSeed(spec, pageIndex));
}

Result<GreyImage> damageProbe(const MailDocSpec& spec, std::size_t pageIndex) {
  PageCanvas probe(96, 64);
  for (int y = 20; y < 44; ++y) {
    // Draws slanted strokes: the start shifts right by one pixel per row and returns every seventh
    // row, with strokes 9 pixels apart and white left around them.
    for (int x = 10 + y % 7; x < 86; x += 9) probe.image().pixels[static_cast<std::size_t>(y) * 96 + x] = 0;
  }
  // Takes the same damage and the same noise seed as the page with this index. The JPEG step is
  // done here and not in damageMailPage, so pages from drawMailDocument have not been through it.
  return jpegRoundTrip(damagedImage(std::move(probe.image()), spec.damage, pageSeed(spec, pageIndex)),
                       spec.damage.jpegQuality);
}

Result<std::vector<MailPage>> drawMailDocument(const MailDocSpec& spec) {
  Result<std::vector<MailPage>> pages = typesetMailDocument(spec);
  if (!pages.ok()) return pages.error();
  // The index passed on is the page's position, which fixes its noise; damaging the pages in
  // another order gives the same result.
  for (std::size_t k = 0; k < pages.value().size(); ++k) damageMailPage(spec, k, pages.value()[k], true);
  return pages;
}

}  // namespace zimbrel::glyphs
