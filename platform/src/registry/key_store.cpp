#include "key_store.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "platform/files.h"
#include "platform/text.h"
#include "sqlite_db.h"

namespace platform::registry {

namespace {

// Names are kept as UTF-16 BLOBs, exactly as given; `folded` is the upper-case form that
// lookups and the uniqueness of names go by. Ids are never reused (AUTOINCREMENT), so a handle
// on a deleted key can never reach a newer key that got the same id. Values are enumerated in
// the order of their first insertion (`id`); setting a value again keeps its place.
constexpr char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,
  name BLOB NOT NULL,
  folded BLOB NOT NULL,
  modified INTEGER NOT NULL,
  UNIQUE(parent, folded));
CREATE TABLE IF NOT EXISTS vals(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name BLOB NOT NULL,
  folded BLOB NOT NULL,
  type INTEGER NOT NULL,
  data BLOB NOT NULL,
  UNIQUE(key, folded));
)";

constexpr char kInsertRoot[] =
    "INSERT OR IGNORE INTO keys(id, parent, name, folded, modified) VALUES(?1, NULL, ?2, ?2, ?3)";
constexpr char kKeyExists[] = "SELECT 1 FROM keys WHERE id = ?1";
constexpr char kFindChild[] = "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2";
constexpr char kInsertKey[] = "INSERT INTO keys(parent, name, folded, modified) VALUES(?1, ?2, ?3, ?4)";
constexpr char kTouchKey[] = "UPDATE keys SET modified = ?2 WHERE id = ?1";
constexpr char kTouchParent[] = "UPDATE keys SET modified = ?2 WHERE id = (SELECT parent FROM keys WHERE id = ?1)";
constexpr char kHasChildren[] = "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1";
// Sub-keys and values of a deleted key go with it (ON DELETE CASCADE, recursively).
constexpr char kDeleteKey[] = "DELETE FROM keys WHERE id = ?1";
constexpr char kDeleteChildren[] = "DELETE FROM keys WHERE parent = ?1";
constexpr char kDeleteValues[] = "DELETE FROM vals WHERE key = ?1";
constexpr char kReadValue[] = "SELECT type, data FROM vals WHERE key = ?1 AND folded = ?2";
constexpr char kSetValue[] =
    "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data";
constexpr char kDeleteValue[] = "DELETE FROM vals WHERE key = ?1 AND folded = ?2";
constexpr char kEnumKey[] = "SELECT name, modified FROM keys WHERE parent = ?1 ORDER BY id LIMIT 1 OFFSET ?2";
constexpr char kEnumValue[] = "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY id LIMIT 1 OFFSET ?2";
constexpr char kKeyInfo[] =
    "SELECT k.modified,"
    " (SELECT count(*) FROM keys WHERE parent = k.id),"
    " (SELECT coalesce(max(length(name)), 0) FROM keys WHERE parent = k.id),"
    " (SELECT count(*) FROM vals WHERE key = k.id),"
    " (SELECT coalesce(max(length(name)), 0) FROM vals WHERE key = k.id),"
    " (SELECT coalesce(max(length(data)), 0) FROM vals WHERE key = k.id)"
    " FROM keys k WHERE k.id = ?1";

// The predefined keys by their handle values (constants, so that the table is ready before
// any static object of the system opens a key).
struct Root {
  uintptr_t handle;
  KeyId id;
  std::u16string_view name;
};
constexpr Root kRoots[] = {
    {0x80000000, 1, u"HKEY_CLASSES_ROOT"},
    {0x80000001, 2, u"HKEY_CURRENT_USER"},
    {0x80000002, 3, u"HKEY_LOCAL_MACHINE"},
    {0x80000003, 4, u"HKEY_USERS"},
};
constexpr KeyId kLastRootId = 4;

// 100 ns units since 1601, as FILETIME counts.
int64_t fileTimeNow() {
  using namespace std::chrono;
  constexpr int64_t kUnixEpochAsFileTime = 116444736000000000LL;
  return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100 + kUnixEpochAsFileTime;
}

FILETIME toFileTime(int64_t t) {
  return {static_cast<DWORD>(t & 0xFFFFFFFF), static_cast<DWORD>(static_cast<uint64_t>(t) >> 32)};
}

std::string storePath() {
  const char* named = std::getenv("BRENMOOR_REGISTRY");
  if (named && *named) return named;
  return BrenmoorRoot() + "/registry.db";
}

std::unique_ptr<Database> openStoreOnce(const std::string& path) {
  auto db = std::make_unique<Database>(path);
  // NORMAL is durable across a crash of the process in WAL mode; only a power loss may take
  // back the last commits, as with the registry's own lazy flushing.
  db->exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON");
  // The page cache would otherwise grow with the store up to 2 MiB, held for the life of the
  // process (a provider with 10,000 lines keeps that many keys); the pages it drops come back
  // from the operating system's file cache.
  db->exec("PRAGMA cache_size=-256");
  WriteTransaction tx(*db);
  db->exec(kSchema);
  int64_t now = fileTimeNow();
  for (const Root& root : kRoots) db->statement(kInsertRoot).bind(1, root.id).bind(2, root.name).bind(3, now).run();
  tx.commit();
  return db;
}

std::unique_ptr<Database> openStore(const std::string& path) {
  EnsureParentDirectory(path);
  // Processes that open a new store at the same moment race to switch it to WAL; SQLite answers
  // the loser "busy" at once, without its busy handler. Such a race is over quickly: try again.
  constexpr int kAttempts = 200;
  for (int attempt = 1;; ++attempt) {
    try {
      return openStoreOnce(path);
    } catch (const StoreError& e) {
      if (e.code != ERROR_BUSY || attempt == kAttempts) throw;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10 + attempt % 7));
  }
}

bool keyExists(Database& db, KeyId id) { return db.statement(kKeyExists).bind(1, id).step(); }

// The error for a lookup below `key` that found nothing.
LONG missingBelow(Database& db, KeyId key, LONG notFound) { return keyExists(db, key) ? notFound : ERROR_KEY_DELETED; }

std::optional<KeyId> findChild(Database& db, KeyId parent, const std::u16string& folded) {
  Statement s = db.statement(kFindChild);
  s.bind(1, parent).bind(2, folded);
  if (!s.step()) return std::nullopt;
  return s.integer(0);
}

void touch(Database& db, KeyId key, int64_t now) { db.statement(kTouchKey).bind(1, key).bind(2, now).run(); }

LONG walk(Database& db, KeyId from, const KeyPath& path, KeyId* result) {
  if (path.empty() && !keyExists(db, from)) return ERROR_KEY_DELETED;
  KeyId current = from;
  for (const Name& component : path) {
    std::optional<KeyId> child = findChild(db, current, component.folded);
    if (!child) return missingBelow(db, from, ERROR_FILE_NOT_FOUND);
    current = *child;
  }
  *result = current;
  return ERROR_SUCCESS;
}

KeyId insertChild(Database& db, KeyId parent, const Name& name, int64_t now) {
  db.statement(kInsertKey).bind(1, parent).bind(2, name.text).bind(3, name.folded).bind(4, now).run();
  touch(db, parent, now);
  return db.lastInsertId();
}

}  // namespace

KeyId predefinedKeyId(HKEY key) {
  for (const Root& root : kRoots)
    if (root.handle == reinterpret_cast<uintptr_t>(key)) return root.id;
  return 0;
}

Name makeName(std::u16string_view text) { return {text, ToUpper(text)}; }

KeyStore& KeyStore::instance() {
  // Never destroyed: static objects of the system may still use the registry while the
  // process ends.
  static KeyStore* store = new KeyStore;
  return *store;
}

KeyStore::KeyStore() = default;
KeyStore::~KeyStore() = default;

LONG KeyStore::beginBatch() {
  std::unique_lock lock(mutex_);
  if (batchDepth_ == 0) {
    try {
      batch_ = std::make_unique<WriteTransaction>(database());
    } catch (const StoreError& e) {
      return e.code;
    } catch (const std::bad_alloc&) {
      return ERROR_OUTOFMEMORY;
    }
  }
  ++batchDepth_;
  lock.release();  // held until endBatch
  return ERROR_SUCCESS;
}

LONG KeyStore::endBatch() {
  std::unique_lock lock(mutex_, std::adopt_lock);
  if (--batchDepth_ > 0) return ERROR_SUCCESS;
  LONG rc = ERROR_SUCCESS;
  try {
    batch_->commit();
  } catch (const StoreError& e) {
    rc = e.code;
  }
  batch_.reset();
  return rc;
}

Database& KeyStore::database() {
  // A batch keeps the connection its transaction lives on.
  if (batchDepth_ > 0) return *db_;
  std::string path = storePath();
  if (!db_ || path != path_) {
    db_.reset();
    db_ = openStore(path);
    path_ = std::move(path);
    pid_ = ::getpid();
    ++epoch_;
  } else if (pid_ != ::getpid()) {
    // A forked child must not touch its parent's connection, not even to close it (closing
    // could checkpoint and remove the WAL the parent still uses): it is left behind.
    (void)db_.release();
    db_ = openStore(path_);
    pid_ = ::getpid();
  }
  return *db_;
}

template <class Body>
LONG KeyStore::run(KeyRef key, Body&& body) {
  try {
    std::lock_guard lock(mutex_);
    Database& db = database();
    if (key.epoch != 0 && key.epoch != epoch_) return ERROR_INVALID_HANDLE;
    return body(db);
  } catch (const StoreError& e) {
    return e.code;
  } catch (const std::bad_alloc&) {
    return ERROR_OUTOFMEMORY;
  }
}

LONG KeyStore::check(KeyRef key) {
  return run(key, [&](Database& db) { return keyExists(db, key.id) ? ERROR_SUCCESS : ERROR_KEY_DELETED; });
}

LONG KeyStore::open(KeyRef from, const KeyPath& path, KeyRef* result) {
  return run(from, [&](Database& db) {
    KeyId id = 0;
    LONG rc = walk(db, from.id, path, &id);
    if (rc == ERROR_SUCCESS) *result = {id, epoch_};
    return rc;
  });
}

LONG KeyStore::create(KeyRef from, const KeyPath& path, bool mayCreate, KeyRef* result, bool* created) {
  return run(from, [&](Database& db) {
    WriteTransaction tx(db);
    if (!keyExists(db, from.id)) return ERROR_KEY_DELETED;
    int64_t now = fileTimeNow();
    KeyId current = from.id;
    bool madeLast = false;
    for (const Name& component : path) {
      std::optional<KeyId> child = findChild(db, current, component.folded);
      madeLast = !child;
      if (child) {
        current = *child;
      } else if (!mayCreate) {
        return ERROR_ACCESS_DENIED;
      } else {
        current = insertChild(db, current, component, now);
      }
    }
    tx.commit();
    *result = {current, epoch_};
    *created = madeLast;
    return ERROR_SUCCESS;
  });
}

LONG KeyStore::deleteKey(KeyRef from, const KeyPath& path, bool withSubtree) {
  return run(from, [&](Database& db) {
    WriteTransaction tx(db);
    KeyId target = 0;
    LONG rc = walk(db, from.id, path, &target);
    if (rc != ERROR_SUCCESS) return rc;
    if (target <= kLastRootId) return ERROR_ACCESS_DENIED;
    if (!withSubtree && db.statement(kHasChildren).bind(1, target).step()) return ERROR_ACCESS_DENIED;
    db.statement(kTouchParent).bind(1, target).bind(2, fileTimeNow()).run();
    db.statement(kDeleteKey).bind(1, target).run();
    tx.commit();
    return ERROR_SUCCESS;
  });
}

LONG KeyStore::deleteContents(KeyRef key) {
  return run(key, [&](Database& db) {
    WriteTransaction tx(db);
    if (!keyExists(db, key.id)) return ERROR_KEY_DELETED;
    db.statement(kDeleteChildren).bind(1, key.id).run();
    db.statement(kDeleteValues).bind(1, key.id).run();
    touch(db, key.id, fileTimeNow());
    tx.commit();
    return ERROR_SUCCESS;
  });
}

LONG KeyStore::readValue(KeyRef key, const std::u16string& folded, ValueVisitor visit) {
  return run(key, [&](Database& db) {
    Statement s = db.statement(kReadValue);
    s.bind(1, key.id).bind(2, folded);
    if (!s.step()) return missingBelow(db, key.id, ERROR_FILE_NOT_FOUND);
    return visit(ValueEntry{{}, static_cast<DWORD>(s.integer(0)), s.bytes(1)});
  });
}

LONG KeyStore::setValue(KeyRef key, const Name& name, DWORD type, std::span<const BYTE> data) {
  return run(key, [&](Database& db) {
    WriteTransaction tx(db);
    if (!keyExists(db, key.id)) return ERROR_KEY_DELETED;
    db.statement(kSetValue)
        .bind(1, key.id)
        .bind(2, name.text)
        .bind(3, name.folded)
        .bind(4, int64_t{type})
        .bind(5, data)
        .run();
    touch(db, key.id, fileTimeNow());
    tx.commit();
    return ERROR_SUCCESS;
  });
}

LONG KeyStore::deleteValue(KeyRef key, const std::u16string& folded) {
  return run(key, [&](Database& db) {
    WriteTransaction tx(db);
    if (!keyExists(db, key.id)) return ERROR_KEY_DELETED;
    db.statement(kDeleteValue).bind(1, key.id).bind(2, folded).run();
    if (db.changes() == 0) return ERROR_FILE_NOT_FOUND;
    touch(db, key.id, fileTimeNow());
    tx.commit();
    return ERROR_SUCCESS;
  });
}

LONG KeyStore::enumKey(KeyRef key, DWORD index, KeyVisitor visit) {
  return run(key, [&](Database& db) {
    Statement s = db.statement(kEnumKey);
    s.bind(1, key.id).bind(2, int64_t{index});
    if (!s.step()) return missingBelow(db, key.id, ERROR_NO_MORE_ITEMS);
    return visit(KeyEntry{s.bytes(0), toFileTime(s.integer(1))});
  });
}

LONG KeyStore::enumValue(KeyRef key, DWORD index, ValueVisitor visit) {
  return run(key, [&](Database& db) {
    Statement s = db.statement(kEnumValue);
    s.bind(1, key.id).bind(2, int64_t{index});
    if (!s.step()) return missingBelow(db, key.id, ERROR_NO_MORE_ITEMS);
    return visit(ValueEntry{s.bytes(0), static_cast<DWORD>(s.integer(1)), s.bytes(2)});
  });
}

LONG KeyStore::queryInfo(KeyRef key, KeyInfo* info) {
  return run(key, [&](Database& db) {
    Statement s = db.statement(kKeyInfo);
    s.bind(1, key.id);
    if (!s.step()) return ERROR_KEY_DELETED;
    auto dword = [&](int column) { return static_cast<DWORD>(s.integer(column)); };
    info->lastWrite = toFileTime(s.integer(0));
    info->subKeys = dword(1);
    info->maxSubKeyLen = dword(2) / sizeof(WCHAR);
    info->values = dword(3);
    info->maxValueNameLen = dword(4) / sizeof(WCHAR);
    info->maxValueLen = dword(5);
    return ERROR_SUCCESS;
  });
}

}  // namespace platform::registry
