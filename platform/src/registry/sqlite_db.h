// A small wrapper of the SQLite C interface for the registry store: one connection with its
// cache of prepared statements, statements in use, and write transactions.
//
// Failures throw StoreError carrying the registry error to return; the store's entry points
// turn it into their result, so nothing else needs to check SQLite's codes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/types.h"

struct sqlite3;
struct sqlite3_stmt;

namespace platform::registry {

struct StoreError {
  LONG code;
};

class Statement;

class Database {
 public:
  // Opens (creating it when missing, mode 0600) the file, with the busy time-out set.
  explicit Database(const std::string& path);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  void exec(const char* sql);
  // A prepared statement from the cache. `sql` must have static storage: its address is the key.
  Statement statement(const char* sql);
  int64_t lastInsertId() const;
  int changes() const;

 private:
  friend class Statement;
  friend class WriteTransaction;
  [[noreturn]] void fail(int rc) const;

  sqlite3* db_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> cache_;
  int transactions_ = 0;  // open WriteTransactions, outermost first
};

// A cached statement in use: bind, step, read columns. Reset when it goes out of scope, so that
// no read snapshot is held between calls.
class Statement {
 public:
  Statement(Database& db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters are numbered from 1, as in the SQL text (?1, ?2, ...).
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, std::span<const BYTE> bytes);  // as a BLOB, empty included
  Statement& bind(int index, std::u16string_view text);     // UTF-16 bytes as a BLOB

  bool step();  // true while a row is there
  void run();   // steps a statement that returns no row

  // Columns are numbered from 0. A BLOB's bytes stay valid until the next step or reset.
  int64_t integer(int column) const;
  std::span<const BYTE> bytes(int column) const;

 private:
  Database& db_;
  sqlite3_stmt* stmt_;
};

// BEGIN IMMEDIATE: the write lock is taken at the start, so two processes never both read and
// then fail to upgrade. Rolled back unless committed. Inside another transaction of the same
// connection (a write batch) it is a savepoint: its commit keeps its changes for the outer
// transaction's commit, its roll-back undoes only its own.
class WriteTransaction {
 public:
  explicit WriteTransaction(Database& db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  void commit();

 private:
  Database& db_;
  bool nested_ = false;
  bool done_ = false;
};

}  // namespace platform::registry
