/*
 * Checks that error codes and their names map onto each other one to one, and that an Error keeps
 * what it was built with. The first test sends each code through errorCodeName and back through
 * errorCodeByName; the second looks at Error values alone.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zimbrel {
namespace {

// Every code has one name of its own that reads back as that code: the page
// and the saved list know a failure by that name only.
TEST(ErrorCodes, EachCodeHasItsOwnNameThatReadsBack) {
  std::set<std::string_view> names;
  // The walk relies on consecutive values with kNone first and kOther last; a code placed after
  // kOther would go untested.
  for (int i = static_cast<int>(ErrorCode::kNone); i <= static_cast<int>(ErrorCode::kOther); ++i) {
    const auto code = static_cast<ErrorCode>(i);
    const std::string_view name = errorCodeName(code);
    SCOPED_TRACE(std::string(name));
    if (code == ErrorCode::kNone) {
      EXPECT_EQ(name, "");
    } else {
      EXPECT_EQ(name.substr(0, 2), "E_");
    }
    EXPECT_TRUE(names.insert(name).second) << "a name given to two codes";
    EXPECT_EQ(errorCodeByName(name), code);
  }
  EXPECT_EQ(errorCodeByName("E_LATER"), std::nullopt);
  EXPECT_EQ(errorCodeByName("e_gone"), std::nullopt);
}

TEST(Error, AFailureKeepsItsCodeAndDetailAndNeverReadsAsSuccess) {
  const Error tool = Error::fail(ErrorCode::kTool, "pdftoppm : exit status 1 Syntax Error");
  EXPECT_FALSE(tool.ok());
  EXPECT_EQ(tool.code(), ErrorCode::kTool);
  EXPECT_EQ(tool.codeName(), "E_TOOL");
  EXPECT_EQ(tool.detail(), "pdftoppm : exit status 1 Syntax Error");
  EXPECT_EQ(tool.describe(), "E_TOOL pdftoppm : exit status 1 Syntax Error");
  EXPECT_EQ(Error::fail(ErrorCode::kGone).describe(), "E_GONE");

  // kNone means success, so a failure built with it is stored as kOther and still reports not ok.
  const Error none = Error::fail(ErrorCode::kNone, "what");
  EXPECT_FALSE(none.ok());
  EXPECT_EQ(none.code(), ErrorCode::kOther);

  EXPECT_TRUE(Error().ok());
  EXPECT_EQ(Error().describe(), "");
  EXPECT_NE(Error::fail(ErrorCode::kPdf, "a"), Error::fail(ErrorCode::kPdf, "b"));
}

}  // namespace
}  // namespace zimbrel
