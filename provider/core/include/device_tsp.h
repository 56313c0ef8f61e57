// CTSPDevice: the program's device, one per TAPI device of the provider (created by the frame
// through its factory by the class name "CTSPDevice").
//
// It holds the settings for reaching its PBX, owns the PBX session (opened and kept alive by its
// connection thread), the worker pool every PBX operation of the device runs on, and the handle
// table that routes the PBX's records to lines and calls. Its Init starts the connection thread
// and waits, bounded, for the initial user list; its destruction stops the thread, the workers
// and the session again, in bounded time, whatever the other devices of the process do.
//
// The poll loop and the housekeeping connection (polling.h) and the program's line (line_tsp.h)
// are built elsewhere; the device reaches them through the protected hooks below, which tests
// may replace.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "device.h"
#include "device_settings.h"
#include "h323module.h"
#include "handletable.h"
#include "pbx.h"
#include "threadpool.h"

class CTSPIConnection;
class CTSPILineConnection;

class CTSPDevice : public CTSPIDevice, public h323module {
 public:
  static constexpr DWORD kIntervalTimer = 1000;
  static constexpr DWORD kInitialListWait = 60000;
  static constexpr LPCWSTR kDeviceName = u"morvaselkin\u00AE PBX";
  static constexpr LPCWSTR kConfigFile = u"config.xml";
  static constexpr LPCWSTR kEndpointClient = u"ZOR EP";
  // Work item keys: the poll loop and trunk query share one, housekeeping has its own.
  static constexpr DWORD kPollKey = 1;
  static constexpr DWORD kHouseKeepingKey = 2;

  // The waits of the connection thread (ms): before the first attempt, between alive checks,
  // before a new attempt after a failed reconnection; and the bound on the device's workers
  // when it stops.
  struct ConnectionTiming {
    DWORD dwFirst = 0;
    DWORD dwAlive = 20000;
    DWORD dwRetry = 10000;
    DWORD dwWorkerStop = 30000;
  };

  CTSPDevice();

  // ---- overrides of the frame ----
  // The frame's own data, then the seven fields of the device; then the registry settings,
  // which replace all of them but a non-empty line template.
  tsplib::TStream& Read(tsplib::TStream& stream) override;
  bool Init(DWORD dwProviderId, DWORD dwBaseLineId, DWORD dwBasePhoneId, DWORD dwNumLines, DWORD dwNumPhones,
            HPROVIDER hProvider, ASYNC_COMPLETION lpfnCompletion) override;
  // One line of the virtual endpoints' trace (at most 255 characters).
  void trace(DWORD dwMask, LPCWSTR pszFormat, ...) override;

  // ---- settings ----
  void ReadSettings(DWORD dwDeviceId);
  const DeviceSettings& Settings() const { return m_settings; }
  // The application text the PBX session is opened with.
  static std::u16string ApplicationText();

  // ---- PBX session ----
  // Null until the first connection attempt and again once the device stopped. The connected
  // flag is written by the connection thread only.
  PBX* GetPBX() const { return m_pPBX.load(); }
  bool IsConnected() const { return m_fConnected.load(); }
  int GetPBXVersion() const { return m_nPBXVersion; }
  // Changes with every opened and every lost session. A poll item queues its successor only
  // while the generation it was queued under is current, so a chain from before a reconnection
  // dies out instead of running beside the new one.
  DWORD GetSessionGeneration() const { return m_dwGeneration.load(); }
  bool IsCurrentSession(DWORD dwGeneration) const { return dwGeneration == m_dwGeneration.load(); }
  CThreadPoolMgr& GetPool() { return m_pool; }
  // Set when the device stops: waits of its work items end on it.
  HANDLE GetStopEvent() const { return m_hevtStop; }
  // The poll loop calls this once the initial user list has ended.
  void SignalInitialList();
  DWORD GetLineBase() const { return m_dwLineBase; }
  DWORD GetPhoneBase() const { return m_dwPhoneBase; }

  // ---- handle table ----
  bool AddThing(DWORD dwHandle, CTSPIBaseObject* pObject, DWORD dwType) {
    return m_things.AddThing(dwHandle, pObject, dwType);
  }
  ThingEntry FindThing(DWORD dwHandle, DWORD dwType) const { return m_things.FindThing(dwHandle, dwType); }
  // With the device's object lock held by the caller (handletable.h).
  ThingEntry FindThingHeld(DWORD dwHandle, DWORD dwType) const { return m_things.FindThingHeld(dwHandle, dwType); }
  bool RemoveThing(DWORD dwHandle, DWORD dwType) { return m_things.RemoveThing(dwHandle, dwType); }
  bool RemoveCallHandle(DWORD dwHandle) { return RemoveThing(dwHandle, kThingCall); }
  bool AddPendingCall(DWORD dwUserHandle, PendingCall* pPending) {
    return m_things.AddPendingCall(dwUserHandle, pPending);
  }
  PendingCall* FindPendingCall(DWORD dwUserHandle) const { return m_things.FindPendingCall(dwUserHandle); }
  void RemovePendingCall(DWORD dwUserHandle, const PendingCall* pPending) {
    m_things.RemovePendingCall(dwUserHandle, pPending);
  }
  template <class Line = CTSPLine>
  Line* FindLineByUserHandle(DWORD dwHandle) const {
    return static_cast<Line*>(FindThing(dwHandle, kThingLine).pObject);
  }
  void AddCn(CTSPIBaseObject* pLine, std::u16string_view cn) { m_things.AddCn(pLine, cn, Dump()); }
  void AddE164(CTSPIBaseObject* pLine, std::u16string_view e164) { m_things.AddE164(pLine, e164, Dump()); }
  void RemoveCn(std::u16string_view cn) { m_things.RemoveCn(cn); }
  void RemoveE164(std::u16string_view e164) { m_things.RemoveE164(e164); }
  template <class Line = CTSPLine>
  Line* FindByCn(std::u16string_view cn) const {
    return static_cast<Line*>(m_things.FindByCn(cn));
  }
  template <class Line = CTSPLine>
  Line* FindByE164(std::u16string_view e164) const {
    return static_cast<Line*>(m_things.FindByE164(e164));
  }
  // The line of the PBX user's GUID by its permanent line id (a new GUID gets an id, no line).
  CTSPILineConnection* FindLineByGuid(const std::u16string& guid);
  // Empties the tables, the trunk prefix and the park fields (after a lost PBX).
  void ClearTables();

  // ---- trunk and park (set by the trunk query and line setup) ----
  std::u16string GetTrunkPrefix() const;
  // Keeps the shortest non-empty number offered; returns the prefix kept.
  std::u16string SetTrunkPrefix(std::u16string_view prefix);
  bool IsParkUserPresent() const { return m_fParkUser; }
  // The trunk query saw the park user (its line may not exist yet).
  void SetParkUserPresent();
  CTSPILineConnection* GetParkLine() const { return m_pParkLine; }
  void SetParkLine(CTSPILineConnection* pLine, bool fPresent);

  // ---- test knobs (before Init) ----
  void SetConnectionTiming(const ConnectionTiming& timing) { m_timing = timing; }
  static void SetInitialListWaitForTests(DWORD dwMilliseconds);

 protected:
  ~CTSPDevice() override;

  // ---- hooks the poll loop, housekeeping and the program's line fill ----
  // The connection the poll and trunk-query items run on, with one reference the connection
  // thread gives back when it ends; null: nothing is polled.
  virtual CTSPIConnection* CreatePolling();
  // Tells the poll loop whether the thread is terminating and the session connected.
  virtual void SetPollingState(CTSPIConnection* pPolling, bool fTerminating, bool fConnected);
  // A housekeeping connection for the chain to run on this device, one reference; null: no
  // housekeeping here.
  virtual CTSPIConnection* CreateHouseKeeping();
  // Resets one line after the PBX was lost (called with the object lock held).
  virtual void ResetLine(CTSPILineConnection* pLine);
  // Queues one work item of the poll loop, tagged with the current session generation.
  bool QueuePollItem(CTSPIConnection* pPolling, DWORD dwType);

 private:
  friend class HouseKeepingChain;  // starts its connection on the device through the hook above

  // ---- connection thread ----
  static DWORD ConnectionThreadProc(LPVOID pParam);
  DWORD ConnectionThread();
  bool Connect();
  void OnConnected(CTSPIConnection* pPolling);
  void OnLostPBX(CTSPIConnection* pPolling);
  void StopSession(CTSPIConnection* pPolling);

  bool StartConnectionThread();
  void WaitForInitialList();
  void StartHouseKeeping();
  void StartEndpoints();
  void StopConnectionThread();
  void DetachLines();

  HANDLE m_hevtStop = nullptr;
  HANDLE m_hthConnection = nullptr;
  CThreadPoolMgr m_pool;
  DeviceSettings m_settings;
  ConnectionTiming m_timing;
  // Written by the connection thread only. A worker still busy when the device stops keeps its
  // copy valid: the object then goes to the pool and lives until the last worker has ended.
  std::atomic<PBX*> m_pPBX{nullptr};
  std::atomic<bool> m_fConnected{false};
  int m_nPBXVersion = 0;
  std::atomic<DWORD> m_dwGeneration{0};
  CThingTable m_things{this};
  DWORD m_dwLineBase = 0;
  DWORD m_dwPhoneBase = 0;
  std::u16string m_strTrunkPrefix;          // object lock
  bool m_fParkUser = false;                 // object lock
  CTSPILineConnection* m_pParkLine = nullptr;  // object lock
  // Lives as long as the device: the poll loop may signal it after Init stopped waiting.
  HANDLE m_hevtInitialList = nullptr;
  bool m_fSettingsRead = false;
};

// A work item of the poll loop, tagged with the session generation it was queued under.
class CSessionEvent : public CPBXEvent {
 public:
  CSessionEvent(DWORD dwType, DWORD dwGeneration) : CPBXEvent(dwType), m_dwGeneration(dwGeneration) {}
  DWORD GetGeneration() const { return m_dwGeneration; }

 private:
  DWORD m_dwGeneration;
};
