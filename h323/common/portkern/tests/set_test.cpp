// Set: the ring order that iteration and find follow, ownership of members, and the fatal
// removal of a member that is not there.
#include "set.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/diag.h"
#include "platform/text.h"

namespace {

// Counts its own destruction through deleted, so a test can tell a member the set deleted from one
// it merely let go. With a null pointer nothing is counted.
struct member {
  explicit member(std::string n, int* deleted = nullptr) : name(std::move(n)), deleted(deleted) {}
  virtual ~member() {
    if (deleted != nullptr) ++*deleted;
  }
  std::string name;
  int* deleted;
};

// Joins the names in iteration order, so one comparison checks both the order and the number of
// nodes.
std::string walk(const Set<member>& set) {
  std::string names;
  for (member* m : set) names += m->name;
  return names;
}

// Records the order in which find tries the members.
std::string g_tried;
// The key is read as a C string, so it may be null only when there is no member to try.
bool record_try(member* m, const void* key) {
  g_tried += m->name;
  return m->name == static_cast<const char*>(key);
}

// The members are declared before the set, so they are destroyed after it and its nodes never
// point at dead members.
class SetOfThree : public ::testing::Test {
 protected:
  SetOfThree() {
    set.add(&a);
    set.add(&b);
    set.add(&c);
  }
  member a{"A"}, b{"B"}, c{"C"};
  Set<member> set;
};

// Each add puts the new node right behind the anchor: A, then A B, then A C B. Iteration starts at
// the anchor, while find starts at its successor and reaches the anchor last, hence C B A.
TEST_F(SetOfThree, IteratesTheAnchorThenNewestFirst) {
  EXPECT_EQ(walk(set), "ACB");
  EXPECT_EQ(set.count, 3);
  g_tried.clear();
  EXPECT_EQ(set.find("nobody", record_try), nullptr);
  EXPECT_EQ(g_tried, "CBA");
  EXPECT_EQ(set.find(nullptr), &c);  // the default match takes the first one tried
}

TEST_F(SetOfThree, RemovingTheAnchorMakesItsSuccessorTheAnchor) {
  set.remove(&a);
  EXPECT_EQ(walk(set), "CB");
  EXPECT_EQ(set.anchor->member, &c);
  set.remove(&b);
  set.remove(&c);
  EXPECT_EQ(set.count, 0);
  EXPECT_EQ(set.anchor, nullptr);
  EXPECT_EQ(walk(set), "");
  g_tried.clear();
  // The null key is never read here, because an empty set has nothing to pass to record_try.
  EXPECT_EQ(set.find(nullptr, record_try), nullptr);
  EXPECT_EQ(g_tried, "");
}

TEST_F(SetOfThree, PrintNamesTheSetItsCountAndTheWholeAnchorAddress) {
  char buffer[FORMAT_BUFFER_SIZE];
  EXPECT_EQ(set.print(buffer), buffer);
  const std::string text = buffer;
  const std::string head = "SET(member), 3 elems, r=";
  ASSERT_EQ(text.substr(0, head.size()), head);
  // The printed address is parsed back as hex and compared at full pointer width, so a form cut to
  // 32 bits would fail for a high address.
  EXPECT_EQ(std::stoull(text.substr(head.size()), nullptr, 16),
            reinterpret_cast<uintptr_t>(set.anchor));
}

// Nodes are not merged by member: two adds need two removals, and one remove takes out one node.
TEST(Set, SameMemberTwiceMakesTwoNodes) {
  member a("A");
  Set<member> set;
  set.add(&a);
  set.add(&a);
  set.remove(&a);
  EXPECT_EQ(walk(set), "A");
  set.remove(&a);
  EXPECT_EQ(set.count, 0);
}

// insert hands the member over to the set, add does not. The count goes to 1 with O, then to 3
// when the set dies with P and Q; a deleted K would make it 4.
TEST(Set, OwnedMembersAreDeletedOnRemovalAndWithTheSet) {
  int deleted = 0;
  member kept("K", &deleted);
  {
    Set<member> set;
    member* owned = new member("O", &deleted);
    set.insert(owned, 0);
    set.add(&kept);
    set.remove(&kept);
    EXPECT_EQ(deleted, 0);
    set.remove(owned);
    EXPECT_EQ(deleted, 1);
    set.insert(new member("P", &deleted), 0);
    set.insert(new member("Q", &deleted), 0);
    set.add(&kept);
  }
  EXPECT_EQ(deleted, 3);
}

TEST(Set, RemovingTheLastMemberMakesNoReport) {
  platform::ClearDebugOutput();
  member a("A");
  Set<member> set;
  set.add(&a);
  set.remove(&a);
  EXPECT_TRUE(platform::DebugOutputEntries().empty());
}

TEST(Set, CountThatDisagreesWithTheRingIsReportedAndCorrected) {
  platform::ClearDebugOutput();
  member a("A");
  Set<member> set;
  set.add(&a);
  // Forces the mismatch: the removal counts 3 down to 2 while the ring has become empty, so the
  // report says n=2 and the count is set to 0.
  set.count = 3;
  set.remove(&a);
  EXPECT_EQ(set.count, 0);
  EXPECT_EQ(set.anchor, nullptr);
  const auto lines = platform::DebugOutputEntries();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(platform::WideToUtf8(lines[0]), "deleting last set-member and n=2\n");
}

// Death tests see the process's error stream: the report that comes before the fatal one is
// shown there too.
void report_to_stderr(const char*, uint32_t, bool, const char* text) { std::fprintf(stderr, "%s\n", text); }

TEST(SetDeathTest, SecondRemovalReportsAndAborts) {
  member a("A"), b("B");
  Set<member> set;
  set.add(&a);
  set.add(&b);
  set.remove(&b);
  // The block runs in a child process, so the hook it installs does not stay set in this one, and
  // the set here still holds A afterwards.
  EXPECT_DEATH(
      {
        set_error_hook(report_to_stderr);
        set.remove(&b);
      },
               "try to delete [0-9a-f]+ from SET\\(member\\), 1 elems, r=[0-9a-f]+ - not in set "
               "of 1 items(.|\n)*assertion <false> failed: deleting bad Set item");
  // With no anchor there is no ring to search, and the removal is just as fatal.
  Set<member> empty;
  EXPECT_DEATH(empty.remove(&a), "deleting bad Set item");
}

}  // namespace
