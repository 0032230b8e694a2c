// Where the straightening thresholds stand: Tesseract's orientation answers
// and the mean word confidence of a recognition as the page stands, on
// upright and turned pages of several kinds. A turn is applied only when a
// page reads under kReadsWell (kReadsBadly without Redresser) and the answer
// reaches kTurnConfidence; the figures show which answers those let through.
//
// Usage: bench_orientation_threshold [lang]   (default fra)
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "../../tests/e2e/documents.h"
#include "engine/commands.h"
#include "pipeline/orientation.h"
#include "pipeline/pipeline.h"
#include "pipeline/text_layer.h"
#include "pipeline_bench.h"

namespace {

using namespace zimbrel;

struct Kind {
  const char* name;
  std::vector<std::string> lines;
  int size;
};

std::vector<Kind> kinds() {
  std::vector<std::string> dense;
  for (int l = 1; l <= 12; ++l)
    dense.push_back("Ligne " + std::to_string(l) + " : le texte courant d'une page pleine.");
  return {
      {"lettre",
       {"Madame, nous avons bien reçu votre demande du 3 mars.", "Le dossier sera étudié sous huit jours.",
        "Veuillez agréer nos salutations distinguées."},
       30},
      {"capitales", {"FACTURE N 2024", "REGLEE LE 12 MARS"}, 40},
      {"titre", {"RAPPORT ANNUEL"}, 48},
      {"page pleine", dense, 24},
      {"chiffres",
       {"2024-03-12   1 245,00   17 %", "2024-04-02     318,50    5 %", "2024-05-19   2 004,10   20 %"},
       30},
      {"deux lignes", {"Cette page était tournée sur le côté.", "Elle revient droite."}, 30},
  };
}

struct Row {
  std::string kind;
  int turned = 0;  // clockwise degrees the page was turned by
  pipeline::Orientation answer;
  double confidence = 0;  // mean word confidence as the page stands
};

// The turn that makes a page turned by `turned` upright.
int uprighting(int turned) { return (360 - turned) % 360; }

}  // namespace

int main(int argc, char** argv) {
  const std::string lang = argc > 1 ? argv[1] : "fra";
  bench::Scratch dir;
  auto app = bench::benchApp(dir.path());
  std::string tesseract, tessdata;
  {
    MutexLock lock(app->mu);
    tesseract = app->setup.Tesseract;
    tessdata = app->setup.TessData;
  }
  std::vector<Row> rows;
  for (const Kind& k : kinds()) {
    for (int turned : {0, 90, 180, 270}) {
      const std::string work = dir.path() + "/p" + std::to_string(rows.size());
      docs::textImage(work + ".jpg", k.lines, 1240, 900, k.size, turned);
      Row row{k.name, turned, {}, 0};
      pipeline::CmdResult osd = pipeline::runCmd({}, tesseract, engine::osdArgs(work + ".jpg", tessdata));
      if (osd.error.ok()) row.answer = pipeline::parseOrientation(osd.output);
      pipeline::CmdResult ocr =
          pipeline::runCmd({}, tesseract, engine::ocrArgs(work + ".jpg", work, lang, tessdata, false, 150));
      if (ocr.error.ok()) row.confidence = pipeline::meanConfidence(testing::readBytes(work + ".tsv"));
      rows.push_back(row);
    }
  }
  std::printf("%-12s %6s %7s %6s %7s %s\n", "page", "turned", "answer", "conf", "reading", "verdict");
  double worstWrong = 0, leastUprightReading = 100, mostTurnedReading = 0;
  int rightKept = 0, rightAll = 0;
  for (const Row& r : rows) {
    const bool right = r.answer.angle == uprighting(r.turned);
    const bool turns = r.answer.angle != 0;
    if (r.turned == 0) {
      leastUprightReading = std::min(leastUprightReading, r.confidence);
    } else {
      mostTurnedReading = std::max(mostTurnedReading, r.confidence);
      ++rightAll;
      if (right && r.answer.confidence >= pipeline::kTurnConfidence) ++rightKept;
    }
    if (turns && !right) worstWrong = std::max(worstWrong, r.answer.confidence);
    const bool applied =
        r.confidence < pipeline::kReadsWell && turns && r.answer.confidence >= pipeline::kTurnConfidence;
    const char* verdict =
        applied ? (right ? "turned right" : "TURNED WRONG") : (r.turned == 0 ? "left upright" : "LEFT TURNED");
    std::printf("%-12s %6d %7d %6.2f %7.1f %s\n", r.kind.c_str(), r.turned, r.answer.angle, r.answer.confidence,
                r.confidence, verdict);
  }
  std::printf("highest confidence of a wrong answer: %.2f (threshold %.2f)\n", worstWrong, pipeline::kTurnConfidence);
  std::printf("right answers on turned pages at or above the threshold: %d of %d\n", rightKept, rightAll);
  std::printf(
      "lowest reading of an upright page: %.1f (reads well from %.0f); highest of a turned page: %.1f "
      "(checked without Redresser under %.0f)\n",
      leastUprightReading, pipeline::kReadsWell, mostTurnedReading, pipeline::kReadsBadly);
}
