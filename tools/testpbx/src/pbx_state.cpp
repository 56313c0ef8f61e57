/*
 * Holds the PBX's users, sessions, user handles and calls behind one mutex, with one condition
 * variable for everything that waits. A change to a user or call is queued as news in the sessions
 * it concerns, and a held Poll wakes up and takes it away. Users are keyed by lower-cased cn, and
 * the indexes by number, by user and by session must change together with the maps they point
 * into. Call operations run in the CallTable, whose records PublishCalls then copies to each
 * handle open on the leg's user. Helpers such as Store, FindUser, Resolve and PublishCalls expect
 * the lock to be held already.
 */
#include "pbx_state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace testpbx {
namespace {

// What the PBX dials out: digits, with a leading '+' or the key pad's '*' and '#'.
bool IsNumber(std::string_view text) {
  // At most one '+' is taken off: "+49*7" is a number, while "+" alone and "4+9" are not.
  if (text.starts_with('+')) text.remove_prefix(1);
  return !text.empty() && text.find_first_not_of("0123456789*#") == std::string_view::npos;
}

}  // namespace

PbxState::PbxState(const Config& config) : random_(std::random_device{}()), config_(config) {
  // Session numbers start somewhere else in every run, so a stale number is never valid.
  nextSession_ = static_cast<int32_t>(1000 + random_() % 100000);
}

// The common key for user names: without it "Anna" and "anna" would be two users. The cast to
// unsigned char is needed because tolower is undefined for negative values.
std::string PbxState::Folded(std::string_view cn) {
  std::string folded(cn);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

std::string PbxState::NewGuid(std::string_view cn) {
  if (config_.guidForm == Config::GuidForm::Empty) return {};
  // FNV-1a over the seed, the cn and how often the cn was added before, twice with different
  // starts: the same users added in the same order get the same GUIDs in every run, and a user
  // added again (a new user of an old name) gets a new one.
  const std::string key =
      config_.guidSeed + '\n' + Folded(cn) + '\n' + std::to_string(guidsGiven_[Folded(cn)]++);
  // Each run yields 64 bits, written as 16 hex digits, so the two runs fill the 32.
  auto fnv = [&key](uint64_t hash) {
    for (unsigned char c : key) hash = (hash ^ c) * 0x100000001b3ULL;
    return hash;
  };
  // As the PBX writes them: 32 hex digits, no braces or dashes.
  char guid[40];
  std::snprintf(guid, sizeof guid, "%016llx%016llx",
                static_cast<unsigned long long>(fnv(0xcbf29ce484222325ULL)),
                static_cast<unsigned long long>(fnv(0x84222325cbf29ce4ULL)));
  // The short form drops the last digit only.
  const size_t digits = config_.guidForm == Config::GuidForm::Short ? 31 : 32;
  return std::string(guid, digits);
}

// Replaces a user of the same folded name. The old entry is unstored first, or a user whose number
// changed from 11 to 12 would still be found under 11. Empty numbers are not indexed, so a lookup
// of an empty number finds nobody.
void PbxState::Store(const User& user) {
  std::string folded = Folded(user.cn);
  if (auto old = users_.find(folded); old != users_.end()) Unstore(old);
  if (!user.e164.empty()) byE164_.Add(user.e164, folded);
  if (!user.h323.empty()) byH323_.Add(user.h323, folded);
  users_.emplace(std::move(folded), user);
}

// The index entries go first, because they are found through the numbers and the key that the
// erase destroys. A user without a number needs no special case, as removing an unfiled key does
// nothing.
PbxState::UserMap::iterator PbxState::Unstore(UserMap::iterator user) {
  byE164_.Remove(user->second.e164, user->first);
  byH323_.Remove(user->second.h323, user->first);
  return users_.erase(user);
}

// Takes the handle out of both indexes and then the map. The caller must not be walking either
// index set at the time, since this changes them.
PbxState::HandleMap::iterator PbxState::ForgetHandle(HandleMap::iterator handle) {
  handlesOfUser_.Remove(Folded(handle->second.cn), handle->first);
  handlesOfSession_.Remove(handle->second.session, handle->first);
  return handles_.erase(handle);
}

void PbxState::Publish(const User& user) {
  for (auto& [number, session] : sessions_) {
    // A session that has not polled yet is skipped: its first poll builds the whole list from the
    // users of that moment and so includes this change.
    if (session->initialListSent) session->news.push_back(UserRecord{user, false});
  }
  changed_.notify_all();
}

std::string PbxState::AddUser(User user) {
  std::lock_guard lock(mutex_);
  if (user.guid.empty()) user.guid = NewGuid(user.cn);
  Store(user);
  Publish(user);
  return user.guid;
}

bool PbxState::RemoveUser(std::string_view cn) {
  std::lock_guard lock(mutex_);
  auto found = users_.find(Folded(cn));
  if (found == users_.end()) return false;
  // Copied before the entry is erased, to be announced as inactive at the end.
  User gone = found->second;
  gone.active = false;
  CallRecords records;
  for (const Leg& leg : calls_.Legs()) {
    if (Folded(leg.user) == Folded(cn)) calls_.Clear(leg.handle, kCauseNormal, records);
  }
  // The last call records must be published while the user's handles still exist, because they are
  // delivered through those handles.
  PublishCalls(records);
  Unstore(found);
  // Works on a copy of the set, since ForgetHandle removes elements from the original.
  for (int32_t handle : std::set(handlesOfUser_.Of(Folded(cn)))) ForgetHandle(handles_.find(handle));
  Publish(gone);
  return true;
}

// The change runs on a copy and under the lock, so it must not call back into this object. Because
// the old entry is removed and the new one stored afresh, the callback may alter the numbers and
// the indexes still follow.
bool PbxState::ChangeUser(std::string_view cn, const std::function<void(User&)>& change) {
  std::lock_guard lock(mutex_);
  auto found = users_.find(Folded(cn));
  if (found == users_.end()) return false;
  User user = found->second;
  change(user);
  Unstore(found);
  Store(user);
  Publish(user);
  return true;
}

std::optional<User> PbxState::GetUser(std::string_view cn) const {
  std::lock_guard lock(mutex_);
  auto found = users_.find(Folded(cn));
  if (found == users_.end()) return std::nullopt;
  return found->second;
}

std::vector<User> PbxState::Users() const {
  std::lock_guard lock(mutex_);
  std::vector<User> users;
  for (const auto& [key, user] : users_) users.push_back(user);
  return users;
}

// Returns up to count users in folded name order, starting at cn or, with next, just after it.
// With anna, bert and carl, a search from "bert" for 2 gives bert and carl, or with next only
// carl. A client can page by passing the last cn it got.
std::vector<User> PbxState::FindUsers(const std::string& cn, const std::string& h323,
                                      const std::string& e164, int count, bool next) const {
  std::lock_guard lock(mutex_);
  std::vector<User> found;
  std::string from = Folded(cn);
  auto wanted = [&](const User& user) {
    return (h323.empty() || user.h323 == h323) && (e164.empty() || user.e164 == e164);
  };
  auto take = [&](auto it, auto end, auto userOf) {
    for (; it != end && static_cast<int>(found.size()) < count; ++it) {
      const User& user = userOf(it);
      if (wanted(user)) found.push_back(user);
    }
  };
  if (e164.empty() && h323.empty()) {
    auto it = next ? users_.upper_bound(from) : users_.lower_bound(from);
    take(it, users_.end(), [](auto at) -> const User& { return at->second; });
    return found;
  }
  // A search by number walks only the users of that number.
  const std::set<std::string>& named = e164.empty() ? byH323_.Of(h323) : byE164_.Of(e164);
  auto it = next ? named.upper_bound(from) : named.lower_bound(from);
  take(it, named.end(), [this](auto at) -> const User& { return users_.at(*at); });
  return found;
}

void PbxState::RefuseSessions(bool refuse) {
  std::lock_guard lock(mutex_);
  refuseSessions_ = refuse;
}

SessionKey PbxState::OpenSession(const std::string& user, const std::string& application) {
  std::lock_guard lock(mutex_);
  if (refuseSessions_) return {};
  auto session = std::make_shared<Session>();
  // The key lies between 1 and 0x7ffffffe, so it is neither 0 nor negative.
  session->id = {nextSession_++, static_cast<int32_t>(1 + random_() % 0x7ffffffe)};
  session->user = user;
  session->application = application;
  sessions_[session->id.number] = session;
  return session->id;
}

bool PbxState::EndSession(int32_t number) {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(number);
  if (found == sessions_.end()) return false;
  // A poll still held keeps its own pointer to the session, so the flag reaches it even after the
  // map entry is gone. It then returns the news queued so far, and the next poll finds the session
  // unknown.
  found->second->ended = true;
  sessions_.erase(found);
  for (int32_t handle : std::set(handlesOfSession_.Of(number))) ForgetHandle(handles_.find(handle));
  changed_.notify_all();
  return true;
}

bool PbxState::SessionMatches(int32_t number, int32_t key) const {
  std::lock_guard lock(mutex_);
  auto found = sessions_.find(number);
  return found != sessions_.end() && found->second->id.key == key;
}

std::vector<UserRecord> PbxState::InitialList() const {
  std::vector<UserRecord> records;
  for (const auto& [key, user] : users_) records.push_back(UserRecord{user, false});
  // The end marker is a record with an empty user.
  records.push_back(UserRecord{User{}, true});
  return records;
}

// The first poll of a session returns the full user list at once; later ones wait until there is
// news or the hold runs out, in which case the records are empty. Call news queued before the
// first poll stays queued for the second.
PollOutcome PbxState::Poll(int32_t number, std::chrono::milliseconds hold) {
  std::unique_lock lock(mutex_);
  auto found = sessions_.find(number);
  if (found == sessions_.end()) return {PollOutcome::Kind::UnknownSession, {}, {}};
  // The wait below lets go of the lock, and the session may be removed meanwhile; this pointer
  // keeps it alive.
  std::shared_ptr<Session> session = found->second;
  ++session->polls;
  // Wakes a caller in PublishBeforeAnswer, for whom the start of a new poll proves that the
  // previous answer was handled.
  changed_.notify_all();
  if (!session->initialListSent) {
    session->initialListSent = true;
    return {PollOutcome::Kind::Records, InitialList(), {}};
  }
  ++heldPolls_;
  changed_.notify_all();
  changed_.wait_for(lock, hold, [&] {
    return !session->news.empty() || !session->callNews.empty() || session->ended ||
           session->dropped || aborted_;
  });
  --heldPolls_;
  // Checked ahead of the news, which stays queued in the session and can be collected after
  // Resume.
  if (aborted_) return {PollOutcome::Kind::Aborted, {}, {}};
  if (session->dropped) return {PollOutcome::Kind::Dropped, {}, {}};
  PollOutcome outcome;
  outcome.records.assign(std::make_move_iterator(session->news.begin()),
                         std::make_move_iterator(session->news.end()));
  session->news.clear();
  if (!session->callNews.empty()) {
    outcome.calls.assign(std::make_move_iterator(session->callNews.begin()),
                         std::make_move_iterator(session->callNews.end()));
    session->callNews.clear();
    // Everything queued has just been moved out, so the collected count catches up with the queued
    // one. The poll's number is noted as well, for Delivered to see when a later poll begins.
    session->collectedCalls = session->queuedCalls;
    session->collectPoll = session->polls;
    changed_.notify_all();
  }
  return outcome;
}

size_t PbxState::SessionCount() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

size_t PbxState::HeldPolls() const {
  std::lock_guard lock(mutex_);
  return heldPolls_;
}

bool PbxState::WaitForHeldPolls(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return heldPolls_ >= count; });
}

// Opens a monitor of one user for one session and returns its handle, or 0 when either is unknown.
// The same user can be monitored by several handles, and each gets its own copy of the call
// records.
int32_t PbxState::OpenUserHandle(int32_t session, const std::string& cn) {
  std::lock_guard lock(mutex_);
  auto open = sessions_.find(session);
  const User* user = FindUser(cn);
  if (open == sessions_.end() || !user) return 0;
  int32_t handle = nextHandle_++;
  handles_[handle] = Handle{session, user->cn};
  handlesOfUser_.Add(Folded(user->cn), handle);
  handlesOfSession_.Add(session, handle);
  // A new monitor of the user learns of the calls the user is in.
  for (Leg& leg : calls_.LegsOf(user->cn)) {
    open->second->callNews.push_back(CallRecord{handle, std::move(leg), true});
    // Counted like the records from PublishCalls, so that the numbers Delivered compares stay in
    // step with the queue.
    ++open->second->queuedCalls;
  }
  changed_.notify_all();
  return handle;
}

bool PbxState::CloseUserHandle(int32_t handle) {
  std::lock_guard lock(mutex_);
  auto found = handles_.find(handle);
  if (found == handles_.end()) return false;
  ForgetHandle(found);
  return true;
}

size_t PbxState::UserHandleCount() const {
  std::lock_guard lock(mutex_);
  return handles_.size();
}

void PbxState::DropSessions() {
  std::lock_guard lock(mutex_);
  // Marked before the map is cleared, so that held polls return Dropped and not an unknown
  // session. Users are kept, while handles and calls go without any records, as no session is left
  // to receive them.
  for (auto& [number, session] : sessions_) session->dropped = true;
  sessions_.clear();
  handles_.clear();
  handlesOfUser_.Clear();
  handlesOfSession_.Clear();
  calls_.ClearAll();
  changed_.notify_all();
}

// Lasts until Resume: polls that would wait return Aborted immediately, and Sleep and the wait for
// early legs end as well.
void PbxState::Abort() {
  std::lock_guard lock(mutex_);
  aborted_ = true;
  changed_.notify_all();
}

void PbxState::Resume() {
  std::lock_guard lock(mutex_);
  aborted_ = false;
}

// True when the whole span has passed, false when an abort cut it short or was already in force.
bool PbxState::Sleep(std::chrono::milliseconds span) const {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, span, [&] { return aborted_; });
}

// The pointer leads into the user map, so it holds only until that user is stored again or
// removed, and must not be used after the lock was let go.
const User* PbxState::FindUser(std::string_view cn) const {
  auto found = users_.find(Folded(cn));
  return found == users_.end() ? nullptr : &found->second;
}

const User* PbxState::UserOfHandle(int32_t handle) const {
  auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : FindUser(found->second.cn);
}

Endpoint PbxState::EndpointOf(const User& user) const {
  Endpoint endpoint;
  endpoint.party = Party{user.cn, user.e164, user.h323, user.dn};
  endpoint.user = user.cn;
  endpoint.busy = busy_.count(Folded(user.cn)) > 0;
  endpoint.silent = silent_.count(Folded(user.cn)) > 0;
  // A park or waiting user takes every call at once.
  endpoint.answers = user.type == "waiting";
  return endpoint;
}

// A cn takes precedence: if it names no user there is no destination, even when a number was given
// too.
std::optional<Endpoint> PbxState::Resolve(const Party& dialled) const {
  if (!dialled.cn.empty()) {
    const User* user = FindUser(dialled.cn);
    if (!user) return std::nullopt;
    return EndpointOf(*user);
  }
  // The first user by name that has the number dialled: e164 first, h323 when no e164.
  const std::set<std::string>& named =
      dialled.e164.empty() ? byH323_.Of(dialled.h323) : byE164_.Of(dialled.e164);
  if (!named.empty()) return EndpointOf(users_.at(*named.begin()));
  // Any other number is outside the PBX; a name that is no user's leads nowhere.
  if (!IsNumber(dialled.e164)) return std::nullopt;
  Endpoint outside;
  outside.party = dialled;
  outside.answers = config_.outsideAnswers;
  return outside;
}

// Copies each record once per handle open on the leg's user, so a session with two handles on that
// user gets two. Each delivery notes the session's running count: with 3 records queued so far,
// the next two are numbered 4 and 5.
std::vector<PbxState::Delivery> PbxState::PublishCalls(const CallRecords& records) {
  std::vector<Delivery> deliveries;
  for (const CallRecord& record : records) {
    for (int32_t handle : handlesOfUser_.Of(Folded(record.leg.user))) {
      auto session = sessions_.find(handles_.at(handle).session);
      if (session == sessions_.end()) continue;
      CallRecord copy = record;
      copy.user = handle;
      session->second->callNews.push_back(std::move(copy));
      deliveries.push_back({session->second, ++session->second->queuedCalls});
    }
  }
  // Notifies even without a delivery, because WaitForLeg looks at the legs themselves and not at
  // the sessions' news.
  changed_.notify_all();
  return deliveries;
}

bool PbxState::Delivered(const std::vector<Delivery>& deliveries) const {
  // Delivered means collected by a poll and dispatched: the session has begun a later poll.
  for (const Delivery& delivery : deliveries) {
    const Session& session = *delivery.session;
    // Such a session will never poll again, so waiting for it would only use up the timeout.
    if (session.ended || session.dropped) continue;
    // If record 5 is collected by poll 7, the condition is met only once poll 8 has started.
    if (session.collectedCalls < delivery.queued || session.polls <= session.collectPoll)
      return false;
  }
  return true;
}

// Waits for delivery only when the user is flagged for early legs, and no longer than
// earlyLegWait. The lock is released while waiting, since the polls need it to collect the
// records; afterwards the caller must not touch the user reference.
void PbxState::PublishBeforeAnswer(std::unique_lock<std::mutex>& lock, const User& user,
                                   const CallRecords& records) {
  // Decided before the wait: the user may be gone once the lock was let go.
  bool early = earlyLegs_.count(Folded(user.cn)) > 0;
  std::vector<Delivery> deliveries = PublishCalls(records);
  if (early) {
    changed_.wait_for(lock, config_.earlyLegWait,
                      [&] { return aborted_ || Delivered(deliveries); });
  }
}

// The common frame of the call operations: runs one under the lock and publishes its records
// before the lock is released, so sessions see changes in the order they happened. Its return type
// is deduced, so it must stand above its callers.
template <class Operation>
auto PbxState::Change(Operation operation) {
  std::lock_guard lock(mutex_);
  CallRecords records;
  auto result = operation(records);
  PublishCalls(records);
  return result;
}

// Runs in two steps instead of through Change, because the Dialing record may have to reach the
// client before the call moves on and before the handle is returned.
CallResult PbxState::UserCall(int32_t userHandle, const Party& dialled) {
  std::unique_lock lock(mutex_);
  const User* user = UserOfHandle(userHandle);
  if (!user) return {CallOutcome::UnknownUser, 0};
  std::optional<Endpoint> to = Resolve(dialled);
  if (!to) return {CallOutcome::NoDestination, 0};
  CallRecords records;
  int32_t call = 0;
  int32_t handle = calls_.Open(EndpointOf(*user), *to, call, records);
  PublishBeforeAnswer(lock, *user, records);
  // Emptied so that the Dialing record is not published a second time with those from Route.
  records.clear();
  calls_.Route(call, records);
  PublishCalls(records);
  return {CallOutcome::Done, handle};
}

CallResult PbxState::UserPickup(int32_t userHandle, const std::string& cn, int32_t call) {
  std::unique_lock lock(mutex_);
  const User* user = UserOfHandle(userHandle);
  if (!user) return {CallOutcome::UnknownUser, 0};
  const User* target = cn.empty() ? nullptr : FindUser(cn);
  if (!cn.empty() && !target) return {CallOutcome::NoDestination, 0};
  CallRecords records;
  // The stored spelling of the cn is passed on, since the call table files legs by the cn as
  // given.
  int32_t handle = calls_.Pickup(EndpointOf(*user), target ? target->cn : std::string(), call,
                                 !config_.pickedLegOutgoing, records);
  PublishBeforeAnswer(lock, *user, records);
  return {handle ? CallOutcome::Done : CallOutcome::NoDestination, handle};
}

CallOutcome PbxState::UserRedirect(int32_t call, const Party& to) {
  return Change([&](CallRecords& records) {
    // Checked before the destination, so an unknown leg is reported as such even when the
    // destination is unknown too.
    if (!calls_.Find(call)) return CallOutcome::UnknownCall;
    std::optional<Endpoint> endpoint = Resolve(to);
    if (!endpoint) return CallOutcome::NoDestination;
    return calls_.Redirect(call, *endpoint, config_.redirectKeepsFarConnected, records);
  });
}

CallOutcome PbxState::UserClear(int32_t call, int cause) {
  return Change([&](CallRecords& records) { return calls_.Clear(call, cause, records); });
}

CallOutcome PbxState::UserConnect(int32_t call) {
  return Change([&](CallRecords& records) { return calls_.Connect(call, records); });
}

CallOutcome PbxState::UserHold(int32_t call) {
  return Change([&](CallRecords& records) { return calls_.Hold(call, records); });
}

CallOutcome PbxState::UserRetrieve(int32_t call) {
  return Change([&](CallRecords& records) { return calls_.Retrieve(call, records); });
}

CallOutcome PbxState::UserTransfer(int32_t a, int32_t b) {
  return Change(
      [&](CallRecords& records) { return calls_.Transfer(a, b, newConfOnTransfer_, records); });
}

// The caller's endpoint has no user, which marks it as an outside party. Open therefore returns 0,
// and the result is the handle of side 1, the called user's leg, or 0 if that leg is already gone
// after routing.
int32_t PbxState::CallFromOutside(std::string_view toCn, const Party& caller) {
  return Change([&](CallRecords& records) -> int32_t {
    const User* user = FindUser(toCn);
    if (!user) return 0;
    Endpoint from;
    from.party = caller;
    int32_t call = 0;
    calls_.Open(from, EndpointOf(*user), call, records);
    calls_.Route(call, records);
    return calls_.HandleOf(call, 1);
  });
}

// Unlike UserCall this needs no user handle and never waits for delivery, so the whole setup is
// published in one go.
int32_t PbxState::CallFromUser(std::string_view fromCn, const Party& dialled) {
  return Change([&](CallRecords& records) -> int32_t {
    const User* user = FindUser(fromCn);
    std::optional<Endpoint> to = Resolve(dialled);
    if (!user || !to) return 0;
    int32_t call = 0;
    int32_t handle = calls_.Open(EndpointOf(*user), *to, call, records);
    calls_.Route(call, records);
    return handle;
  });
}

CallOutcome PbxState::AlertFar(int32_t leg) {
  return Change([&](CallRecords& records) { return calls_.AlertFar(leg, records); });
}

CallOutcome PbxState::AnswerFar(int32_t leg) {
  return Change([&](CallRecords& records) { return calls_.AnswerFar(leg, records); });
}

CallOutcome PbxState::ReleaseFar(int32_t leg, int cause) {
  return Change([&](CallRecords& records) { return calls_.ReleaseFar(leg, cause, records); });
}

// Takes the lock itself, so callers must not hold it. Names are kept folded, the form in which
// EndpointOf looks them up when a call is set up.
bool PbxState::FlagUser(std::set<std::string>& flagged, std::string_view cn, bool on) {
  std::lock_guard lock(mutex_);
  if (!FindUser(cn)) return false;
  if (on) {
    flagged.insert(Folded(cn));
  } else {
    flagged.erase(Folded(cn));
  }
  return true;
}

bool PbxState::SetBusy(std::string_view cn, bool busy) { return FlagUser(busy_, cn, busy); }

bool PbxState::SetSilent(std::string_view cn, bool silent) { return FlagUser(silent_, cn, silent); }

// The user need not exist yet, so the setting can be made before the user is added.
void PbxState::ReportLegBeforeAnswer(std::string_view cn, bool on) {
  std::lock_guard lock(mutex_);
  if (on) {
    earlyLegs_.insert(Folded(cn));
  } else {
    earlyLegs_.erase(Folded(cn));
  }
}

// Names are compared exactly here, case included, unlike the users' names. Adding one twice or
// removing an absent one changes nothing.
void SetMember(std::set<std::string, std::less<>>& names, std::string_view name, bool on) {
  if (on) {
    names.emplace(name);
  } else if (auto found = names.find(name); found != names.end()) {
    names.erase(found);
  }
}

void PbxState::IgnoreOperation(std::string_view operation, bool on) {
  std::lock_guard lock(mutex_);
  SetMember(ignored_, operation, on);
}

bool PbxState::Ignored(std::string_view operation) const {
  std::lock_guard lock(mutex_);
  return ignored_.find(operation) != ignored_.end();
}

void PbxState::NewConferenceOnTransfer(bool on) {
  std::lock_guard lock(mutex_);
  newConfOnTransfer_ = on;
}

std::vector<Call> PbxState::Calls() const {
  std::lock_guard lock(mutex_);
  return calls_.Calls();
}

std::optional<Leg> PbxState::GetLeg(int32_t leg) const {
  std::lock_guard lock(mutex_);
  return calls_.Find(leg);
}

std::vector<Leg> PbxState::LegsOf(std::string_view cn) const {
  std::lock_guard lock(mutex_);
  // Goes through all legs and compares folded names, so any spelling of the cn works; the call
  // table's own lookup needs the exact one.
  std::vector<Leg> legs = calls_.Legs();
  std::erase_if(legs, [&](const Leg& leg) { return Folded(leg.user) != Folded(cn); });
  return legs;
}

// Returns the first matching leg in handle order, or nullopt at the timeout. The match runs under
// the lock, possibly many times, so it must not call back into this object.
std::optional<Leg> PbxState::WaitForLeg(const std::function<bool(const Leg&)>& match,
                                        std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  std::optional<Leg> found;
  changed_.wait_for(lock, timeout, [&] {
    for (Leg& leg : calls_.Legs()) {
      if (!match(leg)) continue;
      found = std::move(leg);
      return true;
    }
    return false;
  });
  return found;
}

}  // namespace testpbx
