// The review pass with its candidate rules switchable one by one, and a note
// on what became of every word, for the benchmark that decides which rules
// the program keeps and for the tests of each rule. Not part of the
// subsystem's door: the program calls rewriteArabicDigits, which runs
// kReviewRules.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "arabic_digits/arabic_digits.h"
#include "arabic_digits/glyph_cells.h"

namespace zimbrel::arabic_digits {

struct ReviewRules {
  // The label rule also looks at the next word of the line: the word table
  // lists a right-to-left line from left to right, so a number's label often
  // comes after it.
  bool labelEitherSide = false;
  // Colons and a pair of parentheses around a word are set aside: the rest is
  // tested and re-read, and they stay around the replacement. Full stops and
  // commas are not: on the page they look like the Arabic-Indic zero.
  bool punctuationAside = false;
  // Short words of what the engine writes for Arabic-Indic digits it does not
  // know (Latin letters, mixed with Latin digits and a few stroke symbols:
  // "VIOY", "NV", "1V", "qoëv") are candidates on any line holding Arabic
  // letters, label or not.
  bool lookAlikeLetters = false;
  // The label list grown by the labels of addresses, forms and orders.
  bool moreLabels = false;
  // The matcher's closer look between "٢" and "٣" and between "٥" and "0".
  bool closerLook = false;
  // A box with ink right beside it is not read: the engine cut the word.
  bool wholeWord = false;
  // A glyph between "٥" and the Latin "0" is "٥" beside Arabic-Indic digits
  // (see ReadOptions::fiveBesideDigits).
  bool fiveBesideDigits = false;
  // Look-alike words are also candidates on a line without Arabic letters
  // when words with Arabic letters stand on the same row of the page: the
  // engine puts table cells, and often a label's number, in blocks of their
  // own. The word's line must hold nothing but numbers besides it, so that a
  // line of French beside Arabic (a bilingual form) is left alone: that
  // costs one number on the benchmark's Arabic pages and is a precaution,
  // since on its bilingual pages the matcher refused every French word
  // ("Il", "IV", "VI", "II") even without it.
  bool lookAlikeRows = false;
  // Words mixing Arabic letters with Latin letters and digits ("ع9",
  // "1101لا", "/ا10"), which the engine writes for Arabic-Indic digits, are
  // candidates. Words of Arabic letters alone found 46 and 24 more numbers on
  // the benchmark with no wrong reading but are not taken: the matcher reads
  // "ها" drawn in Noto Kufi as "٥١".
  bool mixedLookAlikes = false;
  // Look-alike words may hold "Ÿ" and "€" and be of one character.
  bool moreLookAlikeSigns = false;
  // "٢" against "٣" told by the count of teeth (ReadOptions::countTeeth).
  bool countTeeth = false;
  // A box with a digit beside it is not read (ReadOptions::digitGap).
  bool digitGap = false;
  // A reading with another count of digits than the engine's number is not
  // proposed: the matcher then read only a part of the box ("٢٠٢٤" read as
  // "٢٤", a year beside a French date), or read ink that is not a digit.
  bool sameDigitCount = false;
  // A reading with fewer digits than the engine's number (a word of digits
  // and number punctuation) is not
  // proposed: the engine saw digits the matcher did not, so the box holds
  // only a part of the number ("٢٠٢٤" read as "٢٤"). Unlike sameDigitCount,
  // a reading with more digits than the engine wrote stays: the engine
  // often drops a digit ("11" for "١١١") but never sees one the box lacks.
  bool fewerDigits = false;
  // A word cased as French writes it (frenchShapedWord) that the engine
  // read with a confidence of kConfidentLatin or more, on a line where such
  // words outnumber those with Arabic letters, is no candidate: "Il", "à",
  // "Vos" in a French sentence of a bilingual letter.
  bool confidentLatin = false;
  // A one-digit reading is taken beside a number label ("رقم ٣") or a month
  // name ("٨ مارس"), on either side in the table; a lone "١" never is.
  bool singleDigits = false;
  // "/" and "-" inside a number ("12371/81917", "AV-1Y"): words whose parts
  // between them are numbers or look-alike words are candidates, and the
  // signs are found on the page between the digits and kept in the reading.
  bool separatorsInside = false;
  // A look-alike word right beside a word of Arabic-Indic digits on its
  // line is a candidate when words with Arabic letters share its page row,
  // even on a line holding Latin words ("mars ١٤ AMV" in a French column).
  bool lookAlikeBesideDigits = false;
  // The Arabic-Indic zero is read (ReadOptions::zeroDots): years, amounts
  // and file numbers hold one more often than not ("٢٠٢٤", "١٥٠").
  bool zeroDots = false;
  // A number the engine wrote in digits that stands right beside another
  // part of a number (see WordOutcome::splitNumber) is not read either:
  // with zeros read, such a part ("٠0/0" of "٠٥٨٥٦٢١٩٥٧") reads as a number.
  bool splitDigits = false;
  // The references of Amiri, Scheherazade and DejaVu Sans are used beside
  // the Noto ones (ReadOptions::moreFaces).
  bool moreFaces = false;
  // Two digits sharing columns are read apart (ReadOptions::splitOverlaps).
  bool overlapSplit = false;
  // A glyph is accepted up to the best score calibrated on the benchmark's
  // tuning half (ReadOptions::calibratedScore).
  bool calibratedScore = false;
  // Times ("١٠:٣٠", written "٠١:60" or "9:10" by the engine): a word whose
  // parts between colons (and "/" or "-") are numbers or look-alike words is
  // a candidate on a line holding Arabic letters or beside Arabic-Indic
  // digits, and its colons must be found on the page between the digits
  // (two dots one above the other), where they stay in the reading.
  // Added to the program's rules: 43 / 42 numbers on the mail benchmark's
  // tuning half, no wrong reading there. Run with fewerDigitsInParts, which
  // keeps a time the box holds a part of ("٠:٣٠" for "١٠:٣٠").
  bool timeColons = false;
  // A colon the engine set at an end of a word it read without one inside
  // ("Vie:" for "٧:٠٠", "AY:" for "٩:٣٠"): when the word does not read with
  // it set aside, the whole word is read again with one colon to be found
  // between the digits, and that reading replaces the whole word. Added to
  // the program's rules with timeColons: 6 / 7 numbers more on the tuning
  // half, no wrong reading.
  bool colonAtEnd = false;
  // A full stop or comma ending a word ("٢٠٢٣." at the end of a sentence,
  // "؟." for "٢.") is set aside when the word holds no other: the rest is
  // tested as a word of its own, and the stop must be found on the page,
  // on the baseline at an edge of the box (ReadOptions::stop); it stays
  // after the replacement. Left out of all the wider rules: 16 / 12 numbers
  // on the tuning half, 10 / 7 held out, no wrong reading.
  bool stopAtEnd = false;
  // A one-digit number is also at home beside a counting word (countingWord:
  // "الطابق ٣", "عمارة ٥", "١ و ٢ و ٣", "الشباك: ٤"). Left out of all the
  // wider rules: 47 / 50 numbers on the tuning half, 40 / 41 held out, no
  // wrong reading.
  bool moreDigitPlaces = false;
  // Where a one-digit number is at home (singleDigits), on a line holding
  // Arabic letters, any word of one or two characters is a candidate: the
  // engine writes "؟", "ه", "+", "”" for the digit there. Left out of all
  // the wider rules: 21 / 14 numbers on the tuning half, 20 / 19 held out,
  // no wrong reading.
  bool marksInDigitPlace = false;
  // A full stop or comma on the page at an edge of the box that the engine
  // did not write is passed over (ReadOptions::stopUnwritten): read as a
  // speck, it refused the whole number. Left out of all the wider rules:
  // 25 / 34 numbers on the tuning half, 26 / 32 held out, no wrong reading.
  bool unwrittenStop = false;
  // Two words of one line that the engine cut from one number ("٠1/01"
  // "/١901", "١٩" "٨٥"), both candidates or parts of numbers and standing
  // as one number on the page (oneNumberAcross), are read as one box and
  // replaced together by the reading, without the space between them.
  // Left out of all the wider rules: 6 / 5 numbers on the tuning half, 0 /
  // 1 held out, where it joins a number to the next one ("٨٨" read as
  // "٨٨٣١"): not run.
  bool joinParts = false;
  // fewerDigits for each part of a number between its signs ("٠١:٠" read as
  // "٠:٣٠": the box held a part of the time "١٠:٣٠"): the guard the program
  // runs on whole numbers, applied where a sign parts a number into fields
  // of their own. Written after the held-out half showed that reading, so
  // its held-out figure is not blind. On the tuning half it stops no wrong
  // reading and costs 3 / 4 numbers (576 / 560 right with timeColons and
  // colonAtEnd against 579 / 564 without it), each a part where the engine
  // wrote a digit too many ("١17:10" for "١٣:١٥"). Run with the two: the
  // program's rules with the three gave 576 / 560 on the tuning half and
  // 480 / 466 held out (against 451 / 439), none wrong.
  bool fewerDigitsInParts = false;
  // Look-alike words holding the marks the engine writes for the zero's dot
  // and for short strokes (markedLookAlikeWord: "10/0/V::T", "¥+19", "-FO")
  // are candidates where look-alike words are; their full stops are no
  // decimal separators unless they stand between two digits ("ع9.5"), and
  // the signs of the word that the page does not show between the digits
  // are dropped ("/" kept first, then none). Left out of the program's
  // rules: 33 / 40 numbers fewer on the mail benchmark's
  // tuning half and 20 / 28 held out; none of its readings is wrong (on
  // the page benchmark it and groupsApart find 69 / 113 more, none wrong).
  bool zeroMarks = false;
  // A neighbour closer than the word's height is no other part of its
  // number (WordOutcome::splitNumber) when their glyphs stand apart on the
  // page, the gap between them wider than those inside them (apartAcross):
  // the groups of a telephone number ("٠٥ ٥٥ ١٢"), a number beside a word
  // of look-alikes. Left out of the program's rules: 55 / 80 numbers fewer
  // on the tuning half and 40 / 60 held out; none of its readings is wrong.
  bool groupsApart = false;
  // A word of look-alikes (with the marks of zeros where zeroMarks allows
  // them) right after a French month name on its line is a candidate, on
  // any line, and so is one opening a line after a month ending the line
  // before: the year of a French date written in Arabic-Indic digits ("le
  // 1 juillet ٢٠٢١", read "T:VI."). A word cased as French writes it ("mars
  // prochain") is not. A month name is no part of the number beside it
  // (WordOutcome::splitNumber). Left out of the program's rules: 10 / 13
  // numbers fewer on the tuning half and 4 / 5 held out, none wrong.
  bool yearAfterFrenchMonth = false;
  // stopAtEnd for a full stop or comma opening a word (".7١10" for
  // "٢٠١٧." ending a sentence, ",V" for "٧،"): the engine lists a
  // right-to-left sentence's stop, which stands left of the number, first.
  // On top of the program's rules: 10 / 7 numbers more on the tuning half
  // and 1 / 0 held out, none wrong, but 1 / 2 fewer on the page benchmark,
  // which leadingStopWhole wins back. Run with it and stopsAsZeros: 13 / 9
  // more on the tuning half (780 / 787), 1 / 0 held out (597 / 606), none
  // wrong.
  bool stopAtStart = false;
  // A candidate the matcher refused is read again in its box grown along
  // the line over the strokes its sides cut (grownNumberBox with
  // Growth::cutStrokes): the engine's box often ends a few pixels short of
  // a number's first or last glyph, and the matcher then sees a part of it
  // or ink right beside the box. Table words the grown box overlaps must be
  // the candidate's neighbours on its line and numbers, and the reading
  // replaces them all. A number right beside another part of one is not
  // grown, and the grown box must hold the whole number: no mark within
  // 60% of its height beside it (kGrownClearShare), a word's space on both
  // sides (endsAtWordGap), and no digit-sized glyph on its line within one
  // and a half heights (digitBeside, kDigitBesideShare). Added to the
  // program's rules: 798 / 810 on the mail benchmark's tuning half
  // (against 783 / 795), none wrong; held out 631 / 637 (against 611 /
  // 621), none wrong. Its held-out figure is not blind: a first form made
  // 1 / 2 wrong readings held out, the first two guards 1 / 1, and the
  // word's space 1 / 1 (801 / 813 on the tuning half); the counts were
  // seen, never the cases.
  bool cutStrokes = false;
  // The same growth also over the glyphs standing beyond a cut stroke or
  // beside the box closer than a word's space (Growth::nearGlyphs): a digit
  // or a zero's dot the engine left out of every word. With the guards of
  // cutStrokes it finds nothing more (798 / 810 on the tuning half, 631 /
  // 637 held out, none wrong), so that the narrower growth is run.
  bool grownBoxes = false;
  // A candidate refused for ink beside its box is read without the
  // matcher's digit-gap tests (ReadOptions::digitGap) when all the ink
  // within two box heights beside it lies in the boxes of its neighbours on
  // the line that the engine read as words of Arabic letters, the nearest
  // glyph on either side rises or falls out of the digits' rows
  // (lettersNearest), and the box ends at a word's space on both sides
  // (endsAtWordGap): a word's letter a space away, not a digit the box
  // left out. On the tuning half, with the first two tests left out, the
  // word-space test alone stops all 13 / 13 wrong readings (parts of
  // numbers: "٤٨" of "٠٤٨", "١٩" of "٢٠١٩") at 3 tenths and lets 1 / 2
  // through at 2. Added to the program's rules: 783 / 795 on the tuning
  // half (against 764 / 778), none wrong; held out 611 / 621 (against 595
  // / 606), none wrong. Without the word-space test it had made 1 / 1
  // wrong readings held out (807 / 818 on the tuning half), so that the
  // test was written knowing those counts, not their cases. The word-space
  // test alone, without the neighbours' boxes and the letter shape, stops
  // every wrong reading on the tuning half (830 / 840 with the program's
  // rules) but made 2 / 1 held out (655 / 664): both tests stay.
  bool lettersBeside = false;
  // A glyph no sharp reference comes near is compared with the soft
  // references too (ReadOptions::softRefs): small type at 200 dpi, blurred.
  // On top of the rules run before it: 4 / 3 numbers on the mail
  // benchmark's tuning half, 6 / 6 held out; with pairAsOne 5 / 5 more on
  // the tuning half and 6 / 6 held out. No wrong reading.
  bool softRefs = false;
  // A glyph between "٥" and the Latin "0" stands clear of the other
  // symbols as the pair does, taken as one (ReadOptions::pairAsOne), so
  // that fiveBesideDigits and the closer look get to tell it. On top of the
  // rules run before it: 38 / 40 numbers on the tuning half (568 / 555),
  // 20 / 16 held out (471 / 455); no wrong reading. The same for "٢" and
  // "٣" found 33 / 34 more on the tuning half with no wrong reading there,
  // 19 / 20 when the closer look and the count of teeth had to agree, but
  // both ways read small blurred threes drawn from the fonts (Noto Naskh at
  // 31 pixels per em) as twos: not taken.
  bool pairAsOne = false;
  // Narrow slashes are found between the digits (ReadOptions::narrowSlashes):
  // dates and file numbers of the Noto Naskh and Scheherazade pages. On top
  // of the rules run before it: 5 / 5 numbers on the tuning half (578 /
  // 565), 5 / 5 held out (482 / 466); no wrong reading.
  bool narrowSlashes = false;
  // Slashes the engine did not write are found between the digits and kept
  // in the reading (ReadOptions::unwrittenSlashes): "YANN" read as
  // "٢٢/١١٠/٨٩". On top of the rules run before it: 17 / 21 numbers on the
  // tuning half (595 / 586), 12 / 12 held out (494 / 478); no wrong reading.
  bool unwrittenSlashes = false;
  // The same for dashes (ReadOptions::unwrittenDashes). On top of the rules
  // run before it: 6 / 8 numbers on the tuning half (601 / 594), 3 / 3 held
  // out (497 / 481); no wrong reading.
  bool unwrittenDashes = false;
  // The same for colons (ReadOptions::unwrittenColons). On top of the rules
  // run before it: 19 / 21 numbers on the tuning half (620 / 615) with no
  // wrong reading, 10 / 11 held out (507 / 492) with one wrong reading
  // ("ara+fra"): not run.
  bool unwrittenColons = false;
  // Zeros' dots smaller than a sixth of the digits' height, and marks too
  // small to compare with the table's zeros, read by their place at mid
  // height (ReadOptions::smallZeros): DejaVu Sans and Noto Sans Arabic at
  // 200 dpi draw the zero 3 or 4 pixels high. On top of the rules run
  // before it: 33 / 36 numbers on the tuning half (797 / 814), 15 / 15 held
  // out (610 / 621); no wrong reading.
  bool smallZeros = false;
  // Bold or blurred zeros' dots between two glyphs reaching lower than the
  // sharp ones (ReadOptions::lowZeros). On top of the rules run before it:
  // 3 / 4 numbers on the tuning half (800 / 818), 1 / 1 held out (611 /
  // 622); no wrong reading.
  bool lowZeros = false;
  // Low marks measured against the word's glyphs rather than its box
  // (ReadOptions::lowByGlyphs). On top of the rules run before it: 5 / 6
  // numbers on the tuning half (805 / 824), 0 / 1 held out (611 / 623); no
  // wrong reading. Without the guard that a glyph fills half the box, 7 / 8
  // on the tuning half with one wrong reading (a box twice as high as the
  // end of a date the engine cut in two).
  bool lowByGlyphs = false;
  // Strokes nearest the Latin "1" read as "١" beside Arabic-Indic digits
  // (ReadOptions::oneBesideDigits). On top of the rules run before it: 3 / 3
  // numbers on the tuning half (808 / 827), 12 / 13 held out (623 / 636);
  // no wrong reading.
  bool oneBesideDigits = false;
  // A word of digits on a line of Arabic letters whose only separators are full
  // stops, each between two digits ("8.١11" for "٣٠١٦", "4.097" for
  // "٤٠٠٧"), is read: the stop is the engine's for the zero's dot, and a
  // real full stop on the baseline is a mark the matcher does not take
  // for a zero. On top of the program's rules: 3 / 0 numbers more on the
  // mail benchmark's tuning half (767 / 778), 1 / 0 held out (596 / 606),
  // and about 19 / 12 more on the page benchmark; no wrong reading (first
  // measured with words of marks too, which stay decimal numbers: without
  // them the mail benchmark's figures are the same, and the page
  // benchmark's 2 / 0 fewer).
  bool stopsAsZeros = false;
  // With stopAtStart, a word whose opening stop set aside gives no
  // reading is examined again whole, as without stopAtStart: the stop may
  // be the engine's for a zero (".FO" for "٠٣٥"). On top of the program's
  // rules with stopAtStart: none more on either half of the mail
  // benchmark, 1 / 2 more on the page benchmark, the numbers stopAtStart
  // cost there; no wrong reading.
  bool leadingStopWhole = false;
  // Words of 9 to 12 look-alikes not cased as French writes them
  // (longLookAlikeWord: "VAATYYOTY" for "٧٨٨٦٢٢٥٦٢") are candidates on a
  // line holding Arabic letters: identity numbers of nine digits. On top
  // of the program's rules: 2 / 1 numbers more on the tuning half (782 /
  // 788), 1 / 1 held out (598 / 607); no wrong reading. Not run: nine
  // look-alike capitals after a label ("IYIYIYIYI") stay a word, as the
  // label rule's bound of eight letters keeps them.
  bool longLookAlikes = false;
  // A "٢" or "٣" that only the closer look or the count of teeth told
  // apart is refused in a glyph under kMinToldHeight rows
  // (ReadOptions::toldTwoThreeTall): at that size blurred teeth run
  // together and a three passes for a two. Written after a set of the mail
  // documents drawn from other seeds (bench --fresh 1) showed three such
  // wrong readings (Noto Naskh, 9 and 10 pt at 200 dpi: "٨٣" read "٨٢",
  // "٣١" read "٢١", "٩:٣٠" read "٩:٢٠") and takes those three away. With
  // unitWords it costs 2 / 2 numbers on the tuning half (860 / 869) and
  // 1 / 1 held out (660 / 666), none wrong.
  bool smallTwoThree = false;
  // A currency or unit the engine wrote in Latin capitals ("DA", "DZD",
  // "TTC": unitWord) is the word it is, never a candidate: on the set drawn
  // from other seeds the matcher read the "DA" after an amount as "٥٨".
  // Costs nothing on the tuning half (see smallTwoThree for both).
  bool unitWords = false;
};

// The engine's confidence from which a word of Latin letters on a French
// line is taken to be a word (see ReviewRules::confidentLatin).
inline constexpr int kConfidentLatin = 90;

// The rules as first specified: numbers, and ASCII words right after a label.
inline constexpr ReviewRules kSpecifiedRules{};

// The rules the program runs.
extern const ReviewRules kReviewRules;

enum class WordOutcome {
  notCandidate,
  overCap,      // a candidate past the 80 examined on the page
  separator,    // holds a decimal or thousands separator
  badBox,       // the table's box does not read or is out of bounds
  refused,      // the matcher gave no reading (see WordNote::refusal)
  sameNumber,   // the image shows the number the engine wrote
  splitNumber,  // a wider candidate standing right beside another part of a number
  digitCount,   // the reading has another count of digits than the engine's number
  replaced,
  joined,  // replaced with the word before it as one number (ReviewRules::joinParts)
};

// One note per word of the table (level-5 lines with a non-empty word), in
// table order.
struct WordNote {
  std::string word;
  WordOutcome outcome = WordOutcome::notCandidate;
  Refusal refusal = Refusal::none;
  // For a replaced word: the part replaced (the word without the punctuation
  // set aside) and the reading put in its place.
  std::string replacedPart;
  std::string reading;
};

// rewriteArabicDigits under `rules`; fills `notes` (when given) as far as the
// table was walked.
ReviewResult reviewPage(std::string_view text, std::string_view wordTable, const GreyImage* image,
                        const ReviewRules& rules, std::vector<WordNote>* notes);

// The candidate tests of the rules, for the tests.
bool lookAlikeWord(std::string_view word, bool moreSigns = false);
// 9 to 12 characters of look-alikes not cased as French writes them
// ("VAATYYOTY", "SheYVAVET"): identity numbers of nine digits.
bool longLookAlikeWord(std::string_view word);
// 2 to 8 characters mixing Arabic letters with Latin letters, Latin or
// Arabic-Indic digits or the look-alike symbols.
bool mixedLookAlikeWord(std::string_view word);
// 2 to 12 characters of look-alikes (Latin letters and digits, Arabic-Indic
// digits, the look-alike symbols) mixed with the marks the engine writes
// for the zero's dot and short strokes (":", "-", "+", "*", ".", ";",
// parentheses, quotation marks): "10/0/V::T", "¥+19", "-FO", "VO)".
bool markedLookAlikeWord(std::string_view word);
bool numberLabel(std::string_view word, bool moreLabels);
bool hasArabicLetter(std::string_view word);
// True when `word` holds an Arabic-Indic or Extended Arabic-Indic digit.
bool hasArabicIndicDigit(std::string_view word);
// One or more letters of the Latin script, nothing else ("Il", "À", "été").
bool latinLetterWord(std::string_view word);
// Latin letters cased as French writes them: all small, or a capital and
// small ones ("Il", "dossier", "à"), a capital alone not: the engine's
// look-alikes of digits are mostly capitals ("AMV", "LL", "À").
bool frenchShapedWord(std::string_view word);
// A currency or unit written after amounts and quantities in Latin
// capitals: "DA", "DZD", "DH", "DT", "TND", "MAD", "EUR", "USD", "HT",
// "TTC".
bool unitWord(std::string_view word);
// A month name of the Arabic calendars of the Mashriq and the Maghreb
// ("مارس", "جانفي"), colons at either end aside.
bool monthName(std::string_view word);
// A month name of the French calendar ("juillet", "Février", "aout").
bool frenchMonthName(std::string_view word);
// A word a one-digit number often stands beside: a floor, a building, a
// counter, a room, an office, a count, the "و" of a list of numbers, or any
// Arabic word ending in a colon (a form's label).
bool countingWord(std::string_view word);
// The signs written inside numbers: those of dates and identity numbers,
// and with them the colon of times.
inline constexpr std::string_view kNumberSigns = "/-";
inline constexpr std::string_view kNumberSignsWithColon = "/-:";
// `word` holds one of `signs` between other characters and every part
// between them (none empty) is numberLike or lookAlikeWord(part, true).
bool separatedNumber(std::string_view word, std::string_view signs = kNumberSigns);
// The characters of `word` that are among `signs`, in order.
std::string separatorSigns(std::string_view word, std::string_view signs = kNumberSigns);
bool asciiLetterWord(std::string_view word);  // 2 to 8 ASCII letters

// A word with its punctuation set aside: `core` is word[prefix, word.size() -
// suffix). `colons` counts the colons set aside;
// `parentheses` is true when the word was wrapped in "(" and ")".
struct WordCore {
  std::size_t prefix = 0;
  std::size_t suffix = 0;
  std::string_view core;
  int colons = 0;
  bool parentheses = false;
  bool stop = false;  // a full stop or comma set aside at the end (ReviewRules::stopAtEnd)
};
WordCore setPunctuationAside(std::string_view word);

}  // namespace zimbrel::arabic_digits
