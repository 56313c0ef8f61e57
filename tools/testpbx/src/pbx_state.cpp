#include "pbx_state.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace testpbx {

PbxState::PbxState() : random_(std::random_device{}()) {
  // Session numbers start somewhere else in every run, so a stale number is never valid.
  nextSession_ = static_cast<int32_t>(1000 + random_() % 100000);
}

std::string PbxState::Folded(std::string_view cn) {
  std::string folded(cn);
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

void PbxState::Publish(const User& user) {
  for (auto& [number, session] : sessions_) {
    if (session->initialListSent) session->news.push_back(UserRecord{user, false});
  }
  changed_.notify_all();
}

std::string PbxState::AddUser(User user) {
  std::lock_guard lock(mutex_);
  if (user.guid.empty()) {
    // As the PBX writes them: 32 hex digits, no braces or dashes.
    char guid[40];
    std::snprintf(guid, sizeof guid, "%016llx%016llx", static_cast<unsigned long long>(random_()),
                  static_cast<unsigned long long>(random_()));
    user.guid = guid;
  }
  users_[Folded(user.cn)] = user;
  Publish(user);
  return user.guid;
}

bool PbxState::RemoveUser(std::string_view cn) {
  std::lock_guard lock(mutex_);
  auto found = users_.find(Folded(cn));
  if (found == users_.end()) return false;
  User gone = found->second;
  gone.active = false;
  users_.erase(found);
  std::erase_if(handles_, [&](const auto& entry) { return Folded(entry.second.cn) == Folded(cn); });
  Publish(gone);
  return true;
}

bool PbxState::ChangeUser(std::string_view cn, const std::function<void(User&)>& change) {
  std::lock_guard lock(mutex_);
  auto found = users_.find(Folded(cn));
  if (found == users_.end()) return false;
  User user = found->second;
  change(user);
  users_.erase(found);
  users_[Folded(user.cn)] = user;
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

std::vector<User> PbxState::FindUsers(const std::string& cn, const std::string& h323,
                                      const std::string& e164, int count, bool next) const {
  std::lock_guard lock(mutex_);
  std::vector<User> found;
  std::string from = Folded(cn);
  auto it = next ? users_.upper_bound(from) : users_.lower_bound(from);
  for (; it != users_.end() && static_cast<int>(found.size()) < count; ++it) {
    const User& user = it->second;
    if (!h323.empty() && user.h323 != h323) continue;
    if (!e164.empty() && user.e164 != e164) continue;
    found.push_back(user);
  }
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
  found->second->ended = true;
  sessions_.erase(found);
  std::erase_if(handles_, [&](const auto& entry) { return entry.second.session == number; });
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
  records.push_back(UserRecord{User{}, true});
  return records;
}

PollOutcome PbxState::Poll(int32_t number, std::chrono::milliseconds hold) {
  std::unique_lock lock(mutex_);
  auto found = sessions_.find(number);
  if (found == sessions_.end()) return {PollOutcome::Kind::UnknownSession, {}};
  std::shared_ptr<Session> session = found->second;
  if (!session->initialListSent) {
    session->initialListSent = true;
    return {PollOutcome::Kind::Records, InitialList()};
  }
  ++heldPolls_;
  changed_.notify_all();
  changed_.wait_for(lock, hold, [&] {
    return !session->news.empty() || session->ended || session->dropped || aborted_;
  });
  --heldPolls_;
  if (aborted_) return {PollOutcome::Kind::Aborted, {}};
  if (session->dropped) return {PollOutcome::Kind::Dropped, {}};
  PollOutcome outcome;
  outcome.records.assign(std::make_move_iterator(session->news.begin()),
                         std::make_move_iterator(session->news.end()));
  session->news.clear();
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

int32_t PbxState::OpenUserHandle(int32_t session, const std::string& cn) {
  std::lock_guard lock(mutex_);
  if (!sessions_.count(session) || !users_.count(Folded(cn))) return 0;
  int32_t handle = nextHandle_++;
  handles_[handle] = Handle{session, cn};
  return handle;
}

bool PbxState::CloseUserHandle(int32_t handle) {
  std::lock_guard lock(mutex_);
  return handles_.erase(handle) > 0;
}

size_t PbxState::UserHandleCount() const {
  std::lock_guard lock(mutex_);
  return handles_.size();
}

void PbxState::DropSessions() {
  std::lock_guard lock(mutex_);
  for (auto& [number, session] : sessions_) session->dropped = true;
  sessions_.clear();
  handles_.clear();
  changed_.notify_all();
}

void PbxState::Abort() {
  std::lock_guard lock(mutex_);
  aborted_ = true;
  changed_.notify_all();
}

void PbxState::Resume() {
  std::lock_guard lock(mutex_);
  aborted_ = false;
}

bool PbxState::Sleep(std::chrono::milliseconds span) const {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, span, [&] { return aborted_; });
}

}  // namespace testpbx
