// The intrusive list: links stay consistent through every operation; a listed element cannot be
// put into a second list.
#include "list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs operations on intrusive lists of small integer elements and compares the links with the
// expected order. The tests link item objects by address, then values() turns the list into a
// vector of their integers while checking the back links, the list pointers and the tail. Each
// list is declared before its elements, so the elements are destroyed first, while the list they
// leave still exists.
struct item : list_elem {
  explicit item(int v) : value(v) {}
  int value;
};

// Walks both ways and checks that the links agree with each other and with the list.
std::vector<int> values(const list& l) {
  std::vector<int> forward;
  const list_elem* previous = nullptr;
  for (const list_elem* e = l.head; e != nullptr; e = e->next) {
    EXPECT_EQ(e->previous, previous);
    EXPECT_EQ(e->list, &l);
    // The downcast holds because only item objects are put into the lists here.
    forward.push_back(static_cast<const item*>(e)->value);
    previous = e;
  }
  EXPECT_EQ(l.tail, previous);
  return forward;
}

TEST(List, InsertsAtEveryPlace) {
  list l;
  item a(1), b(2), c(3), d(4), e(5), f(6);
  EXPECT_TRUE(l.put_tail(&b));
  EXPECT_TRUE(l.put_head(&a));
  EXPECT_TRUE(l.put_tail(&d));
  EXPECT_TRUE(l.insert_before(&d, &c));
  EXPECT_TRUE(l.insert_after(&d, &e));
  l.insert(true, nullptr, &f);  // before none: at the tail
  EXPECT_EQ(values(l), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(l.look_head(), &a);
}

TEST(List, InsertBeforeNoneAndInsertBehindNoneGoToTheHead) {
  list l;
  item a(1), b(2), c(3);
  EXPECT_TRUE(l.insert_before(nullptr, &c));
  EXPECT_TRUE(l.insert_before(nullptr, &b));
  // Behind none means the front: 1 lands ahead of 2 and 3.
  l.insert(false, nullptr, &a);
  EXPECT_EQ(values(l), (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(l.insert_before(nullptr, nullptr));
}

TEST(List, ElementInAnotherListIsRefusedAndNothingChanges) {
  list first, second;
  item a(1), b(2);
  ASSERT_TRUE(first.put_tail(&a));
  ASSERT_TRUE(second.put_tail(&b));
  EXPECT_FALSE(second.insert_after(&b, &a));
  EXPECT_FALSE(second.put_head(&a));
  EXPECT_FALSE(second.insert_before(&b, &a));
  EXPECT_EQ(values(first), std::vector<int>{1});
  EXPECT_EQ(values(second), std::vector<int>{2});
  // Removing through the wrong list answers false and must leave the element linked where it was.
  EXPECT_FALSE(second.remove(&a));
  EXPECT_EQ(a.list, &first);
}

TEST(List, RemovingKeepsHeadAndTail) {
  list l;
  item a(1), b(2), c(3);
  l.put_tail(&a);
  l.put_tail(&b);
  l.put_tail(&c);
  EXPECT_TRUE(l.remove(&b));
  EXPECT_EQ(values(l), (std::vector<int>{1, 3}));
  EXPECT_EQ(b.list, nullptr);
  EXPECT_EQ(b.next, nullptr);
  // get_head also unlinks: with 2 already gone it gives 1, then 3, then none.
  EXPECT_EQ(l.get_head(), &a);
  EXPECT_EQ(l.get_head(), &c);
  EXPECT_EQ(l.head, nullptr);
  EXPECT_EQ(l.tail, nullptr);
  EXPECT_EQ(l.get_head(), nullptr);
}

TEST(List, ElementLeavesItsListWhenUnlinkedOrDestroyed) {
  list l;
  item a(1);
  {
    item b(2);
    l.put_tail(&a);
    l.put_tail(&b);
  }
  // The destructor of b ran at the brace above and unlinked it, so only 1 remains.
  EXPECT_EQ(values(l), std::vector<int>{1});
  a.unlink();
  EXPECT_EQ(l.head, nullptr);
  EXPECT_EQ(l.tail, nullptr);
  EXPECT_EQ(a.list, nullptr);
}

TEST(ListDeathTest, InsertOfAListedElementAborts) {
  list first, second;
  item a(1);
  first.put_tail(&a);
  // Unlike the put methods, which answer false, insert asserts.
  EXPECT_DEATH(second.insert(true, nullptr, &a), "assertion <!e->list> failed: list::insert");
}

}  // namespace
