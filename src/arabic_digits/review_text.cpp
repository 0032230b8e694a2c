// The character tests of the review pass: which words look like numbers, the
// label rule, and the digit and format-character rewrites.
#include <algorithm>
#include <string>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "arabic_digits/arabic_digits.h"
#include "arabic_digits/review_rules.h"
#include "arabic_digits/text_walk.h"

namespace zimbrel::arabic_digits {
namespace {

// Words after which the OCR engine tends to read a number as Latin letters.
constexpr std::string_view kNumberLabels[] = {
    "رقم",  "رقمه",  "الفاتورة", "فاتورة",  "المبلغ",   "والمبلغ",
    "مبلغ", "الثمن", "السعر",    "المجموع", "الإجمالي", "الاجمالي",
};

// Labels the sample invoices, forms and letters put beside their numbers
// that the list above lacks: order, postal code, telephone, account, card,
// age, quantity, page. Measured and not kept by the program: the look-alike
// rule finds every number these labels add (see review_rules.h).
constexpr std::string_view kMoreLabels[] = {
    "الطلب",  "البريدي", "الهاتف", "المحمول", "الحساب", "الوطنية", "البطاقة", "العمر", "الكمية",  "القطع",
    "الفرعي", "الرمز",   "بالرقم", "الصفحة",  "الملف",  "طلبكم",   "شقة",     "عمارة", "الصندوق",
};

// What the engine writes for Arabic-Indic digits it does not know, as the
// sample pages show it: Latin letters of all kinds ("VIOY", "AYE", "qoëv",
// "£olt", "Ww"), mixed with Latin digits ("1V", "£8V9", "100AV") and with a
// few strokes read as symbols ("\o", "A\", "|"). Such a word of two to ten
// characters is a candidate; an address ("@"), a domain or a decimal number
// ("." ",") is not.
constexpr std::size_t kMinLookAlike = 2;       // two digits, as the matcher needs
constexpr std::size_t kMaxLookAlike = 8;       // as the label rule; 9 and 10 found none more
constexpr std::size_t kMaxLongLookAlike = 12;  // an identity number of nine digits and a few more
// A date or an identity number with its signs: "١٥/٠٥/٢٠٠٢" is ten characters.
constexpr std::size_t kMaxMarkedLookAlike = 12;
constexpr std::string_view kLookAlikeSymbols = "\\|/!#\"'";
// Two more signs the engine writes for Arabic-Indic digits ("VŸ", "AOAŸ",
// "0€", "€1") and words of one character ("M", "A", "\\" for two digits
// or more): the matcher still wants two glyphs or more in the box.
constexpr int32_t kYDiaeresis = 0x0178;
constexpr int32_t kEuro = 0x20AC;
// The Arabic letters (and question mark) the engine mixes into such words:
// "ع9", "1101لا", "/ا10", "؟9", "١لا". A word mixing them with Latin letters
// or digits is no word of either language. Words of Arabic letters alone
// are not taken: "ها" drawn in Noto Kufi reads as "٥١".
constexpr std::string_view kArabicLookAlikes = "ابتثجحخدذرزسشصضطظعغفقكلمنهويةىءأإآؤئ؟";

bool lookAlikeSymbol(int32_t c) {
  return c == 0xA3 || (c > 0 && c < 0x80 && kLookAlikeSymbols.find(static_cast<char>(c)) != std::string_view::npos);
}

bool latinLetter(int32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c <= 0xFF && c != 0xD7 && c != 0xF7);
}

// Colons set aside around a word (ASCII and fullwidth).
constexpr std::string_view kWideColon = "\xEF\xBC\x9A";  // U+FF1A

bool numberPunctuation(int32_t c) {
  return c == '.' || c == ',' || c == '/' || c == 0x066B || c == 0x066C || c == '"' || c == '\'';
}

bool asciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// `word` without ASCII or fullwidth colons (U+FF1A) at either end.
std::string_view trimColons(std::string_view word) {
  constexpr std::string_view kColons[] = {":", kWideColon};
  for (bool trimmed = true; trimmed;) {
    trimmed = false;
    for (std::string_view colon : kColons) {
      if (word.starts_with(colon)) {
        word.remove_prefix(colon.size());
        trimmed = true;
      }
      if (word.ends_with(colon)) {
        word.remove_suffix(colon.size());
        trimmed = true;
      }
    }
  }
  return word;
}

}  // namespace

bool isFormatChar(int32_t c) { return c >= 0 && u_charType(c) == U_FORMAT_CHAR; }
bool isDecimalDigit(int32_t c) { return c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER; }

bool holdsArabicScript(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    CodePoint cp = codePointAt(text, at);
    at += cp.size;
    if (cp.value < 0 || !(u_isalpha(cp.value) || isDecimalDigit(cp.value))) continue;
    UErrorCode err = U_ZERO_ERROR;
    if (uscript_getScript(cp.value, &err) == USCRIPT_ARABIC && U_SUCCESS(err)) return true;
  }
  return false;
}

bool numberLike(std::string_view word) {
  bool digit = false;
  for (std::size_t at = 0; at < word.size();) {
    CodePoint cp = codePointAt(word, at);
    at += cp.size;
    if (isDecimalDigit(cp.value)) {
      digit = true;
    } else if (!numberPunctuation(cp.value)) {
      return false;
    }
  }
  return digit;
}

// The count of characters of `word` when all are look-alikes and one at
// least is no Latin digit; 0 otherwise.
std::size_t lookAlikeChars(std::string_view word, bool moreSigns) {
  std::size_t chars = 0;
  bool notDigit = false;
  for (std::size_t at = 0; at < word.size();) {
    CodePoint cp = codePointAt(word, at);
    at += cp.size;
    ++chars;
    const bool digit = cp.value >= '0' && cp.value <= '9';
    const bool more = moreSigns && (cp.value == kYDiaeresis || cp.value == kEuro);
    if (!digit && !more && !lookAlikeSymbol(cp.value) && !latinLetter(cp.value)) return 0;
    notDigit = notDigit || !digit;
  }
  return notDigit ? chars : 0;
}

bool lookAlikeWord(std::string_view word, bool moreSigns) {
  const std::size_t chars = lookAlikeChars(word, moreSigns);
  return chars >= (moreSigns ? 1 : kMinLookAlike) && chars <= kMaxLookAlike;
}

bool longLookAlikeWord(std::string_view word) {
  const std::size_t chars = lookAlikeChars(word, true);
  return chars > kMaxLookAlike && chars <= kMaxLongLookAlike && !frenchShapedWord(word);
}

// The marks the engine writes for the Arabic-Indic zero's dot and for short
// strokes ("10/0/V::T" for "١٥/٠٥/٢٠٠٢", "¥+19" for "٢٠١٩", "-FO" for
// "٠٣٥", "VO)" for "٧٥١"), and two more signs it writes for digits.
constexpr std::string_view kStrokeMarks = ":-+*.;()";
constexpr int32_t kQuoteMarks[] = {0xAB, 0xBB, 0x201C, 0x201D, 0xA5, 0xA2};

bool strokeMark(int32_t c) {
  if (c > 0 && c < 0x80) return kStrokeMarks.find(static_cast<char>(c)) != std::string_view::npos;
  return std::find(std::begin(kQuoteMarks), std::end(kQuoteMarks), c) != std::end(kQuoteMarks);
}

bool markedLookAlikeWord(std::string_view word) {
  std::size_t chars = 0;
  bool mark = false;
  bool glyph = false;
  for (std::size_t at = 0; at < word.size();) {
    CodePoint cp = codePointAt(word, at);
    at += cp.size;
    ++chars;
    const bool digit = (cp.value >= '0' && cp.value <= '9') || (cp.value >= 0x0660 && cp.value <= 0x0669);
    const bool sign = cp.value == kYDiaeresis || cp.value == kEuro || lookAlikeSymbol(cp.value);
    if (strokeMark(cp.value)) {
      mark = true;
    } else if (digit || sign || latinLetter(cp.value)) {
      glyph = true;
    } else {
      return false;
    }
  }
  return mark && glyph && chars >= kMinLookAlike && chars <= kMaxMarkedLookAlike;
}

bool mixedLookAlikeWord(std::string_view word) {
  std::size_t chars = 0;
  bool arabic = false;
  bool other = false;
  for (std::size_t at = 0; at < word.size();) {
    CodePoint cp = codePointAt(word, at);
    const std::string_view c = word.substr(at, cp.size);
    at += cp.size;
    ++chars;
    const bool letter = cp.value >= 0x0600 && cp.value <= 0x06FF && kArabicLookAlikes.find(c) != std::string_view::npos;
    const bool digit = (cp.value >= '0' && cp.value <= '9') || (cp.value >= 0x0660 && cp.value <= 0x0669);
    if (!letter && !digit && !lookAlikeSymbol(cp.value) && !latinLetter(cp.value)) return false;
    arabic = arabic || letter;
    other = other || !letter;
  }
  return arabic && other && chars <= kMaxLookAlike;
}

// The months of the Gregorian year as the Mashriq and the Maghreb name
// them, with the usual spellings with and without hamza.
constexpr std::string_view kMonthNames[] = {
    "يناير",  "فبراير", "مارس",   "أبريل",  "ابريل",  "إبريل",  "مايو",  "يونيو", "يوليو", "أغسطس",
    "سبتمبر", "أكتوبر", "اكتوبر", "نوفمبر", "ديسمبر", "جانفي",  "فيفري", "أفريل", "افريل", "ماي",
    "جوان",   "جويلية", "أوت",    "اوت",    "غشت",    "يوليوز", "شتنبر", "دجنبر", "نونبر", "ماى",
};

// The months of the French calendar, with and without their accents, as a
// date of a French sentence names them ("le 1 juillet ٢٠٢١").
constexpr std::string_view kFrenchMonths[] = {
    "janvier", "février", "fevrier",   "mars",    "avril",    "mai",      "juin",     "juillet",
    "août",    "aout",    "septembre", "octobre", "novembre", "décembre", "decembre",
};

bool frenchMonthName(std::string_view word) {
  std::string name(word);
  if (!name.empty() && name[0] >= 'A' && name[0] <= 'Z') name[0] = static_cast<char>(name[0] - 'A' + 'a');
  return std::find(std::begin(kFrenchMonths), std::end(kFrenchMonths), name) != std::end(kFrenchMonths);
}

bool monthName(std::string_view word) {
  std::string_view name = trimColons(word);
  return std::find(std::begin(kMonthNames), std::end(kMonthNames), name) != std::end(kMonthNames);
}

constexpr std::string_view kCountingWords[] = {
    "الطابق", "طابق",   "عمارة", "العمارة", "الشقة", "شقة", "القاعة",
    "قاعة",   "الشباك", "شباك",  "المكتب",  "مكتب",  "عدد", "و",
};

bool countingWord(std::string_view word) {
  const std::string_view name = trimColons(word);
  if (name.empty()) return false;
  if (std::find(std::begin(kCountingWords), std::end(kCountingWords), name) != std::end(kCountingWords)) return true;
  return name.size() < word.size() && word.ends_with(":") && hasArabicLetter(name);
}

bool hasArabicIndicDigit(std::string_view word) {
  for (std::size_t at = 0; at < word.size();) {
    CodePoint cp = codePointAt(word, at);
    at += cp.size;
    if ((cp.value >= 0x0660 && cp.value <= 0x0669) || (cp.value >= 0x06F0 && cp.value <= 0x06F9)) return true;
  }
  return false;
}

bool latinLetterWord(std::string_view word) {
  if (word.empty()) return false;
  for (std::size_t at = 0; at < word.size();) {
    CodePoint cp = codePointAt(word, at);
    at += cp.size;
    UErrorCode err = U_ZERO_ERROR;
    if (cp.value < 0 || !u_isalpha(cp.value) || uscript_getScript(cp.value, &err) != USCRIPT_LATIN) return false;
  }
  return true;
}

bool unitWord(std::string_view word) {
  static constexpr std::string_view kUnits[] = {"DA", "DZD", "DH", "DT", "TND", "MAD", "EUR", "USD", "HT", "TTC"};
  return std::find(std::begin(kUnits), std::end(kUnits), word) != std::end(kUnits);
}

bool frenchShapedWord(std::string_view word) {
  if (!latinLetterWord(word)) return false;
  std::size_t chars = 0;
  bool laterCapital = false;
  bool firstCapital = false;
  for (std::size_t at = 0; at < word.size();) {
    CodePoint cp = codePointAt(word, at);
    at += cp.size;
    const bool capital = u_isupper(cp.value);
    if (chars == 0) firstCapital = capital;
    if (chars > 0 && capital) laterCapital = true;
    ++chars;
  }
  return !laterCapital && !(firstCapital && chars == 1);
}

bool separatedNumber(std::string_view word, std::string_view signs) {
  std::size_t parts = 0;
  for (std::size_t start = 0;;) {
    const std::size_t end = word.find_first_of(signs, start);
    const std::string_view part = word.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty() || !(numberLike(part) || lookAlikeWord(part, true))) return false;
    ++parts;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts > 1;
}

std::string separatorSigns(std::string_view word, std::string_view signs) {
  std::string found;
  for (char c : word) {
    if (signs.find(c) != std::string_view::npos) found += c;
  }
  return found;
}

bool numberLabel(std::string_view word, bool moreLabels) {
  std::string_view label = trimColons(word);
  if (label.empty()) return false;
  if (std::find(std::begin(kNumberLabels), std::end(kNumberLabels), label) != std::end(kNumberLabels)) return true;
  return moreLabels && std::find(std::begin(kMoreLabels), std::end(kMoreLabels), label) != std::end(kMoreLabels);
}

bool hasArabicLetter(std::string_view word) {
  for (std::size_t at = 0; at < word.size();) {
    CodePoint cp = codePointAt(word, at);
    at += cp.size;
    UErrorCode err = U_ZERO_ERROR;
    if (cp.value >= 0 && u_isalpha(cp.value) && uscript_getScript(cp.value, &err) == USCRIPT_ARABIC) return true;
  }
  return false;
}

WordCore setPunctuationAside(std::string_view word) {
  WordCore c;
  std::string_view core = word;
  if (core.size() >= 2 && core.front() == '(' && core.back() == ')') {
    c.parentheses = true;
    core = core.substr(1, core.size() - 2);
  }
  for (bool more = true; more && !core.empty();) {
    more = false;
    for (std::string_view colon : {std::string_view(":"), kWideColon}) {
      if (core.starts_with(colon)) {
        core.remove_prefix(colon.size());
        ++c.colons;
        more = true;
      }
      if (core.ends_with(colon)) {
        core.remove_suffix(colon.size());
        ++c.colons;
        more = true;
      }
    }
  }
  c.core = core;
  c.prefix = static_cast<std::size_t>(core.data() - word.data());
  c.suffix = word.size() - c.prefix - core.size();
  return c;
}

bool asciiLetterWord(std::string_view word) {
  return word.size() >= 2 && word.size() <= 8 && std::all_of(word.begin(), word.end(), asciiLetter);
}

bool confusedAfterLabel(std::string_view previous, std::string_view word) {
  return numberLabel(previous, false) && asciiLetterWord(word);
}

std::string normalNumber(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    CodePoint cp = codePointAt(text, at);
    if (cp.value >= 0x0660 && cp.value <= 0x0669) {
      out += static_cast<char>('0' + (cp.value - 0x0660));
    } else if (cp.value >= 0x06F0 && cp.value <= 0x06F9) {
      out += static_cast<char>('0' + (cp.value - 0x06F0));
    } else {
      out.append(text.substr(at, cp.size));
    }
    at += cp.size;
  }
  return out;
}

std::string plainNumbers(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    CodePoint cp = codePointAt(text, at);
    if (!isFormatChar(cp.value)) out.append(text.substr(at, cp.size));
    at += cp.size;
  }
  return out;
}

}  // namespace zimbrel::arabic_digits
