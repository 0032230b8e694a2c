// One-time codes that open the page. The window is started on an address
// carrying a code instead of the token, so that the browser's command line,
// which every local process can read, shows nothing that opens the API: the
// page trades the code for the token once, within a few seconds.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"

namespace zimbrel::web {

inline constexpr std::chrono::seconds kCodeLife{10};
// Codes not yet used; beyond this many the oldest is forgotten.
inline constexpr std::size_t kMaxCodes = 16;

class WindowCodes {
 public:
  // A new code of 32 lower-case hexadecimal digits, good for one exchange
  // until kCodeLife has passed on app.clock. Needs App::mu, which guards the
  // codes too.
  std::string issueLocked(App& app) REQUIRES(app.mu);
  // True, once, for a code issued less than kCodeLife ago; the code is then
  // spent. A wrong, spent or expired code gives false, in a time that does
  // not depend on how much of it matched. Needs App::mu.
  bool redeemLocked(App& app, std::string_view code) REQUIRES(app.mu);

 private:
  struct Code {
    std::string text;
    Clock::time_point until;
  };
  void dropExpired(Clock::time_point now);
  std::vector<Code> codes_;
};

}  // namespace zimbrel::web
