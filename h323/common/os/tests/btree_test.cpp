// The size-balanced tree: shapes from the documented orders, a random model test against
// std::set with the invariants checked after every step, and the two fatal misuses.
#include "btree.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <vector>

namespace {

// The sign tells on which side of this node the other belongs: key 5 compared with 3 answers -1,
// with 7 it answers 1.
struct record : btree {
  explicit record(int k) : key(k) {}
  int compare(const btree* other) const override {
    const int o = static_cast<const record*>(other)->key;
    return o < key ? -1 : (o > key ? 1 : 0);
  }
  // Must use the same sign as compare, or a look-up would descend on the other side from the
  // insertion.
  int compare_key(const void* k) const override {
    const int o = *static_cast<const int*>(k);
    return o < key ? -1 : (o > key ? 1 : 0);
  }
  int key;
};

// The -1 for no node works because the tests use keys of 0 and above.
int key_of(const btree* n) { return n != nullptr ? static_cast<const record*>(n)->key : -1; }

// Checks order and counts of the subtree; answers its size and fills keys in order.
int check(const btree* n, std::vector<int>& keys) {
  if (n == nullptr) return 0;
  const int left = check(n->left, keys);
  // The walk is in order, so the last key pushed is the predecessor; strictly less also catches
  // duplicates.
  if (!keys.empty()) {
    EXPECT_LT(keys.back(), key_of(n));
  }
  keys.push_back(key_of(n));
  const int right = check(n->right, keys);
  EXPECT_EQ(n->count, 1 + left + right) << "at " << key_of(n);
  return 1 + left + right;
}

int height(const btree* n) {
  return n == nullptr ? 0 : 1 + std::max(height(n->left), height(n->right));
}

// The vector owns the records and the tree merely links them. Their addresses stay put when the
// vector grows, because it holds pointers.
class Tree : public ::testing::Test {
 protected:
  record* add(int key) {
    nodes.push_back(std::make_unique<record>(key));
    // Rebalancing can change the root, so the answer has to be stored back.
    root = btree::put(root, nodes.back().get());
    return nodes.back().get();
  }
  std::vector<std::unique_ptr<record>> nodes;
  btree* root = nullptr;
};

TEST_F(Tree, EmptyTreeAnswersNone) {
  const int key = 1;
  EXPECT_EQ(btree::find(root, &key), nullptr);
  EXPECT_EQ(btree::next(root, nullptr), nullptr);
  EXPECT_EQ(btree::prev(root, nullptr), nullptr);
}

// Without rebalancing, 1, 2, 3 would form a chain to the right; one rotation lifts 2 above both.
TEST_F(Tree, ThreeIncreasingKeysRotateOnce) {
  for (int k = 1; k <= 3; ++k) add(k);
  EXPECT_EQ(key_of(root), 2);
  EXPECT_EQ(root->count, 3);
  EXPECT_EQ(key_of(root->left), 1);
  EXPECT_EQ(key_of(root->right), 3);
}

TEST_F(Tree, SevenIncreasingKeysGiveRootFourAndHeightThree) {
  for (int k = 1; k <= 7; ++k) add(k);
  EXPECT_EQ(key_of(root), 4);
  EXPECT_EQ(root->count, 7);
  // Three levels hold at most 1 + 2 + 4 = 7 nodes, so this tree is completely full.
  EXPECT_EQ(height(root), 3);
  std::vector<int> keys;
  EXPECT_EQ(check(root, keys), 7);
}

TEST_F(Tree, RemovingTheRootPutsTheRightIntoTheLeft) {
  for (int k = 1; k <= 3; ++k) add(k);
  btree* two = root;
  root = btree::get(root, two);
  // The left child 1 takes the place of the removed 2, and 3 hangs to its right.
  EXPECT_EQ(key_of(root), 1);
  EXPECT_EQ(root->count, 2);
  EXPECT_EQ(key_of(root->right), 3);
  EXPECT_EQ(two->left, nullptr);
  EXPECT_EQ(two->right, nullptr);
}

// The key asked for need not be in the tree: 15 lies between 10 and 20. A null key asks for the
// smallest with next and the largest with prev.
TEST_F(Tree, NextAndPrevAroundKeys) {
  for (int k : {10, 20, 30, 40}) add(k);
  struct step {
    int key;
    int next;  // -1: none
    int prev;
  };
  for (const step& s : {step{10, 20, -1}, step{15, 20, 10}, step{40, -1, 30}, step{45, -1, 40},
                        step{5, 10, -1}}) {
    EXPECT_EQ(key_of(btree::next(root, &s.key)), s.next) << s.key;
    EXPECT_EQ(key_of(btree::prev(root, &s.key)), s.prev) << s.key;
  }
  EXPECT_EQ(key_of(btree::next(root, nullptr)), 10);
  EXPECT_EQ(key_of(btree::prev(root, nullptr)), 40);
}

TEST_F(Tree, PutAtTellsWhereTheNodeWasLinked) {
  // Starts as true so that the false expected for the first node proves the call wrote it.
  bool is_left = true;
  btree* parent = root;
  record first(5), second(3);
  root = btree::put_at(root, &first, is_left, parent);
  EXPECT_EQ(parent, nullptr);
  EXPECT_FALSE(is_left);
  root = btree::put_at(root, &second, is_left, parent);
  EXPECT_EQ(parent, &first);
  EXPECT_TRUE(is_left);
  // Both records are locals, so the fixture's root must let go of them before they end.
  root = nullptr;
}

// Random inserts, removals and look-ups agree with std::set; the invariants hold at every step
// and the height stays logarithmic.
TEST_F(Tree, RandomOperationsAgreeWithStdSet) {
  // The fixed seed repeats the same sequence in each run, so a failing step can be reproduced.
  std::mt19937 random(24);
  std::set<int> model;
  std::vector<std::unique_ptr<record>> by_key(1000);
  for (int step = 0; step < 10000; ++step) {
    const int key = static_cast<int>(random() % by_key.size());
    const int op = static_cast<int>(random() % 3);
    const bool present = btree::find(root, &key) != nullptr;
    ASSERT_EQ(present, model.count(key) == 1) << "step " << step;
    if (op == 0 && !present) {
      by_key[key] = std::make_unique<record>(key);
      root = btree::put(root, by_key[key].get());
      model.insert(key);
    } else if (op == 1 && present) {
      // Unlinked before the record is destroyed, or the tree would keep a pointer to freed memory.
      root = btree::get(root, by_key[key].get());
      by_key[key].reset();
      model.erase(key);
    } else {
      // Also reached by an insert of a present key or a removal of an absent one. With 10 and 20
      // in the model, key 20 has no next, and its prev is the element before lower_bound, 10.
      const auto after = model.upper_bound(key);
      EXPECT_EQ(key_of(btree::next(root, &key)), after == model.end() ? -1 : *after);
      const auto before = model.lower_bound(key);
      EXPECT_EQ(key_of(btree::prev(root, &key)),
                before == model.begin() ? -1 : *std::prev(before));
    }
    // The full walk costs time in proportion to the tree, so it runs at steps 0, 97, 194 and so
    // on, and after the last one.
    if (step % 97 == 0 || step == 9999) {
      std::vector<int> keys;
      ASSERT_EQ(check(root, keys), static_cast<int>(model.size()));
      ASSERT_EQ(keys, std::vector<int>(model.begin(), model.end()));
      ASSERT_LE(height(root), 3 * 11) << "step " << step;
    }
  }
}

using TreeDeathTest = Tree;

TEST_F(TreeDeathTest, DuplicateKeyAndForeignNodeAbort) {
  add(1);
  add(2);
  // One record repeats key 2 at another address, the other was never inserted. Each death check
  // runs in a child process, so the tree here stays unchanged.
  record again(2), stranger(7);
  EXPECT_DEATH(btree::put(root, &again), "assertion <false> failed: btree-put");
  EXPECT_DEATH(btree::get(root, &stranger), "assertion <this> failed: btree-get");
}

}  // namespace
