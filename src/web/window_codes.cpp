/*
 * Issues and redeems one-time codes held in a single vector in order of issue; both calls drop
 * expired codes first, under the App::mu their caller already holds.
 */
#include "web/window_codes.h"

#include <algorithm>

#include "platform/platform.h"
#include "web/http.h"

namespace zimbrel::web {

void WindowCodes::dropExpired(Clock::time_point now) {
  // The bound is inclusive: a code issued at second 5 is already gone at exactly second 15.
  std::erase_if(codes_, [now](const Code& c) { return c.until <= now; });
}

std::string WindowCodes::issueLocked(App& app) {
  Clock::time_point now = app.clock.now();
  dropExpired(now);
  if (codes_.size() >= kMaxCodes) codes_.erase(codes_.begin());
  codes_.push_back({platform::randomHex(16), now + kCodeLife});
  return codes_.back().text;
}

bool WindowCodes::redeemLocked(App& app, std::string_view code) {
  dropExpired(app.clock.now());
  // Every code is compared whole, whichever matches.
  std::size_t match = codes_.size();
  for (std::size_t i = 0; i < codes_.size(); ++i) {
    if (constantTimeEquals(code, codes_[i].text)) match = i;
  }
  if (match == codes_.size()) return false;
  codes_.erase(codes_.begin() + static_cast<std::ptrdiff_t>(match));
  return true;
}

}  // namespace zimbrel::web
