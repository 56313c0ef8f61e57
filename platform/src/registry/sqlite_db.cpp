#include "sqlite_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/diag.h"

namespace platform::registry {

namespace {

// Another process holding the write lock is waited for this long before giving up.
constexpr int kBusyTimeoutMs = 10000;

constexpr char kBegin[] = "BEGIN IMMEDIATE";
constexpr char kCommit[] = "COMMIT";
constexpr char kSavepoint[] = "SAVEPOINT nested";
constexpr char kRelease[] = "RELEASE nested";
constexpr char kRollbackToSavepoint[] = "ROLLBACK TO nested";

LONG registryError(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_BADDB;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// The store holds protected passwords and what the provider trusts: only its user reads it.
constexpr mode_t kStoreMode = 0600;

// SQLite would create a new store with 0644 less the umask. A store that is missing is created
// here instead, with its mode set exactly; SQLite then gives its -wal and -shm files the mode of
// the store file (and sets it whatever the umask). An existing store keeps its mode.
void createPrivately(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kStoreMode);
  if (fd < 0) return;  // there already, or SQLite's open reports why not
  ::fchmod(fd, kStoreMode);
  ::close(fd);
}

}  // namespace

Database::Database(const std::string& path) {
  createPrivately(path);
  int rc =
      sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = "registry: cannot open " + path + ": " + sqlite3_errstr(rc) + "\n";
    OutputDebugStringA(message.c_str());
    sqlite3_close(db_);
    throw StoreError{registryError(rc)};
  }
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

Database::~Database() {
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close(db_);
}

void Database::fail(int rc) const {
  std::string message = std::string("registry: ") + sqlite3_errmsg(db_) + "\n";
  OutputDebugStringA(message.c_str());
  throw StoreError{registryError(rc)};
}

void Database::exec(const char* sql) {
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail(rc);
}

Statement Database::statement(const char* sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) fail(rc);
    it = cache_.emplace(sql, stmt).first;
  }
  return Statement(*this, it->second);
}

int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

Statement::~Statement() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Statement& Statement::bind(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) db_.fail(rc);
  return *this;
}

Statement& Statement::bind(int index, std::span<const BYTE> bytes) {
  // A null pointer would bind NULL, not an empty BLOB.
  int rc = bytes.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                         : sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_STATIC);
  if (rc != SQLITE_OK) db_.fail(rc);
  return *this;
}

Statement& Statement::bind(int index, std::u16string_view text) {
  return bind(index, std::span(reinterpret_cast<const BYTE*>(text.data()), text.size() * sizeof(WCHAR)));
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.fail(rc);
}

void Statement::run() {
  while (step()) {
  }
}

int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::span<const BYTE> Statement::bytes(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (!data || size <= 0) return {};
  return {static_cast<const BYTE*>(data), static_cast<size_t>(size)};
}

WriteTransaction::WriteTransaction(Database& db) : db_(db), nested_(db.transactions_ > 0) {
  db_.statement(nested_ ? kSavepoint : kBegin).run();
  ++db_.transactions_;
}

WriteTransaction::~WriteTransaction() {
  --db_.transactions_;
  if (done_) return;
  if (!nested_) {
    sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return;
  }
  sqlite3_exec(db_.db_, kRollbackToSavepoint, nullptr, nullptr, nullptr);
  sqlite3_exec(db_.db_, kRelease, nullptr, nullptr, nullptr);
}

void WriteTransaction::commit() {
  db_.statement(nested_ ? kRelease : kCommit).run();
  done_ = true;
}

}  // namespace platform::registry
