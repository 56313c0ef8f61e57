// What the PBX knows: its users, the sessions opened on it with their queues of news, the user
// handles and the calls. One lock guards it all; held polls wait on its condition variable.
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
#include <set>
#include <string>
#include <vector>

#include "call_table.h"
#include "multi_index.h"
#include "soap_response.h"
#include "testpbx/test_pbx.h"

namespace testpbx {

// Puts the name into a set of names (operations, commands) or takes it out.
void SetMember(std::set<std::string, std::less<>>& names, std::string_view name, bool on);

struct SessionKey {
  int32_t number = 0;
  int32_t key = 0;
};

// How a poll ended.
struct PollOutcome {
  enum class Kind { Records, UnknownSession, Dropped, Aborted } kind = Kind::Records;
  std::vector<UserRecord> records;
  std::vector<CallRecord> calls;
};

struct CallResult {
  CallOutcome outcome = CallOutcome::Done;
  int32_t handle = 0;
};

class PbxState {
 public:
  explicit PbxState(const Config& config);

  // User names compare without case: the key of a cn.
  static std::string Folded(std::string_view cn);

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

  // The call operations of the SOAP interface.
  CallResult UserCall(int32_t user, const Party& dialled);
  CallResult UserPickup(int32_t user, const std::string& cn, int32_t call);
  CallOutcome UserRedirect(int32_t call, const Party& to);
  CallOutcome UserClear(int32_t call, int cause);
  CallOutcome UserConnect(int32_t call);
  CallOutcome UserHold(int32_t call);
  CallOutcome UserRetrieve(int32_t call);
  CallOutcome UserTransfer(int32_t a, int32_t b);

  // The control of calls (TestPbx).
  int32_t CallFromOutside(std::string_view toCn, const Party& caller);
  int32_t CallFromUser(std::string_view fromCn, const Party& dialled);
  CallOutcome AlertFar(int32_t leg);
  CallOutcome AnswerFar(int32_t leg);
  CallOutcome ReleaseFar(int32_t leg, int cause);
  bool SetBusy(std::string_view cn, bool busy);
  bool SetSilent(std::string_view cn, bool silent);
  void ReportLegBeforeAnswer(std::string_view cn, bool on);
  // Operations answered as done without being carried out.
  void IgnoreOperation(std::string_view operation, bool on);
  bool Ignored(std::string_view operation) const;
  void NewConferenceOnTransfer(bool on);
  std::vector<Call> Calls() const;
  std::optional<Leg> GetLeg(int32_t leg) const;
  std::vector<Leg> LegsOf(std::string_view cn) const;
  std::optional<Leg> WaitForLeg(const std::function<bool(const Leg&)>& match,
                                std::chrono::milliseconds timeout) const;

  // Drops every session, handle and call (a PBX restart); held polls end as Dropped.
  void DropSessions();
  // Ends held polls as Aborted and keeps new ones from being held, until Resume.
  void Abort();
  void Resume();
  // Waits up to `span`, or less when aborted. Returns false when aborted.
  bool Sleep(std::chrono::milliseconds span) const;

 private:
  // Adds the user's folded cn to (or removes it from) a set of flagged users; false when no
  // such user.
  bool FlagUser(std::set<std::string>& flagged, std::string_view cn, bool on);
  struct Session {
    SessionKey id;
    std::string user;
    std::string application;
    bool initialListSent = false;
    bool ended = false;
    bool dropped = false;
    std::deque<UserRecord> news;
    std::deque<CallRecord> callNews;
    // For a UserCall that waits until its first record has been polled and dispatched: the
    // number of call records queued and collected, the polls begun, and the poll that last
    // collected call records.
    uint64_t queuedCalls = 0;
    uint64_t collectedCalls = 0;
    uint64_t polls = 0;
    uint64_t collectPoll = 0;
  };
  // A session that was handed call records, and the count it had queued by then.
  struct Delivery {
    std::shared_ptr<Session> session;
    uint64_t queued;
  };
  struct Handle {
    int32_t session;
    std::string cn;
  };

  using UserMap = std::map<std::string, User>;  // by folded cn
  using HandleMap = std::map<int32_t, Handle>;

  // The GUID of a user added without one, as Config::guidForm says; lock held.
  std::string NewGuid(std::string_view cn);
  // Stores the user under its folded cn, in place of any user of that name, and files its
  // numbers; lock held.
  void Store(const User& user);
  UserMap::iterator Unstore(UserMap::iterator user);  // lock held
  // Forgets a user handle with its index entries; lock held.
  HandleMap::iterator ForgetHandle(HandleMap::iterator handle);
  void Publish(const User& user);  // lock held
  std::vector<UserRecord> InitialList() const;  // lock held
  // The rest lock held.
  std::vector<Delivery> PublishCalls(const CallRecords& records);
  bool Delivered(const std::vector<Delivery>& deliveries) const;
  // Publishes the records of an operation that makes a new leg for the user; when the user
  // reports legs before the answer, waits (bounded) until they are delivered.
  void PublishBeforeAnswer(std::unique_lock<std::mutex>& lock, const User& user,
                           const CallRecords& records);
  const User* FindUser(std::string_view cn) const;
  const User* UserOfHandle(int32_t handle) const;
  Endpoint EndpointOf(const User& user) const;
  std::optional<Endpoint> Resolve(const Party& dialled) const;
  // Runs a table operation and publishes its records.
  template <class Operation>
  auto Change(Operation operation);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  UserMap users_;
  // Folded cns by e164 and by h323, so that dialling and searching by number find the user
  // without walking every user.
  MultiIndex<std::string, std::string> byE164_;
  MultiIndex<std::string, std::string> byH323_;
  std::map<std::string, int> guidsGiven_;  // by folded cn: GUIDs made for that name so far
  std::map<int32_t, std::shared_ptr<Session>> sessions_;
  HandleMap handles_;
  // Handles by the folded cn of their user and by session: publishing a call record and ending
  // a session cost the same for 2 users as for 10,000.
  MultiIndex<std::string, int32_t> handlesOfUser_;
  MultiIndex<int32_t, int32_t> handlesOfSession_;
  int32_t nextSession_;
  int32_t nextHandle_ = 0x100;
  std::mt19937_64 random_;
  CallTable calls_{random_};
  std::set<std::string> busy_;       // folded cns
  std::set<std::string> silent_;     // folded cns
  std::set<std::string> earlyLegs_;  // folded cns
  std::set<std::string, std::less<>> ignored_;  // operation names
  bool newConfOnTransfer_ = false;
  const Config& config_;
  size_t heldPolls_ = 0;
  bool refuseSessions_ = false;
  bool aborted_ = false;
};

}  // namespace testpbx
