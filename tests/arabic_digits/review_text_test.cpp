#include <gtest/gtest.h>

#include "arabic_digits/arabic_digits.h"

namespace zimbrel::arabic_digits {
namespace {

TEST(NumberLike, DigitsOfAnyScriptWithNumberPunctuation) {
  const struct {
    const char* word;
    bool expected;
  } cases[] = {
      {"", false},
      {"123", true},
      {"١٢٣", true},
      {"۱۲۳", true},  // Extended Arabic-Indic
      {"१२३", true},  // Devanagari digits are Nd too
      {"12.5", true},
      {"1,000", true},
      {"12/05/2024", true},
      {"٣٫٥", true},
      {"٤٬٥٠٠", true},
      {"\"12\"", true},
      {"'12'", true},
      {".,/", false},  // punctuation without a digit
      {"12a", false},
      {"١٢ب", false},
      {"12-5", false},
      {"12 5", false},
      {"١٢\xE2\x80\x8F", false},  // a format character is not allowed
      {"1\xFF", false},           // nor a malformed byte
      {"²", false},               // superscript two is No, not Nd
  };
  for (const auto& c : cases) EXPECT_EQ(numberLike(c.word), c.expected) << c.word;
}

TEST(HoldsArabicScript, ArabicLettersOrArabicDigits) {
  const struct {
    const char* text;
    bool expected;
  } cases[] = {
      {"", false},
      {"Facture du 12/05/2024 : 1 250,00 €\n\f", false},
      {"Résumé à l'école", false},
      {"، ؟ ـ", false},         // Arabic comma, question mark and tatweel: no letter
      {"\u064E\u0650", false},  // vowel marks alone
      {"\u200F\u200E", false},  // direction marks
      {"Мир שלום", false},      // Cyrillic and Hebrew letters
      {"\xFF\xD8", false},      // malformed bytes
      {"المبلغ", true},
      {"Total ١٢٤", true},  // Arabic-Indic digits
      {"۱۲", true},         // Extended Arabic-Indic digits
      {"\uFEF7", true},     // a presentation form of lam-alef
  };
  for (const auto& c : cases) EXPECT_EQ(holdsArabicScript(c.text), c.expected) << c.text;
}

TEST(ConfusedAfterLabel, LabelThenShortLatinWord) {
  const struct {
    const char* previous;
    const char* word;
    bool expected;
  } cases[] = {
      {"المبلغ", "IY", true},
      {"المبلغ:", "IY", true},
      {"::المبلغ::", "IY", true},
      {"المبلغ：", "IY", true},  // fullwidth colon
      {"：المبلغ:", "abcdefgh", true},
      {"الإجمالي", "Vo", true},
      {"الاجمالي", "Vo", true},
      {"رقم", "YV", true},
      {"رقمه", "YV", true},
      {"الفاتورة", "YV", true},
      {"فاتورة", "YV", true},
      {"والمبلغ", "YV", true},
      {"مبلغ", "YV", true},
      {"الثمن", "YV", true},
      {"السعر", "YV", true},
      {"المجموع", "YV", true},
      {"المبلغ", "abcdefghi", false},  // nine letters
      {"المبلغ", "I", false},          // one letter
      {"المبلغ", "I2", false},         // a digit
      {"المبلغ", "Vé", false},         // an accented letter
      {"المبلغ", "", false},
      {"مبلغه", "IY", false},    // not a label
      {"المبلغ.", "IY", false},  // only colons are trimmed
      {":", "IY", false},        // nothing left of the label
      {"", "IY", false},
      {"رقم|رقمه", "IY", false},  // two labels run together are not one
      {"|", "IY", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(confusedAfterLabel(c.previous, c.word), c.expected) << c.previous << " " << c.word;
  }
}

TEST(NormalNumber, ArabicIndicAndExtendedDigitsBecomeAscii) {
  EXPECT_EQ(normalNumber("٠١٢٣٤٥٦٧٨٩"), "0123456789");
  EXPECT_EQ(normalNumber("۰۱۲۳۴۵۶۷۸۹"), "0123456789");
  EXPECT_EQ(normalNumber("رقم ١٢/٣ and 45"), "رقم 12/3 and 45");
  EXPECT_EQ(normalNumber("१२"), "१२");  // other scripts are left alone
  EXPECT_EQ(normalNumber("\xFF٣"),
            "\xFF"
            "3");
}

TEST(PlainNumbers, FormatCharactersAreDropped) {
  const char* formats[] = {"\xE2\x80\x8E", "\xE2\x80\x8F", "\xD8\x9C",     "\xE2\x80\xAA",
                           "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA9", "\xE2\x80\x8B",
                           "\xE2\x80\x8D", "\xC2\xAD",     "\xEF\xBB\xBF"};
  for (const char* f : formats) {
    EXPECT_EQ(plainNumbers(std::string("١") + f + "٢" + f), "١٢") << f;
  }
  // No-break space and ordinary white space are not format characters.
  EXPECT_EQ(plainNumbers("a\xC2\xA0 b\n"), "a\xC2\xA0 b\n");
  EXPECT_EQ(plainNumbers("\xFF\xE2\x80\x8F\xFE"), "\xFF\xFE");
}

}  // namespace
}  // namespace zimbrel::arabic_digits
