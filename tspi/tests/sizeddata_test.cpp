// SIZEDDATA: owned copies of opaque TAPI data.
#include "sizeddata.h"

#include <gtest/gtest.h>

#include <cstring>

#include "trace_capture.h"

namespace {

// Each row starts from a filled object, 8 UTF-16 units or 16 bytes, so emptying is seen to drop
// old data. The size decides, not the pointer: size 0 empties even when data is given.
TEST(SizedDataTest, SetCopiesOrEmpties) {
  const char data[] = "user-user info";
  struct Case {
    const char* name;
    const void* pvData;
    DWORD dwSize;
    bool fHolds;
  };
  const Case cases[] = {
      {"bytes are copied", data, sizeof data, true},
      {"size 0 frees the buffer", data, 0, false},
      {"size 0 without data", nullptr, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SIZEDDATA sized(u"previous", 16);
    sized.SetPtr(c.pvData, c.dwSize);
    EXPECT_EQ(sized.GetSize(), c.dwSize);
    EXPECT_EQ(sized.GetPtr() != nullptr, c.fHolds);
    if (c.fHolds) {
      EXPECT_NE(sized.GetPtr(), c.pvData) << "the data must be copied, not referenced";
      EXPECT_EQ(std::memcmp(sized.GetPtr(), c.pvData, c.dwSize), 0);
    }
  }
}

TEST(SizedDataTest, AssignmentAndCopyAreDeep) {
  SIZEDDATA source("abc", 3);
  SIZEDDATA copy(source);
  SIZEDDATA assigned;
  assigned = source;
  // Overwriting the source exposes a shared buffer: the copies would then read "xyz" instead of
  // "abc".
  source.SetPtr("xyz", 3);
  EXPECT_EQ(std::memcmp(copy.GetPtr(), "abc", 3), 0);
  EXPECT_EQ(std::memcmp(assigned.GetPtr(), "abc", 3), 0);

  assigned = SIZEDDATA();  // an empty source empties the target
  EXPECT_EQ(assigned.GetSize(), 0u);
  EXPECT_EQ(assigned.GetPtr(), nullptr);
  assigned = assigned;
  EXPECT_EQ(assigned.GetSize(), 0u);
}

// A null pointer is accepted with size 0, but not with size 8. The capture must exist before
// SetPtr, so that the assertion is recorded instead of failing the test.
TEST(SizedDataTest, MissingDataWithASizeIsAnAssertion) {
  tsplib_testing::AssertionCapture asserts;
  SIZEDDATA sized("keep", 4);
  sized.SetPtr(nullptr, 8);
  ASSERT_EQ(asserts.Taken().size(), 1u);
  EXPECT_EQ(asserts.Taken().front(), "lpvData != NULL");
  EXPECT_EQ(sized.GetSize(), 4u) << "a refused set keeps the old data";
}

}  // namespace
