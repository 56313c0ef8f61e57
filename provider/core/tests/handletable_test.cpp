// The device's handle table: PBX handles to lines and calls by type, names and numbers to
// lines; inconsistent requests warned of and refused; everything emptied at once.
#include "handletable.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "objlock.h"
#include "platform/diag.h"
#include "platform/format.h"
#include "tracelog.h"

namespace {

// The tests enter plain base objects as lines and calls in a table owned by a device object, then
// look them up, remove them and clear the table. Results are checked twice: by what the table
// returns, and by the trace text it leaves in the captured debug output, which the fixture empties
// before each test. The maps for names and numbers share one parameterized test through member
// pointers. The last test runs the same operations from several threads at once, where only the
// identity of a found object can be relied on.
class Thing : public CTSPIBaseObject {
 public:
  explicit Thing(LONG lClassId) : CTSPIBaseObject(lClassId) {}
  ~Thing() override = default;
};

// This is a substring search over everything captured since the last ClearDebugOutput, so a test
// that checks one step by itself must clear the output first.
bool TraceHas(std::u16string_view text) {
  for (const std::u16string& entry : platform::DebugOutputEntries())
    if (entry.find(text) != std::u16string::npos) return true;
  return false;
}

class HandleTableTest : public ::testing::Test {
 protected:
  HandleTableTest() {
    TraceLogger::ResetForTests();
    platform::ClearDebugOutput();
  }

  // The table takes the owner's address and stores pointers to the other objects. Being declared
  // last, it is destroyed first, while they all still exist.
  Thing owner_{OBJCLASS_DEVICE};
  Thing line_{OBJCLASS_CONNECTION};
  Thing otherLine_{OBJCLASS_CONNECTION};
  Thing call_{OBJCLASS_CALL};
  CThingTable table_{&owner_};
};

TEST_F(HandleTableTest, FindsEachHandleByItsTypeOrAnyType) {
  ASSERT_TRUE(table_.AddThing(7, &line_, kThingLine));
  ASSERT_TRUE(table_.AddThing(8, &call_, kThingCall));
  struct Case {
    DWORD handle, expected;
    CTSPIBaseObject* object;
    DWORD type;
  };
  // The fields are handle, requested type, expected object and expected type. A hit reports the
  // stored type even when any type was asked for; a miss reports kThingAny even when a line was
  // asked for, as for handle 9.
  const Case cases[] = {
      {7, kThingLine, &line_, kThingLine}, {7, kThingAny, &line_, kThingLine}, {8, kThingCall, &call_, kThingCall},
      {8, kThingAny, &call_, kThingCall},  {9, kThingAny, nullptr, kThingAny},  {9, kThingLine, nullptr, kThingAny},
  };
  for (const Case& c : cases) {
    const ThingEntry entry = table_.FindThing(c.handle, c.expected);
    EXPECT_EQ(entry.pObject, c.object) << c.handle << "/" << c.expected;
    EXPECT_EQ(entry.dwType, c.type) << c.handle << "/" << c.expected;
    // The look-up of a holder of the lock finds the same.
    CObjectLockGuard lock(&owner_);
    // The guard locks the owner given to the table's constructor. It is taken after FindThing has
    // returned and released at the end of each round, before the next FindThing.
    const ThingEntry held = table_.FindThingHeld(c.handle, c.expected);
    EXPECT_EQ(held.pObject, c.object) << c.handle << "/" << c.expected;
    EXPECT_EQ(held.dwType, c.type) << c.handle << "/" << c.expected;
  }
  // A handle that is simply missing is no inconsistency.
  EXPECT_FALSE(TraceHas(u"thingerror"));
}

TEST_F(HandleTableTest, AHandleAddedTwiceKeepsItsFirstEntry) {
  ASSERT_TRUE(table_.AddThing(7, &line_, kThingLine));
  // The second entry differs in object and type, yet the handle alone decides: the call is refused
  // and the line stays.
  EXPECT_FALSE(table_.AddThing(7, &call_, kThingCall));
  EXPECT_TRUE(TraceHas(u"addthing: handle 7 already in thingtable"));
  EXPECT_TRUE(TraceHas(u"WARNING: thing: add handle 7/0x7: thingerror"));
  EXPECT_TRUE(TraceHas(u"thing: added/"));
  EXPECT_TRUE(TraceHas(u"thing: found/"));
  EXPECT_EQ(table_.FindThing(7, kThingLine).pObject, &line_);
  EXPECT_EQ(table_.ThingCount(), 1u);
}

TEST_F(HandleTableTest, AWrongTypeIsWarnedOfAndFindsNothing) {
  ASSERT_TRUE(table_.AddThing(7, &line_, kThingLine));
  // Unlike an absent handle, this one exists as a line but is asked for as a call. The caller gets
  // null in both cases, and only the trace tells them apart.
  EXPECT_EQ(table_.FindThing(7, kThingCall).pObject, nullptr);
  EXPECT_TRUE(TraceHas(u"findthing: handle 7 in thingtable"));
  EXPECT_TRUE(TraceHas(u"WARNING: thing: find handle 7/0x7"));
}

TEST_F(HandleTableTest, RemovesOnlyAHandleOfTheGivenType) {
  ASSERT_TRUE(table_.AddThing(7, &line_, kThingLine));
  struct Case {
    DWORD handle, type;
    bool removed, lineStillThere;
  };
  // The rows build on each other: an absent handle, then 7 with the wrong type, then 7 removed as
  // a line, then 7 again when it is gone. Only the third succeeds.
  const Case cases[] = {
      {9, kThingCall, false, true}, {7, kThingCall, false, true}, {7, kThingLine, true, false}, {7, kThingLine, false, false}};
  for (const Case& c : cases) {
    // Without this, the refusals of the first two rows would still be in the output when the third
    // row expects no such line.
    platform::ClearDebugOutput();
    EXPECT_EQ(table_.RemoveThing(c.handle, c.type), c.removed) << c.handle << "/" << c.type;
    EXPECT_EQ(TraceHas(u"removething: handle"), !c.removed) << c.handle << "/" << c.type;
    EXPECT_EQ(table_.FindThing(7, kThingLine).pObject, c.lineStillThere ? &line_ : nullptr) << c.handle << "/" << c.type;
  }
}

// The name and the number map behave alike.
struct NameMapCase {
  const char* label;
  // The member pointers let one test body drive both maps. Adding returns nothing, so a refused
  // duplicate can be seen only by looking the name up afterwards.
  void (CThingTable::*add)(CTSPIBaseObject*, std::u16string_view, std::u16string_view);
  void (CThingTable::*remove)(std::u16string_view);
  CTSPIBaseObject* (CThingTable::*find)(std::u16string_view) const;
  const char16_t* traceText;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// NameMapCase.
void PrintTo(const NameMapCase& c, std::ostream* os) { *os << c.label; }

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class NameMapTest : public HandleTableTest, public ::testing::WithParamInterface<NameMapCase> {};

TEST_P(NameMapTest, TheFirstLineOfANameStaysUntilRemoved) {
  const NameMapCase& c = GetParam();
  (table_.*c.add)(&line_, u"Alice", u"the-device");
  (table_.*c.add)(&otherLine_, u"Alice", u"the-device");
  EXPECT_TRUE(TraceHas(c.traceText));
  EXPECT_EQ((table_.*c.find)(u"Alice"), &line_);
  // Names are compared exactly.
  EXPECT_EQ((table_.*c.find)(u"alice"), nullptr);
  (table_.*c.remove)(u"Alice");
  EXPECT_EQ((table_.*c.find)(u"Alice"), nullptr);
  (table_.*c.remove)(u"Alice");  // a missing name is no error
  (table_.*c.add)(&otherLine_, u"Alice", u"the-device");
  // The line refused earlier is accepted now, so the refusal came from the existing entry and not
  // from the line.
  EXPECT_EQ((table_.*c.find)(u"Alice"), &otherLine_);
}

// The number map is given 'Alice' as well, so it must take any text as a key and not only digits.
// The label becomes part of the test name, which GoogleTest limits to letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Maps, NameMapTest,
                         ::testing::Values(NameMapCase{"Cn", &CThingTable::AddCn, &CThingTable::RemoveCn,
                                                       &CThingTable::FindByCn, u"adding cn 'Alice' (the-device)"},
                                           NameMapCase{"E164", &CThingTable::AddE164, &CThingTable::RemoveE164,
                                                       &CThingTable::FindByE164, u"adding e164 'Alice' (the-device)"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(HandleTableTest, ClearEmptiesEveryTable) {
  table_.AddThing(7, &line_, kThingLine);
  table_.AddThing(8, &call_, kThingCall);
  table_.AddCn(&line_, u"Alice", u"");
  table_.AddE164(&line_, u"201", u"");
  table_.Clear();
  EXPECT_EQ(table_.ThingCount(), 0u);
  // Asking for any type rules out an entry that survived under another type.
  EXPECT_EQ(table_.FindThing(7, kThingAny).pObject, nullptr);
  EXPECT_EQ(table_.FindByCn(u"Alice"), nullptr);
  EXPECT_EQ(table_.FindByE164(u"201"), nullptr);
  // A line whose session reopens enters its new handle again.
  EXPECT_TRUE(table_.AddThing(7, &line_, kThingLine));
}

// Workers route records (look-ups) while lines and calls enter and leave their handles, and the
// connection thread clears everything after a lost PBX.
TEST_F(HandleTableTest, ConcurrentLookupsInsertsRemovesAndClears) {
  SetTraceLevel(TRC_ERRORS);  // the per-name progress lines would only slow the race down
  constexpr int kThreads = 4, kRounds = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([this, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Each thread has its own range, 1 to 300 for thread 0 and 30001 to 30300 for thread 3, so
        // no two threads add the same handle and a lost entry can only come from a Clear.
        const DWORD handle = static_cast<DWORD>(t * 10000 + i + 1);
        const std::u16string name = platform::FormatW(u"user-%d-%d", t, i);
        table_.AddThing(handle, &line_, kThingLine);
        table_.AddCn(&line_, name, u"");
        // Another thread's Clear may have run in between: found or not, never another object.
        const CTSPIBaseObject* found = table_.FindThing(handle, kThingLine).pObject;
        EXPECT_TRUE(found == nullptr || found == &line_);
        const CTSPIBaseObject* byName = table_.FindByCn(name);
        EXPECT_TRUE(byName == nullptr || byName == &line_);
        // Even rounds remove their name and odd rounds leave it for a Clear, so both ways out of
        // the map run against the look-ups.
        if (i % 2 == 0) table_.RemoveCn(name);
        // This holds for i = 0, 50, 100, 150, 200 and 250, so each thread clears six times.
        if (i % 50 == 0) table_.Clear();
      }
    });
  }
  // All threads must have ended before the table is checked, and before the fixture destroys the
  // table and the objects they use.
  for (std::thread& thread : threads) thread.join();
  // The last Clear of a thread comes at round 250, so handles of later rounds can still be in the
  // table and must go before the count is checked.
  table_.Clear();
  EXPECT_EQ(table_.ThingCount(), 0u);
  table_.AddThing(1, &call_, kThingCall);
  EXPECT_EQ(table_.FindThing(1, kThingCall).pObject, &call_);
}

}  // namespace
