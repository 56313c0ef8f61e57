// What the PBX knows: its users, the sessions opened on it with their queues of news, and the
// user handles. One lock guards it all; held polls wait on its condition variable.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "soap_response.h"
#include "testpbx/test_pbx.h"

namespace testpbx {

struct SessionKey {
  int32_t number = 0;
  int32_t key = 0;
};

// How a poll ended.
struct PollOutcome {
  enum class Kind { Records, UnknownSession, Dropped, Aborted } kind = Kind::Records;
  std::vector<UserRecord> records;
};

class PbxState {
 public:
  PbxState();

  // Users; every change is queued for every session.
  std::string AddUser(User user);
  bool RemoveUser(std::string_view cn);
  bool ChangeUser(std::string_view cn, const std::function<void(User&)>& change);
  std::optional<User> GetUser(std::string_view cn) const;
  std::vector<User> Users() const;
  // Users from `cn` on (after it when `next`), matching h323 and e164 when given.
  std::vector<User> FindUsers(const std::string& cn, const std::string& h323,
                              const std::string& e164, int count, bool next) const;

  // Sessions.
  void RefuseSessions(bool refuse);
  SessionKey OpenSession(const std::string& user, const std::string& application);
  bool EndSession(int32_t number);  // false for an unknown session
  bool SessionMatches(int32_t number, int32_t key) const;
  PollOutcome Poll(int32_t number, std::chrono::milliseconds hold);
  size_t SessionCount() const;
  size_t HeldPolls() const;
  bool WaitForHeldPolls(size_t count, std::chrono::milliseconds timeout) const;

  // User handles.
  int32_t OpenUserHandle(int32_t session, const std::string& cn);  // 0: no such user or session
  bool CloseUserHandle(int32_t handle);
  size_t UserHandleCount() const;

  // Drops every session and handle (a PBX restart); held polls end as Dropped.
  void DropSessions();
  // Ends held polls as Aborted and keeps new ones from being held, until Resume.
  void Abort();
  void Resume();
  // Waits up to `span`, or less when aborted. Returns false when aborted.
  bool Sleep(std::chrono::milliseconds span) const;

 private:
  struct Session {
    SessionKey id;
    std::string user;
    std::string application;
    bool initialListSent = false;
    bool ended = false;
    bool dropped = false;
    std::deque<UserRecord> news;
  };
  struct Handle {
    int32_t session;
    std::string cn;
  };

  static std::string Folded(std::string_view cn);
  void Publish(const User& user);  // lock held
  std::vector<UserRecord> InitialList() const;  // lock held

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<std::string, User> users_;  // by folded cn
  std::map<int32_t, std::shared_ptr<Session>> sessions_;
  std::map<int32_t, Handle> handles_;
  int32_t nextSession_;
  int32_t nextHandle_ = 0x100;
  std::mt19937_64 random_;
  size_t heldPolls_ = 0;
  bool refuseSessions_ = false;
  bool aborted_ = false;
};

}  // namespace testpbx
