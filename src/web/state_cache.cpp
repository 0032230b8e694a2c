#include "web/state_cache.h"

#include "app/json_writer.h"

namespace zimbrel::web {
namespace {

bool sameFields(const Job& a, const Job& b) {
  return a.Status == b.Status && a.Done == b.Done && a.Pages == b.Pages && a.Kept == b.Kept && a.Chars == b.Chars &&
         a.Secs == b.Secs && a.NumChanges == b.NumChanges && a.NumReview == b.NumReview && a.Rotate == b.Rotate &&
         a.DPI == b.DPI && a.Added == b.Added && a.ID == b.ID && a.Name == b.Name && a.Kind == b.Kind &&
         a.Langs == b.Langs && a.Outputs == b.Outputs && a.OutPDF == b.OutPDF && a.OutDOCX == b.OutDOCX &&
         a.OutTXT == b.OutTXT && a.Error == b.Error;
}

}  // namespace

void StateCache::appendJob(std::string& out, const Job& job) {
  ++touched_;
  auto it = entries_.find(&job);
  // Every field is compared, so an entry left by a freed job whose address
  // was reused can never be sent for the new one.
  if (it == entries_.end() || !sameFields(it->second.fields, job)) {
    Entry e;
    e.fields = job;
    e.fields.cancel = nullptr;
    e.fields.Src.clear();
    JsonWriter w;
    writeJob(w, job, /*withSrc=*/false);
    e.json = w.take();
    it = entries_.insert_or_assign(&job, std::move(e)).first;
  }
  out += it->second.json;
}

void StateCache::trim(std::size_t jobCount) {
  if (entries_.size() <= 2 * jobCount + 64) return;
  // Rebuilt on the next polls from the jobs that are still listed.
  entries_.clear();
}

}  // namespace zimbrel::web
