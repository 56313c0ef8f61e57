// The registry's keys and values in the SQLite store, addressed by key ids.
//
// One connection per process, under a mutex: every entry point is one statement or one write
// transaction, so each is atomic towards the other threads and processes; a write batch makes
// several entry points of one thread one transaction. The file is
// $BRENMOOR_ROOT/registry.db unless BRENMOOR_REGISTRY names another; it is (re)opened whenever
// the resolved path differs from the open one, and each opening starts a new epoch so that
// references into an earlier file are refused. A forked child opens a connection of its own
// (SQLite connections do not survive fork); it must not fork while another thread is inside
// the store.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "function_ref.h"
#include "platform/types.h"

namespace platform::registry {

class Database;
class WriteTransaction;

using KeyId = int64_t;

// A key in a given opening of the store; epoch 0 (the predefined keys) is valid in every one.
struct KeyRef {
  KeyId id = 0;
  uint64_t epoch = 0;
};

// The store row of a predefined key, 0 when the handle is none.
KeyId predefinedKeyId(HKEY key);

// A key or value name as given, with the folded form it is looked up by.
struct Name {
  std::u16string_view text;
  std::u16string folded;
};
Name makeName(std::u16string_view text);
using KeyPath = std::vector<Name>;

// Names are UTF-16 bytes as stored; they need not be aligned for WCHAR.
struct ValueEntry {
  std::span<const BYTE> name;
  DWORD type;
  std::span<const BYTE> data;
};
struct KeyEntry {
  std::span<const BYTE> name;
  FILETIME lastWrite;
};
struct KeyInfo {
  DWORD subKeys = 0;
  DWORD maxSubKeyLen = 0;  // characters
  DWORD values = 0;
  DWORD maxValueNameLen = 0;  // characters
  DWORD maxValueLen = 0;      // bytes
  FILETIME lastWrite{};
};

// Visitors run under the store's lock while the row is current; they return the call's result.
using ValueVisitor = FunctionRef<LONG(const ValueEntry&)>;
using KeyVisitor = FunctionRef<LONG(const KeyEntry&)>;

class KeyStore {
 public:
  static KeyStore& instance();

  LONG check(KeyRef key);
  LONG open(KeyRef from, const KeyPath& path, KeyRef* result);
  // Creates the missing components; without mayCreate, a missing one is ERROR_ACCESS_DENIED.
  LONG create(KeyRef from, const KeyPath& path, bool mayCreate, KeyRef* result, bool* created);
  // Deletes the key at the path (empty: `from` itself); without the subtree, a key with
  // sub-keys is refused. A predefined key is never deleted.
  LONG deleteKey(KeyRef from, const KeyPath& path, bool withSubtree);
  // Deletes every sub-key and value of the key.
  LONG deleteContents(KeyRef key);

  LONG readValue(KeyRef key, const std::u16string& folded, ValueVisitor visit);
  LONG setValue(KeyRef key, const Name& name, DWORD type, std::span<const BYTE> data);
  LONG deleteValue(KeyRef key, const std::u16string& folded);

  LONG enumKey(KeyRef key, DWORD index, KeyVisitor visit);
  LONG enumValue(KeyRef key, DWORD index, ValueVisitor visit);
  LONG queryInfo(KeyRef key, KeyInfo* info);

  // A write batch: the calling thread keeps the store to itself and its writes join one
  // transaction until the matching endBatch, which commits them (batches nest; the outermost
  // commits). endBatch answers the commit's result.
  LONG beginBatch();
  LONG endBatch();

 private:
  KeyStore();
  ~KeyStore();
  template <class Body>
  LONG run(KeyRef key, Body&& body);
  Database& database();

  std::recursive_mutex mutex_;  // recursive: a batch holds it across the calls it groups
  std::unique_ptr<Database> db_;
  std::unique_ptr<WriteTransaction> batch_;
  int batchDepth_ = 0;
  std::string path_;
  uint64_t epoch_ = 0;
  int pid_ = 0;  // the process that opened db_
};

}  // namespace platform::registry
