// Values filed under keys, each key's values kept in order: finds a user by number, or a
// user's handles, without walking every user or handle.
#pragma once

#include <functional>
#include <map>
#include <set>

namespace testpbx {

template <class Key, class Value>
class MultiIndex {
 public:
  void Add(const Key& key, const Value& value) { entries_[key].insert(value); }

  void Remove(const Key& key, const Value& value) {
    auto found = entries_.find(key);
    if (found == entries_.end()) return;
    found->second.erase(value);
    if (found->second.empty()) entries_.erase(found);
  }

  // The values filed under `key`, in order; empty when none.
  template <class Lookup>
  const std::set<Value>& Of(const Lookup& key) const {
    static const std::set<Value> kNone;
    auto found = entries_.find(key);
    return found == entries_.end() ? kNone : found->second;
  }

  void Clear() { entries_.clear(); }

 private:
  std::map<Key, std::set<Value>, std::less<>> entries_;
};

}  // namespace testpbx
