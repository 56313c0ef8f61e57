// The stack's ordered container: an intrusive search tree whose nodes are embedded in the
// user's records and kept in balance by subtree sizes with single rotations. The tree is only a
// root pointer that the user keeps, replacing it with the answer of every put and get.
//
// Every operation works on a subtree given by its root (none for an empty one) and answers the
// new root of that subtree. Nothing is allocated; there is no lock (the kernel thread owns it).
#pragma once

#include <cstdint>

class btree {
 public:
  btree() = default;
  virtual ~btree() = default;

  // Negative when other sorts before this node, 0 for the same key, positive when after.
  virtual int compare(const btree* other) const = 0;
  // The same for a key of the user's own kind.
  virtual int compare_key(const void* key) const = 0;

  static btree* find(btree* root, const void* key);
  // The first node after the key (without a key: the first node of the tree).
  static btree* next(btree* root, const void* key);
  // The last node before the key (without a key: the last node of the tree).
  static btree* prev(btree* root, const void* key);

  // Inserts a node (or a whole subtree whose keys all fall into one gap of the tree). A key
  // that is already there is a fatal assertion: callers look it up first.
  static btree* put(btree* root, btree* node);
  // The same, also telling under which node the new one was linked and on which side (parent
  // none when the tree was empty).
  static btree* put_at(btree* root, btree* node, bool& is_left, btree*& parent);
  // Removes the node (identified by its address). A node that is not in the tree is a fatal
  // assertion. The removed node keeps its count: reset it before inserting it again.
  static btree* get(btree* root, btree* node);

  // The balancing steps after the left (right) subtree grew or the other one shrank.
  static btree* rotate_right(btree* n);
  static btree* rotate_left(btree* n);

  int32_t count = 1;  // nodes in the subtree rooted here, this one included
  btree* left = nullptr;
  btree* right = nullptr;
};
