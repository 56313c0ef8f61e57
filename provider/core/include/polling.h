// The device's connections for work items that no TAPI request carries:
//
// - Polling: the poll loop. Each poll item runs one long PBX::Poll with itself as the sink and
//   queues its successor, so exactly one poll is outstanding while the session lasts. User
//   records create, update and remove lines at run time; call records go to the line that owns
//   the user handle. The record that ends the initial user list releases the device's start.
//   The same connection runs the trunk query once after every connection (Polling::trunks).
// - HouseKeeping: the process-wide loop that cleans the conference bookkeeping every 2 s.
//
// Both never hold TAPI requests, so every work item reaches their UnsolicitedEvent. The device's
// connection thread owns the Polling object and sets its two flags; a poll item that finds the
// session not connected (or the thread terminating) ends its chain. Once the thread is
// terminating the device may be gone before a poll the PBX holds returns: from then on the
// loop hands no record on and touches nothing of the device.
#pragma once

#include <atomic>
#include <string>

#include "connection.h"
#include "pbx.h"
#include "platform/types.h"
#include "threadpool.h"

class CTSPDevice;
class CTSPLine;

class Polling : public CTSPIConnection, public PBXUser {
 public:
  explicit Polling(CTSPDevice& device);

  // Set by the connection thread only, under the object lock: the records of a poll are handled
  // under it, so once terminating is set none is being handed to the device and none will be.
  void SetState(bool fTerminating, bool fConnected);
  bool IsTerminating() const { return m_fTerminating.load(); }
  bool IsConnected() const { return m_fConnected.load(); }

  // ---- CTSPIConnection ----
  DWORD GetPermanentDeviceID() const override { return 0; }
  // Work item types Poll (true: its successor is queued) and TrunkQuery; anything else is
  // traced and refused.
  bool UnsolicitedEvent(LPCVOID lpData) override;

  // ---- PBXUser: records of a poll, on the worker that runs it, under the device lock ----
  void UserInfo(const PBXUserInfo& record) override;
  void CallInfo(const PBXCallInfo& record) override;

  // The collector of the trunk query: the trunk users give the trunk prefix, the user "_PARK_"
  // of type "waiting" marks the park user present. Call records are ignored.
  class trunks : public PBXUser {
   public:
    explicit trunks(CTSPDevice& device) : m_device(device) {}
    void UserInfo(const PBXUserInfo& record) override;
    void CallInfo(const PBXCallInfo&) override {}
    // The cn of the last user delivered: where the next page starts.
    const std::u16string& LastCn() const { return m_strLastCn; }
    void SetLastCn(std::u16string cn) { m_strLastCn = std::move(cn); }

   private:
    std::u16string m_strLastCn;
    CTSPDevice& m_device;
  };

  static constexpr int kTrunkPage = 50;
  static constexpr LPCWSTR kParkUser = u"_PARK_";

 private:
  class Gate;

  // The PBX while the loop may run (object lock held); null otherwise.
  PBX* RunnablePBX() const;
  void TraceNoop() const;
  void Poll(PBX& pbx, const CPBXEvent& event);
  void QueueSuccessor(const CPBXEvent& event);
  void QueryTrunks(PBX& pbx);
  // The user's line: by its GUID, or by its cn when the GUID cannot name a key; null when
  // it has none (a GUID not seen before gets its permanent id here).
  CTSPLine* LineOf(const PBXUserInfo& record);
  void OnActiveUser(CTSPLine* pLine, const PBXUserInfo& record);
  void OnInactiveUser(CTSPLine* pLine, const PBXUserInfo& record);

  CTSPDevice& m_device;
  std::atomic<bool> m_fTerminating{false};
  std::atomic<bool> m_fConnected{false};
};

class HouseKeeping : public CTSPIConnection {
 public:
  static constexpr DWORD kPause = 2000;

  // dwPause: the time between two passes (ms). The chain (housekeeping_chain.h) runs it on the
  // pool of a running device and retires it when that device stops.
  explicit HouseKeeping(DWORD dwPause = kPause);

  DWORD GetPermanentDeviceID() const override { return 0; }
  // Work item type HouseKeeping: one clean-up pass, the pause, its successor queued.
  bool UnsolicitedEvent(LPCVOID lpData) override;
  // Ends a pause at once: the chain has left this connection and queues nothing more for it.
  void Retire();

 protected:
  ~HouseKeeping() override;

 private:
  const DWORD m_dwPause;
  const HANDLE m_hevtRetired;  // manual reset
};
