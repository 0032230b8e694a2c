/*
 * Sorts the arguments into an action and a list of documents, and builds the terminal's messages
 * as strings, leaving the printing to the caller. Each message is a pattern held in three
 * languages: Texts::in picks one and fill puts the values in. The tables are constant and nothing
 * else is kept between calls, so the functions can be called in any order.
 */
#include "app/command_line.h"

#include "app/app.h"
#include "base/version.h"
#include "platform/platform.h"

namespace zimbrel {
namespace {

// One text in the three languages, chosen by `lang`.
struct Texts {
  const char* fr;
  const char* ar;
  const char* en;
  // French is what remains for any value other than ar and en, the same fallback as in langOf.
  const char* in(Lang lang) const { return lang == Lang::ar ? ar : lang == Lang::en ? en : fr; }
};

constexpr Texts kUsage{"Utilisation : %s [OPTION]... [FICHIER]...\n",
                       "الاستعمال: %s [خيار]... [ملف]...\n",
                       "Usage: %s [OPTION]... [FILE]...\n"};

constexpr Texts kHelpBody{
    "Rend cherchables des PDF et des images numérisés, entièrement sur ce PC : un PDF avec\n"
    "son texte, un document Word et un fichier texte.\n"
    "\n"
    "Sans FICHIER, ouvre la fenêtre du programme, ou celle du programme déjà lancé.\n"
    "Chaque FICHIER (PDF, PNG, JPEG, TIFF, BMP, WebP, GIF) est ajouté à sa file d'attente\n"
    "avec les réglages en cours ; un PDF est reconnu à son contenu, même sans extension.\n"
    "\n"
    "  -h, --help      affiche cette aide et quitte\n"
    "  -V, --version   affiche la version et quitte\n"
    "  --              tout ce qui suit est un nom de fichier\n"
    "\n"
    "Variables : ZEROVO_DATA (dossier qui reçoit le dossier de données), ZEROVO_PORT\n"
    "(port d'écoute), ZEROVO_NOBROWSER (aucune fenêtre n'est ouverte).\n"
    "\n"
    "Code de sortie : 0 si tout est fait ; 1 si un fichier a été refusé ou si le\n"
    "programme n'a pas pu servir ; 2 si la ligne de commande est fausse.\n",
    "يجعل ملفات PDF والصور الممسوحة قابلة للبحث، على هذا الحاسوب وحده: ملف PDF مع نصه،\n"
    "ومستند Word، وملف نصي.\n"
    "\n"
    "دون ملف، يفتح نافذة البرنامج، أو نافذة البرنامج الذي يعمل من قبل.\n"
    "يُضاف كل ملف (PDF أو PNG أو JPEG أو TIFF أو BMP أو WebP أو GIF) إلى قائمة الانتظار\n"
    "بالإعدادات الحالية؛ ويُعرف ملف PDF من محتواه ولو كان دون امتداد.\n"
    "\n"
    "  -h, --help      يعرض هذه المساعدة ثم ينتهي\n"
    "  -V, --version   يعرض الإصدار ثم ينتهي\n"
    "  --              كل ما يلي اسم ملف\n"
    "\n"
    "المتغيرات: ZEROVO_DATA (المجلد الذي يضم مجلد البيانات)، ZEROVO_PORT (منفذ الاستماع)،\n"
    "ZEROVO_NOBROWSER (لا تُفتح أي نافذة).\n"
    "\n"
    "رمز الخروج: 0 إذا تم كل شيء؛ 1 إذا رُفض ملف أو تعذّر على البرنامج أن يعمل؛\n"
    "2 إذا كان سطر الأوامر خاطئًا.\n",
    "Makes scanned PDFs and images searchable, entirely on this PC: a PDF with its\n"
    "text, a Word document and a text file.\n"
    "\n"
    "Without FILE, opens the program's window, or that of the program already running.\n"
    "Each FILE (PDF, PNG, JPEG, TIFF, BMP, WebP, GIF) is added to its queue with the\n"
    "current settings; a PDF is known by its content, even without an extension.\n"
    "\n"
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n"
    "  --              everything after this is a file name\n"
    "\n"
    "Variables: ZEROVO_DATA (folder that receives the data folder), ZEROVO_PORT\n"
    "(listening port), ZEROVO_NOBROWSER (no window is opened).\n"
    "\n"
    "Exit status: 0 when everything was done; 1 when a file was refused or the\n"
    "program could not serve; 2 when the command line is wrong.\n"};

// The values go in by position, as program, option, program, so a translation must keep that
// order.
constexpr Texts kBadOption{"%s : option inconnue « %s »\nEssayez « %s --help » pour en savoir plus.\n",
                           "%s: خيار غير معروف «%s»\nجرّب «%s --help» لمعرفة المزيد.\n",
                           "%s: unknown option '%s'\nTry '%s --help' for more information.\n"};

// Indexed by the number of a DocumentOutcome, from queued at 0 to refused at 8: the rows must
// follow the enum's order, and a new outcome needs its row at the same place. Only the last two
// rows have room for a detail.
constexpr Texts kOutcome[] = {
    {"ajouté à la file d'attente", "أُضيف إلى قائمة الانتظار", "added to the queue"},
    {"fichier introuvable", "الملف غير موجود", "file not found"},
    {"type de fichier refusé", "نوع الملف غير مقبول", "file type not accepted"},
    {"lecture impossible", "تعذّرت قراءة الملف", "cannot be read"},
    {"ce n'est pas un PDF", "ليس ملف PDF", "not a PDF"},
    {"fichier vide", "ملف فارغ", "empty file"},
    {"enregistrement impossible", "تعذّر الحفظ", "could not be saved"},
    {"envoi impossible (%s)", "تعذّر الإرسال (%s)", "could not be sent (%s)"},
    {"envoi refusé (statut %s)", "رُفض الإرسال (الحالة %s)", "refused (status %s)"},
};

// All three languages take the queued count first and the named count second. The Arabic wording
// does not vary with the count, so it is the same in both tables.
constexpr Texts kSummaryOne{"%d fichier sur %d ajouté à la file d'attente",
                            "الملفات المضافة إلى قائمة الانتظار: %d من %d",
                            "%d of %d file added to the queue"};
constexpr Texts kSummaryMany{"%d fichiers sur %d ajoutés à la file d'attente",
                             "الملفات المضافة إلى قائمة الانتظار: %d من %d",
                             "%d of %d files added to the queue"};

constexpr Texts kBusy{"une autre instance tient le dossier de données sans répondre",
                      "نسخة أخرى من البرنامج تمسك مجلد البيانات ولا تستجيب",
                      "another instance holds the data folder and does not answer"};

// `pattern` with each "%s" and "%d" replaced by the next of `values`.
std::string fill(const char* pattern, std::initializer_list<std::string> values) {
  std::string out;
  auto next = values.begin();
  for (const char* p = pattern; *p; ++p) {
    // A value is copied as it is and not scanned again, so a file name that contains "%s" stays
    // intact. Once the values run out, further placeholders are copied literally; values left over
    // are ignored. With "2" and "3", "%d of %d" becomes "2 of 3".
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && next != values.end()) {
      out += *next++;
      // Steps over the letter of the placeholder; the loop's own step then moves on to what
      // follows it.
      ++p;
    } else {
      out.push_back(*p);
    }
  }
  return out;
}

}  // namespace

// Compares the whole code, so a longer form such as "en_US" would give French.
Lang langOf(const std::string& code) {
  if (code == "ar") return Lang::ar;
  if (code == "en") return Lang::en;
  return Lang::fr;
}

Lang terminalLang() { return langOf(platform::userLanguage()); }

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine cmd;
  bool filesOnly = false;
  for (const auto& a : args) {
    // The size test comes before front(), which must not be called on an empty string. It also
    // makes "" and "-" documents. After "--", even "-h" lands here.
    if (filesOnly || a.size() < 2 || a.front() != '-') {
      cmd.documents.push_back(a);
    } else if (a == "--") {
      filesOnly = true;
    } else if (a == "--demarrage") {
      continue;
    } else {
      if (a == "--help" || a == "-h") {
        cmd.action = CommandLine::Action::help;
      } else if (a == "--version" || a == "-V") {
        cmd.action = CommandLine::Action::version;
      } else {
        cmd.action = CommandLine::Action::badOption;
        cmd.badOption = a;
      }
      // Documents read before the option are dropped, so only a run carries any: "a.pdf --help"
      // gives help with an empty list. What follows the option is not looked at, so "--help
      // --other" is still help.
      cmd.documents.clear();
      return cmd;
    }
  }
  return cmd;
}

std::string helpText(Lang lang, const std::string& program) {
  // Only the usage line goes through fill; the body is appended as it stands, so a placeholder in
  // it would be printed literally.
  return fill(kUsage.in(lang), {program}) + kHelpBody.in(lang);
}

std::string versionText() { return std::string(kTitle) + " " + kVersion + "\n"; }

std::string badOptionText(Lang lang, const std::string& program, const std::string& option) {
  return fill(kBadOption.in(lang), {program, option, program});
}

// Gives string literals, which the caller may keep and must not free. Another refusal by the
// instance is listed under "type", as a file of the wrong kind is.
const char* outcomeReason(DocumentOutcome outcome) {
  switch (outcome) {
    case DocumentOutcome::missing:
      return "missing";
    case DocumentOutcome::type:
    case DocumentOutcome::refused:
      return "type";
    case DocumentOutcome::unreadable:
      return "unreadable";
    case DocumentOutcome::notPdf:
      return "notpdf";
    case DocumentOutcome::empty:
      return "empty";
    case DocumentOutcome::storage:
      return "storage";
    case DocumentOutcome::queued:
    case DocumentOutcome::unsent:
      return "";
  }
  return "";
}

// Adds no line feed at the end, and neither do summaryText and busyText. A detail given with an
// outcome whose text has no placeholder is left out.
std::string outcomeText(Lang lang, const std::string& path, DocumentOutcome outcome, const std::string& detail) {
  return path + " : " + fill(kOutcome[static_cast<int>(outcome)].in(lang), {detail});
}

// English goes by the files named, French by the files queued. With 1 queued of 3 named, English
// says "1 of 3 files" and French "1 fichier sur 3".
std::string summaryText(Lang lang, int queued, int named) {
  // French takes the singular for 0 and 1, English for a count of 1.
  bool many = lang == Lang::en ? named != 1 : queued > 1;
  return fill((many ? kSummaryMany : kSummaryOne).in(lang), {std::to_string(queued), std::to_string(named)});
}

std::string busyText(Lang lang) { return kBusy.in(lang); }

}  // namespace zimbrel
