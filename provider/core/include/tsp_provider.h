// CTSPServiceProvider: the program's provider object, one static instance in brenmoor.zor.
//
// It names the UI library and the provider to the frame, sets the trace mask the provider runs
// with, reads the provider-wide settings of the product key (the PBX's SOAP namespaces among
// them), writes the process-id note, keeps the hourly trace file, and holds the provider-wide
// tables of the core: the permanent line ids (whose lock is this object's lock), the
// conference records and the call-id counter. Device enumeration asks each configured PBX for
// its users (provider_enum.cpp).
#pragma once

#include <optional>
#include <string>

#include "baseobj.h"
#include "conf_records.h"
#include "crash_handler.h"
#include "pending_requests.h"
#include "perm_line_table.h"
#include "permanent_lines.h"
#include "provider.h"
#include "trace_file.h"

class CTSPServiceProvider : public CServiceProvider, public CTSPIBaseObject {
 public:
  static constexpr DWORD kInitialTraceMask = 0x08B00483;
  static constexpr const WCHAR* kProviderName = u"morvaselkin\u00AE PBX TAPI Service Provider";
  // The product as its PBX session names it (the provider name without the sign).
  static constexpr const WCHAR* kProductText = u"morvaselkin PBX TAPI Service Provider";
  static constexpr const char* kBuildVariant = "dvl ";
  static constexpr const char* kBuildId = "09-5993";
  // Product-key values naming the PBX's SOAP namespaces (pbx_namespaces.h); the library's
  // defaults serve when they are missing or unusable.
  static constexpr const WCHAR* kMethodNamespaceValue = u"PbxMethodNamespace";
  static constexpr const WCHAR* kPortNamespaceValue = u"PbxPortNamespace";
  // How long enumeration waits for one PBX's initial user list, as the device's start does.
  static constexpr DWORD kInitialListBound = 60000;

  CTSPServiceProvider();
  ~CTSPServiceProvider() override;

  // ---- overrides of the frame ----
  // The number exactly as given (empty for none): the PBX dials what the user dialled.
  std::u16string ConvertDialableToCanonical(LPCWSTR lpszNumber, DWORD dwCountryCode = 0,
                                            bool fInbound = false) override;
  // Appends the line to the hourly trace file (unless "DoTraceFile" is 0).
  void TraceOut(LPCWSTR lpszText) override;
  // Counts the users of every configured PBX as lines; records their permanent line ids.
  LONG providerEnumDevices(DWORD dwProviderId, LPDWORD lpNumLines, LPDWORD lpNumPhones, HPROVIDER hProvider,
                           LINEEVENT lpfnLineCreateProc, PHONEEVENT lpfnPhoneCreateProc) override;

  // The install folder ("installedToPath" of the product key, read up to maxBytes; the default
  // folder, or "C:", when missing or empty), a backslash and the file name.
  static std::u16string GetInstalledPath(LPCWSTR fileName, LPCWSTR defaultFolder = nullptr, DWORD maxBytes = 1024);

  // ---- permanent line ids ----
  void ScanGuids(DWORD dwPermanentProviderId) { m_permLines.Scan(dwPermanentProviderId); }
  void AddPermRecord(const std::u16string& guid, const PermLineRecord& record) { m_permLines.Add(guid, record); }
  std::optional<PermLineRecord> GetPermanentLine(const std::u16string& guid, DWORD active, const std::u16string& cn) {
    return m_permLines.Get(guid, active, cn);
  }
  DWORD GetPermanentLineID(const std::u16string& guid) { return m_permLines.GetId(guid); }
  // The line id of a user without a usable GUID, by its cn (never stored).
  DWORD GetRunTimeLineID(const std::u16string& cn) { return m_permLines.GetRunTimeId(cn); }
  std::optional<PermLineRecord> NextActiveGuid(std::u16string& guid) { return m_permLines.NextActive(guid); }
  PermanentLines& PermanentLineIds() { return m_permLines; }

  // ---- pending request callbacks of all lines ----
  CTSPAllPendingRequests& PendingRequests() { return m_pendingRequests; }

  // ---- conference GUIDs and their call ids (conf_records.h) ----
  ConfRecords& Conferences() { return m_confs; }
  // The record, valid while the caller holds the object lock; null for an empty GUID.
  ConfRecord* GetConf(const std::u16string& guid, DWORD dwCallID, bool& fNew) {
    return m_confs.GetConf(guid, dwCallID, fNew);
  }
  DWORD switchConferenceID(CTSPCall* pCall, const std::u16string& guid) {
    return m_confs.SwitchConferenceID(pCall, guid);
  }
  void RemoveConfLink(const std::u16string& guid) { m_confs.RemoveConfLink(guid); }
  // The housekeeping pass (every 2 s).
  void CleanupConfs() { m_confs.CleanupConfs(); }
  // lineSetCallData: the data reaches the other legs of the call's conference.
  void ShareCallData(CTSPCall* pCall, LPCVOID lpData, DWORD dwSize) { m_confs.ShareCallData(pCall, lpData, dwSize); }

  // ---- settings and counters ----
  bool ShowForwardStatus() const { return m_fShowForwardStatus; }
  bool WritesTraceFile() const { return m_fTraceFile; }
  // The next call id (the counter starts between 1 and 32767; 0 is never handed out).
  DWORD NextCallID() { return m_confs.NextCallID(); }
  // The bound on one PBX's initial user list during enumeration (tests shorten it).
  void SetInitialListBound(DWORD dwMilliseconds) { m_dwInitialListBound = dwMilliseconds; }

 private:
  void InstallCrashHandler();
  void ReadTraceFileSetting();
  void ApplyProcessorMask();
  void WritePidNote();
  void SeedCallIds();
  void ReadShowForwardStatus();
  void ReadPbxNamespaces();

  CrashHandler m_crashHandler;
  PermanentLines m_permLines{*this};
  CTSPAllPendingRequests m_pendingRequests;
  ConfRecords m_confs{this};
  bool m_fShowForwardStatus = true;
  bool m_fTraceFile = true;
  DWORD m_dwInitialListBound = kInitialListBound;
  HourlyTraceFile m_traceFile{[](LPCWSTR fileName) { return GetInstalledPath(fileName); }};
};
