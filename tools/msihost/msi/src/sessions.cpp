// The installation sessions of the process, by handle.
#include <map>
#include <mutex>

#include "msi/msi.h"

namespace msi {
namespace {

constexpr UINT kAccessDenied = 5;
constexpr UINT kInvalidHandle = 6;
constexpr UINT kInvalidParameter = 87;

struct Session {
  bool deny = false;
  bool rebootAtEnd = false;
};

// Open sessions by handle. Each method holds the mutex throughout, so the map and the handle
// counter change together.
class Sessions {
 public:
  MSIHANDLE Open(bool deny) {
    std::lock_guard lock(mutex_);
    sessions_[next_] = Session{deny, false};
    // The counter only moves forward, so closing a session does not free its handle for the next
    // one.
    return next_++;
  }
  void Close(MSIHANDLE handle) {
    std::lock_guard lock(mutex_);
    sessions_.erase(handle);
  }
  UINT SetMode(MSIHANDLE handle, int mode, BOOL state) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(handle);
    // The order of the checks decides the answer: an unknown handle gives 6 whatever the mode, and
    // an unsupported mode gives 87 even in a denied session.
    if (it == sessions_.end()) return kInvalidHandle;
    if (mode != MSIRUNMODE_REBOOTATEND) return kInvalidParameter;
    if (it->second.deny) return kAccessDenied;
    // FALSE withdraws an earlier request.
    it->second.rebootAtEnd = state != FALSE;
    return 0;
  }
  bool RebootRequested(MSIHANDLE handle) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(handle);
    // A closed or unknown handle reads as no request.
    return it != sessions_.end() && it->second.rebootAtEnd;
  }

 private:
  std::mutex mutex_;
  std::map<MSIHANDLE, Session> sessions_;
  MSIHANDLE next_ = 0x5001;  // handles are small numbers, never 0
};

// Created at the first call and shared by the whole process.
Sessions& All() {
  static Sessions sessions;
  return sessions;
}

}  // namespace

MSIHANDLE OpenSession(bool deny) { return All().Open(deny); }
void CloseSession(MSIHANDLE hInstall) { All().Close(hInstall); }
bool RebootRequested(MSIHANDLE hInstall) { return All().RebootRequested(hInstall); }

}  // namespace msi

UINT MsiSetMode(MSIHANDLE hInstall, int eRunMode, BOOL fState) { return msi::All().SetMode(hInstall, eRunMode, fState); }
