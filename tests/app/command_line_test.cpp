// The command line's options and the words of its terminal messages.
#include <gtest/gtest.h>

#include "app/command_line.h"
#include "base/version.h"

namespace zimbrel {
namespace {

using Action = CommandLine::Action;
using Args = std::vector<std::string>;

// The first argument that is an option other than "--demarrage" decides the action, known or not:
// "--version --bogus" gives version, while "--bogus --help" gives badOption. Documents are
// expected only with Action::run, and badOption holds the argument exactly as typed.
TEST(Options, OptionsAndFilesInTheirOrder) {
  struct Case {
    Args args;
    Action action;
    Args documents;
    std::string badOption;
  };
  // The first "--" ends option reading and is dropped itself; whatever follows is a document, even
  // "--help" or a second "--". A lone "-" counts as a document too, and "--demarrage" vanishes
  // without changing the action.
  const Case cases[] = {
      {{}, Action::run, {}, ""},
      {{"a.pdf", "--demarrage", "b c.png"}, Action::run, {"a.pdf", "b c.png"}, ""},
      {{"--help"}, Action::help, {}, ""},
      {{"-h"}, Action::help, {}, ""},
      {{"--version"}, Action::version, {}, ""},
      {{"-V"}, Action::version, {}, ""},
      // Files before an option are not sent: the option ends the start.
      {{"a.pdf", "--help", "b.pdf"}, Action::help, {}, ""},
      {{"--version", "--bogus"}, Action::version, {}, ""},
      {{"--bogus", "--help"}, Action::badOption, {}, "--bogus"},
      {{"a.pdf", "-x"}, Action::badOption, {}, "-x"},
      {{"--help=yes"}, Action::badOption, {}, "--help=yes"},
      {{"--"}, Action::run, {}, ""},
      {{"--", "--help", "-x.pdf", "--"}, Action::run, {"--help", "-x.pdf", "--"}, ""},
      {{"-", "./-x.pdf"}, Action::run, {"-", "./-x.pdf"}, ""},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets show where each argument ends, so "b c.png" reads as one argument and an empty list
    // as nothing.
    for (const auto& a : c.args) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    CommandLine cmd = parseCommandLine(c.args);
    EXPECT_EQ(cmd.action, c.action);
    EXPECT_EQ(cmd.documents, c.documents);
    EXPECT_EQ(cmd.badOption, c.badOption);
  }
}

// The match is on the whole word: "eng" begins with "en" and still gives French, as does an empty
// string.
TEST(Options, TheLanguageIsArabicOrEnglishWhenNamedAndFrenchOtherwise) {
  EXPECT_EQ(langOf("ar"), Lang::ar);
  EXPECT_EQ(langOf("en"), Lang::en);
  for (const char* other : {"fr", "de", "", "eng", "c"}) EXPECT_EQ(langOf(other), Lang::fr) << other;
}

TEST(Options, EachLanguageNamesTheOptionTheProgramAndTheVersion) {
  for (Lang lang : {Lang::fr, Lang::ar, Lang::en}) {
    std::string help = helpText(lang, "mon-ocr");
    EXPECT_NE(help.find("mon-ocr"), std::string::npos) << help;
    // These words must appear untranslated in all three languages, since the user types them as
    // they are.
    for (const char* option : {"--help", "--version", "ZEROVO_NOBROWSER"}) {
      EXPECT_NE(help.find(option), std::string::npos) << option << "\n" << help;
    }
    std::string bad = badOptionText(lang, "mon-ocr", "--bogus");
    EXPECT_NE(bad.find("--bogus"), std::string::npos) << bad;
    EXPECT_NE(bad.find("mon-ocr --help"), std::string::npos) << bad;
  }
  // A reverse search from position 0 can match only at the start, so a result of 0 means the text
  // begins with this usage line.
  EXPECT_EQ(helpText(Lang::en, "x").rfind("Usage: x ", 0), 0u);
  EXPECT_EQ(helpText(Lang::fr, "x").rfind("Utilisation : x ", 0), 0u);
  EXPECT_EQ(versionText(), std::string("Zimbrel PDF OCR ") + kVersion + "\n");
}

// The noun agrees with a different number in each language. French follows the files queued, with
// 0 and 1 both singular: "1 fichier sur 3", "2 fichiers sur 3". English follows the files named:
// "1 of 1 file", but "0 of 2 files". Arabic puts both counts after a colon, so its one row needs
// no agreement.
TEST(Options, TheCountOfFilesQueuedAgreesInNumber) {
  struct Case {
    Lang lang;
    int queued;
    int named;
    const char* text;
  };
  const Case cases[] = {
      {Lang::fr, 0, 1, "0 fichier sur 1 ajouté à la file d'attente"},
      {Lang::fr, 1, 3, "1 fichier sur 3 ajouté à la file d'attente"},
      {Lang::fr, 2, 3, "2 fichiers sur 3 ajoutés à la file d'attente"},
      {Lang::en, 1, 1, "1 of 1 file added to the queue"},
      {Lang::en, 0, 2, "0 of 2 files added to the queue"},
      {Lang::ar, 2, 5, "الملفات المضافة إلى قائمة الانتظار: 2 من 5"},
  };
  for (const Case& c : cases) EXPECT_EQ(summaryText(c.lang, c.queued, c.named), c.text);
}

// The path comes first in each language, then the reason. The last argument fills the parentheses
// for unsent and refused; the other outcomes here are called without it.
TEST(Options, OutcomesSayThePathAndWhy) {
  EXPECT_EQ(outcomeText(Lang::fr, "/d/a.txt", DocumentOutcome::type), "/d/a.txt : type de fichier refusé");
  EXPECT_EQ(outcomeText(Lang::en, "/d/a.pdf", DocumentOutcome::missing), "/d/a.pdf : file not found");
  EXPECT_EQ(outcomeText(Lang::ar, "/d/a.pdf", DocumentOutcome::queued), "/d/a.pdf : أُضيف إلى قائمة الانتظار");
  EXPECT_EQ(outcomeText(Lang::fr, "/a", DocumentOutcome::unsent, "Connection"), "/a : envoi impossible (Connection)");
  // A path with a "%s" of its own is never filled in.
  EXPECT_EQ(outcomeText(Lang::en, "/%s%d", DocumentOutcome::refused, "500"), "/%s%d : refused (status 500)");
}

}  // namespace
}  // namespace zimbrel
