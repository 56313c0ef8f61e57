// CTSPIDevice: the framework's device object, one per provider instance TAPI initialises.
//
// It owns the device's lines and phones (in the order added, one reference each), finds them
// again by permanent id, keeps one call hub per call id, reports finished requests to TAPI
// through the completion procedure, runs the interval timer that drives the time-outs of every
// line, creates and removes lines at run time (LINE_CREATE, LINE_REMOVE), and keeps the agent
// groups, activities and extension ids its addresses offer.
//
// Locks: the arrays and the hub map change under the object lock (the one process-wide lock,
// objlock.h). The two permanent-id maps are read without it, as lines look each other up from
// any thread; they have a reader-writer lock of their own, never held while calling out.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "baseobj.h"
#include "platform/sync.h"
#include "platform/tspi.h"
#include "rt_agent.h"

class CAgentProxy;
class CTSPIConnection;
class CTSPILineConnection;
class CTSPIPhoneConnection;
class CTSPIRequest;
class CTSPICallHub;

namespace tsplib {
class TStream;
}

// One agent activity the device offers.
struct AgentActivityEntry {
  DWORD dwActivityID = 0;
  std::u16string strName;
};

// An agent handler extension id: four 32-bit words.
using AgentExtensionID = std::array<DWORD, 4>;

class CTSPIDevice : public CTSPIBaseObject {
 public:
  CTSPIDevice();
  CTSPIDevice(const CTSPIDevice&) = delete;
  CTSPIDevice& operator=(const CTSPIDevice&) = delete;

  // ---- virtual operations, in slot order ----
  std::u16string Dump() const override;
  // Reports a finished request to TAPI (request id 0: made inside the provider, told nobody).
  virtual void OnAsynchRequestComplete(LONG lResult, CTSPIRequest* pRequest);
  // Data for one of the device's connections. Id 0: offered to the lines in order until one
  // takes it, then to the phones; otherwise to the line and the phone of that permanent id.
  virtual void ReceiveData(DWORD dwConnId, LPCVOID lpData);
  // Hooks for a derived device.
  virtual bool OpenDevice(CTSPIConnection* pConn);
  virtual bool CloseDevice(CTSPIConnection* pConn);
  virtual LONG GenericDialogData(LPVOID lpParams, DWORD dwSize);
  // Reads the device's own part of the device stream (the base: the provider id).
  virtual tsplib::TStream& Read(tsplib::TStream& stream);
  // The device stream when the profile is the UI's ("UseZorUI" not 0), else none.
  virtual std::unique_ptr<tsplib::TStream> OpenStream();
  // Creates the device's lines and phones; false when the device cannot run.
  virtual bool Init(DWORD dwProviderId, DWORD dwBaseLineId, DWORD dwBasePhoneId, DWORD dwNumLines,
                    DWORD dwNumPhones, HPROVIDER hProvider, ASYNC_COMPLETION lpfnCompletion);
  // One tick of the interval timer: the timer of every line, then every phone, not deleted.
  virtual void OnTimer();
  virtual bool OnNewRequest(CTSPIConnection* pConn, CTSPIRequest* pRequest, int* pnPosition);
  virtual void OnCancelRequest(CTSPIRequest* pRequest);

  // ---- identity ----
  DWORD GetProviderID() const { return m_dwProviderId; }
  HPROVIDER GetProviderHandle() const { return m_hProvider; }
  void SetSwitchInfo(std::u16string_view info) { m_strSwitchInfo = info; }
  const std::u16string& GetSwitchInfo() const { return m_strSwitchInfo; }
  // Set by the destructor once the device's threads have ended and it let go of its lines,
  // phones and hubs. The provider takes it before it releases the device and closes it; the
  // device never does.
  HANDLE GetDestructionEvent() const { return m_hevtDestroyed; }

  // ---- lines and phones ----
  unsigned GetLineCount() const;
  // The line at that position, or null past the end.
  CTSPILineConnection* GetLineConnectionInfo(unsigned index) const;
  // Appends; the device takes over the caller's reference.
  void AddLineConnection(CTSPILineConnection* pLine);
  // The line of that permanent line id, or null.
  CTSPILineConnection* FindLineConnectionByID(DWORD dwPermanentId) const;
  unsigned GetPhoneCount() const;
  CTSPIPhoneConnection* GetPhoneConnectionByIndex(unsigned index) const;
  void AddPhoneConnection(CTSPIPhoneConnection* pPhone);
  CTSPIPhoneConnection* FindPhoneConnection(DWORD dwPermanentId) const;
  // Keeps the permanent-id maps current; the line's (phone's) SetPermanent...ID calls them.
  // An old id of 0 is not mapped; a new id of 0, or the line's temporary id, is not mapped.
  void OnPermanentIDChanged(DWORD dwOldId, DWORD dwNewId, CTSPILineConnection* pLine);
  void OnPermanentPhoneIDChanged(DWORD dwOldId, DWORD dwNewId, CTSPIPhoneConnection* pPhone);

  // ---- interval timer ----
  // Non-zero: the interval (ms), starting the timer thread the first time; the first tick comes
  // one interval after the start. 0 stops the ticks: when it returns no tick is running (but
  // the caller's own) and none follows. Not to be called with the object lock held, since it
  // waits for a running tick. The thread is started once per device.
  void SetIntervalTimer(DWORD dwMilliseconds);
  DWORD GetIntervalTimer() const { return m_dwTimerInterval.load(); }

  // ---- lines and phones created at run time ----
  // A new line, announced to TAPI by LINE_CREATE with the line's temporary id; TAPI answers
  // with providerCreateLineDevice. Null when TAPI gave no create procedure or the module does
  // not export providerCreateLineDevice.
  CTSPILineConnection* CreateDynamicLine(DWORD_PTR dwItemData);
  // LINE_REMOVE with the line's device id; the line stays in the device (it is deleted once it
  // is closed) but leaves the permanent-id map.
  void RemoveDynamicLine(CTSPILineConnection* pLine);
  CTSPIPhoneConnection* CreateDynamicPhone(DWORD_PTR dwItemData);
  void RemoveDynamicPhone(CTSPIPhoneConnection* pPhone);
  // The 32-bit id a line announces before TAPI gave it a device id: its handle, which the
  // object registry never gives to another object (0 when it does not fit 32 bits).
  static DWORD TemporaryDeviceID(const CTSPIBaseObject* pConn);

  // ---- call hubs, one per call id ----
  CTSPICallHub* FindCallHub(DWORD dwCallID) const;
  // The hub of that id, created when missing; none for call id 0.
  CTSPICallHub* AddCallHub(DWORD dwCallID);
  // Called by the hub when its last call left: unmaps and releases it.
  void RemoveCallHub(DWORD dwCallID, CTSPICallHub* pHub);

  // ---- agent tables: what the device offers to the agent functions of its addresses ----
  // Each Add answers the new entry's index, or -1 when the id is already known. Access by index
  // gives a copy (none past the end). The names of unknown ids are empty.
  int AddAgentActivity(DWORD dwActivityID, std::u16string_view strName);
  void RemoveAgentActivity(DWORD dwActivityID);
  bool DoesAgentActivityExist(DWORD dwActivityID) const;
  std::u16string GetAgentActivityName(DWORD dwActivityID) const;
  unsigned GetAgentActivityCount() const;
  std::optional<AgentActivityEntry> GetAgentActivity(unsigned index) const;
  int AddAgentGroup(std::u16string_view strName, DWORD dwGroupID1, DWORD dwGroupID2 = 0, DWORD dwGroupID3 = 0,
                    DWORD dwGroupID4 = 0);
  void RemoveAgentGroup(DWORD dwGroupID1, DWORD dwGroupID2 = 0, DWORD dwGroupID3 = 0, DWORD dwGroupID4 = 0);
  bool DoesAgentGroupExist(DWORD dwGroupID1, DWORD dwGroupID2 = 0, DWORD dwGroupID3 = 0, DWORD dwGroupID4 = 0) const;
  std::u16string GetAgentGroupName(DWORD dwGroupID1, DWORD dwGroupID2 = 0, DWORD dwGroupID3 = 0,
                                   DWORD dwGroupID4 = 0) const;
  unsigned GetAgentGroupCount() const;
  std::optional<AgentGroupEntry> GetAgentGroup(unsigned index) const;
  int AddAgentExtension(DWORD dwID1, DWORD dwID2, DWORD dwID3, DWORD dwID4);
  void RemoveAgentExtension(DWORD dwID1, DWORD dwID2, DWORD dwID3, DWORD dwID4);
  bool DoesAgentExtensionExist(DWORD dwID1, DWORD dwID2, DWORD dwID3, DWORD dwID4) const;
  unsigned GetAgentExtensionCount() const;
  std::optional<AgentExtensionID> GetAgentExtension(unsigned index) const;
  // Reads the activity and group records of the device stream ("AgentActivityCount" and
  // "AgentGroupCount" of them); a short stream throws schema_error.
  void LoadAgentTables(tsplib::TStream& stream);

  // ---- agent proxy (agent_proxy.cpp) ----
  // Announces a line whose addresses have agent features to the agent proxy, opening the
  // channel and starting its thread the first time; a line without agent features is not.
  void StartAgentProxy(CTSPILineConnection* pLine);
  // An agent event of a line, for the agent proxy (nothing while no channel is open).
  void SendProxyEvent(CTSPILineConnection* pLine, DWORD dwMsg, DWORD dwParam1, DWORD dwParam2, DWORD dwParam3);
  bool IsAgentProxyRunning() const;

 protected:
  ~CTSPIDevice() override;

 private:
  static DWORD IntervalTimerThread(LPVOID pParam);
  void RunIntervalTimer();
  // Creates one line (phone) through the factory and initialises it; false when none is made.
  bool AddNewLine(DWORD dwDeviceId, DWORD dwPos, tsplib::TStream* pStream);
  bool AddNewPhone(DWORD dwDeviceId, DWORD dwPos, tsplib::TStream* pStream);
  // The stream load of Init; false when the stream cannot be opened or read.
  bool LoadFromStream(tsplib::TStream& stream, DWORD dwBaseLineId, DWORD dwBasePhoneId, DWORD dwNumLines,
                      DWORD dwNumPhones);
  void AddTerminalDeviceClasses(DWORD dwNumLines);
  // Tells the addresses of every agent-capable line that the agent tables changed.
  void OnAgentTablesChanged();

  DWORD m_dwProviderId = 0xFFFFFFFF;
  std::u16string m_strSwitchInfo;
  HPROVIDER m_hProvider = nullptr;
  std::vector<CTSPILineConnection*> m_arrLines;    // object lock; one reference each
  std::vector<CTSPIPhoneConnection*> m_arrPhones;  // object lock; one reference each
  std::map<DWORD, CTSPICallHub*> m_mapCalls;       // object lock; the creating reference
  HANDLE m_hevtShutdown = nullptr;
  HANDLE m_hevtDestroyed = nullptr;
  HANDLE m_htIntervalTimer = nullptr;  // started under the object lock, never cleared
  // Permanent id to connection handle (a connection destroyed behind the map's back is then
  // refused, never reached through a dangling address).
  mutable std::shared_mutex m_mtxIdMaps;
  std::map<DWORD, ULONG_PTR> m_mapPhoneIDs;
  std::map<DWORD, ULONG_PTR> m_mapLineIDs;
  ASYNC_COMPLETION m_lpfnCompletionProc = nullptr;
  std::atomic<DWORD> m_dwTimerInterval{0};
  std::vector<AgentGroupEntry> m_arrAgentGroups;        // object lock
  std::vector<AgentActivityEntry> m_arrAgentActivities;  // object lock
  std::vector<AgentExtensionID> m_arrAgentExtensions;    // object lock
  // Held by the timer thread across one tick, so that a stop can wait for a running tick.
  mutable CRITICAL_SECTION m_csTick{};
  // The agent proxy's channel, thread and waiting requests; made by the constructor.
  std::unique_ptr<CAgentProxy> m_pAgentProxy;
};
