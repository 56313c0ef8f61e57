// The host's view of the provider's devices: lines with their TAPI and provider handles, and
// calls with both handles. TAPI's handles are tokens the host makes up; the provider never
// looks inside them.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/tspi.h"

namespace tapihost {

struct LineEntry {
  DWORD deviceId = 0;
  DWORD version = 0;  // negotiated TSPI version, 0 before
  HTAPILINE htLine = nullptr;
  HDRVLINE hdLine = nullptr;
  bool open = false;
  bool removed = false;  // LINE_REMOVE seen
};

struct CallEntry {
  HTAPICALL htCall = nullptr;
  HDRVCALL hdCall = nullptr;
  DWORD deviceId = 0;
  bool incoming = false;
  bool closed = false;  // lineCloseCall returned
};

class HandleTable {
 public:
  void AddLine(DWORD deviceId);
  std::optional<LineEntry> Line(DWORD deviceId) const;
  std::vector<LineEntry> Lines() const;
  void SetVersion(DWORD deviceId, DWORD version);
  // A fresh TAPI handle for the next open of the line.
  HTAPILINE NewLineHandle(DWORD deviceId);
  void LineOpened(DWORD deviceId, HDRVLINE hdLine);
  void LineClosed(DWORD deviceId);
  void LineRemoved(DWORD deviceId);
  // The device whose current or last open used that handle; kNoDevice when none.
  DWORD DeviceOf(HTAPILINE htLine) const;

  HTAPICALL NewCall(DWORD deviceId, bool incoming);
  void SetDriverHandle(HTAPICALL htCall, HDRVCALL hdCall);
  void CallClosed(HTAPICALL htCall);
  std::optional<CallEntry> CallByTapi(HTAPICALL htCall) const;
  std::optional<CallEntry> CallByDriver(HDRVCALL hdCall) const;
  std::vector<CallEntry> Calls() const;

 private:
  mutable std::mutex mutex_;
  std::map<DWORD, LineEntry> lines_;
  // The device of each line handle, indexed by token - kFirstLineToken: every event asks, and the
  // tokens are handed out in order (a hashed map cost a few cache misses an event).
  std::vector<DWORD> lineDevices_;
  // Indexed by token - kFirstCallToken: every event looks its call up, and the tokens are
  // handed out in order, so that the walks (CallByDriver, Calls) keep the order they had.
  std::vector<CallEntry> calls_;
  static constexpr uintptr_t kFirstLineToken = 0x7A10001;
  static constexpr uintptr_t kFirstCallToken = 0x7C10001;
  // The entry of a handle this table gave, or null.
  CallEntry* Call(HTAPICALL htCall);
  const CallEntry* Call(HTAPICALL htCall) const;
};

}  // namespace tapihost
