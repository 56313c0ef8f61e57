/*
 * Keeps a search tree balanced by the node count of each subtree. Insertion and removal descend
 * recursively by key, adjust the counts along the path and try one rotation per level on the way
 * back, so a caller must store the root they return. Removal joins the two subtrees of the node by
 * inserting one into the other as a whole.
 */
#include "btree.h"

#include "idebug.h"

namespace {

int32_t size_of(const btree* n) { return n != nullptr ? n->count : 0; }

btree* leftmost(btree* n) {
  while (n != nullptr && n->left != nullptr) n = n->left;
  return n;
}

btree* rightmost(btree* n) {
  while (n != nullptr && n->right != nullptr) n = n->right;
  return n;
}

// Where put_at reports the link it made; put passes none.
struct link_report {
  bool* is_left;
  btree** parent;
};

btree* insert(btree* root, btree* node, const link_report* report) {
  if (root == nullptr) return node;
  const int c = root->compare(node);
  if (c == 0) SDK_FAIL("btree-put");
  // Taken before the descent: a rotation below may make the node a subtree root and change
  // its count.
  const int32_t added = node->count;
  btree*& side = c < 0 ? root->left : root->right;
  side = insert(side, node, report);
  if (report != nullptr && side == node) {
    *report->is_left = c < 0;
    *report->parent = root;
  }
  root->count += added;
  return c < 0 ? btree::rotate_right(root) : btree::rotate_left(root);
}

// A rotation pays only when the heavier side stays the lighter one's better afterwards: the
// size difference at the new subtree root must shrink.
bool rotation_pays(int32_t heavy, int32_t light, int32_t inner, int32_t outer) {
  // inner is the part that changes sides, outer the part that stays with the heavy child. For a
  // straight chain of three, heavy 2, light 0, inner 0 and outer 1 give 2 > 0, so it rotates; a
  // bent chain has inner 1 and outer 0, and 2 > 2 leaves it alone.
  const int32_t moved_count = light + inner + 1;
  return heavy - light > 0 && heavy - light > moved_count - outer;
}

// One rotation towards the light side: the heavy child becomes the subtree's root.
btree* rotate(btree* n, btree* btree::*heavy, btree* btree::*light) {
  btree* h = n->*heavy;
  if (h == nullptr ||
      !rotation_pays(h->count, size_of(n->*light), size_of(h->*light), size_of(h->*heavy))) {
    return n;
  }
  n->*heavy = h->*light;
  h->*light = n;
  // The subtree holds the same nodes as before, so h takes n's old count, which must be read
  // before n is recounted.
  h->count = n->count;
  n->count = size_of(n->left) + size_of(n->right) + 1;
  return h;
}

}  // namespace

btree* btree::find(btree* root, const void* key) {
  while (root != nullptr) {
    const int c = root->compare_key(key);
    if (c == 0) return root;
    root = c < 0 ? root->left : root->right;
  }
  return nullptr;
}

btree* btree::next(btree* n, const void* key) {
  if (n == nullptr) return nullptr;
  const int c = key != nullptr ? n->compare_key(key) : -1;
  if (c > 0) return next(n->right, key);
  if (c == 0) return leftmost(n->right);
  // The key sorts before n, so n is the answer unless its left subtree has a nearer one. With 20
  // over 10 and 30, key 15 finds nothing after it under 10 and gets 20.
  btree* before = next(n->left, key);
  return before != nullptr ? before : n;
}

btree* btree::prev(btree* n, const void* key) {
  if (n == nullptr) return nullptr;
  const int c = key != nullptr ? n->compare_key(key) : 1;
  if (c < 0) return prev(n->left, key);
  if (c == 0) return rightmost(n->left);
  btree* after = prev(n->right, key);
  return after != nullptr ? after : n;
}

btree* btree::put(btree* root, btree* node) { return insert(root, node, nullptr); }

btree* btree::put_at(btree* root, btree* node, bool& is_left, btree*& parent) {
  is_left = false;
  parent = nullptr;
  const link_report report{&is_left, &parent};
  return insert(root, node, &report);
}

btree* btree::get(btree* root, btree* node) {
  if (root == nullptr) assertion_failed(__FILE__, __LINE__, "this", "btree-get");
  if (root == node) {
    btree* rest;
    // The larger subtree goes into the smaller one, where it falls into the outermost gap. With 3
    // nodes left and 1 right, the right node briefly has count 4, then rotate_right lifts the
    // larger subtree's root back to the top.
    if (size_of(root->left) > size_of(root->right)) {
      rest = put(root->right, root->left);
    } else if (root->right != nullptr) {
      rest = put(root->left, root->right);
    } else {
      rest = nullptr;
    }
    root->left = nullptr;
    root->right = nullptr;
    return rest;
  }
  root->count -= 1;
  if (root->compare(node) < 0) {
    root->left = get(root->left, node);
    return root->right != nullptr ? rotate_left(root) : root;
  }
  root->right = get(root->right, node);
  return root->left != nullptr ? rotate_right(root) : root;
}

btree* btree::rotate_right(btree* n) { return rotate(n, &btree::left, &btree::right); }

btree* btree::rotate_left(btree* n) { return rotate(n, &btree::right, &btree::left); }
