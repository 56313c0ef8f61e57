// PathsEqual decides whether a repair moved the provider: a wrong "equal" leaves TAPI on the old
// file, a wrong "unequal" asks for a needless reboot.
#include <gtest/gtest.h>

#include "paths_equal.h"

namespace {

TEST(PathsEqual, ComparesSegmentBySegment) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool equal;
  };
  const Case cases[] = {
      {u"C:\\zor\\brenmoor.zor", u"C:\\zor\\brenmoor.zor", true},
      {u"c:\\program files\\x\\BRENMOOR.ZOR", u"C:\\Program Files\\\\X\\brenmoor.zor", true},  // case, doubled
      {u"C:\\ZOR\\\\brenmoor.zor", u"c:\\zor\\brenmoor.zor", true},
      {u"C:\\zor\\", u"C:\\zor", true},  // trailing backslashes end both alike
      {u"C:\\zor2\\brenmoor.zor", u"C:\\zor\\brenmoor.zor", false},  // segment lengths differ
      {u"C:\\zor\\brenmoor.zor", u"C:\\zox\\brenmoor.zor", false},
      {u"C:\\zor", u"C:\\zor\\brenmoor.zor", false},  // one a prefix of the other
      {u"C:\\zor\\brenmoor.zor", u"C:\\zor", false},
      {u"C:\\zo", u"C:\\zor", false},                  // prefix inside a segment
      {u"C:\\zor\\brenmoor", u"C:\\zor\\brenmoor.zor", false},
      {u"", u"", true},
      {u"", u"C:", false},
      {u"\\\\server\\share\\x", u"\\server\\share\\x", true},  // a leading run counts once too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(PathsEqual(c.a, c.b), c.equal);
    EXPECT_EQ(PathsEqual(c.b, c.a), c.equal);
  }
}

}  // namespace
