// The window's one-time codes on a clock the test moves by hand.
#include "web/window_codes.h"

#include <gtest/gtest.h>

#include "common/scratch.h"
#include "common/test_clock.h"

namespace zimbrel::web {
namespace {

using namespace std::chrono_literals;

// Drives the one-time codes through issue and redeem against a single App whose time comes from
// the test clock. Both helpers hold app_.mu around the call, as the Locked methods expect.
class Codes : public ::testing::Test {
 protected:
  std::string issue() {
    MutexLock lock(app_.mu);
    return codes_.issueLocked(app_);
  }
  bool redeem(const std::string& code) {
    MutexLock lock(app_.mu);
    return codes_.redeemLocked(app_, code);
  }

  testing::ScratchDir root_;
  testing::TestClock clock_;
  // Built from root_ and clock_, so it must stay declared after them.
  App app_{root_.path(), std::string(32, '7'), clock_};
  WindowCodes codes_;
};

TEST_F(Codes, ACodeIsGoodOnceWithinItsLife) {
  std::string a = issue();
  std::string b = issue();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  // One millisecond short of the limit, both codes still pass, in either order.
  clock_.advance(kCodeLife - 1ms);
  EXPECT_TRUE(redeem(b));
  EXPECT_FALSE(redeem(b));
  EXPECT_TRUE(redeem(a));
}

TEST_F(Codes, ExpiredWrongAndEmptyCodesAreRefused) {
  std::string a = issue();
  EXPECT_FALSE(redeem(""));
  EXPECT_FALSE(redeem(a.substr(0, 31)));
  EXPECT_FALSE(redeem(a + "0"));
  EXPECT_FALSE(redeem(std::string(32, '7')));  // the token is no code
  // At exactly kCodeLife the code is already refused: the limit itself is outside its life.
  clock_.advance(kCodeLife);
  EXPECT_FALSE(redeem(a));
}

TEST_F(Codes, OnlyTheNewestCodesAreKept) {
  std::string oldest = issue();
  std::vector<std::string> newer;
  // With the first, kMaxCodes + 1 codes are issued. The clock stands still, so the oldest is
  // refused for the count, not its age.
  for (std::size_t i = 0; i < kMaxCodes; ++i) newer.push_back(issue());
  EXPECT_FALSE(redeem(oldest));
  for (const auto& c : newer) EXPECT_TRUE(redeem(c));
}

}  // namespace
}  // namespace zimbrel::web
