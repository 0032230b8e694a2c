// Entity tags of polled answers: equal bytes, equal tags; any change, a new
// tag; and the If-None-Match forms a browser or a script may send.
#include <gtest/gtest.h>

#include <string>

#include "web/http.h"

namespace zimbrel::web {
namespace {

TEST(EntityTag, FollowsTheBytesOnly) {
  const std::string doc = R"({"jobs":[{"id":"a1","status":"encours","done":3}]})";
  EXPECT_EQ(entityTag(doc), entityTag(std::string(doc)));
  const std::string tag = entityTag(doc);
  ASSERT_GE(tag.size(), 3u);
  EXPECT_EQ(tag.front(), '"');
  EXPECT_EQ(tag.back(), '"');
  // one digit of one job, or one byte more, is another document
  EXPECT_NE(entityTag(R"({"jobs":[{"id":"a1","status":"encours","done":4}]})"), tag);
  EXPECT_NE(entityTag(doc + " "), tag);
  EXPECT_NE(entityTag(""), entityTag(" "));
}

TEST(EntityTag, ListedInTheFormsOfIfNoneMatch) {
  const std::string tag = entityTag("{}");
  struct Case {
    std::string header;
    bool listed;
  };
  const Case cases[] = {
      {tag, true},
      {"W/" + tag, true},
      {"\"other\", " + tag, true},
      {"\"other\",\t" + tag + " ", true},
      {"*", true},
      {"", false},
      {"\"other\"", false},
      {tag.substr(1, tag.size() - 2), false},  // unquoted
      {tag + "x", false},
      {",,", false},
  };
  for (const Case& c : cases) EXPECT_EQ(tagListed(c.header, tag), c.listed) << c.header;
}

}  // namespace
}  // namespace zimbrel::web
