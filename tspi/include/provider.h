// CServiceProvider: the one provider object of the module.
//
// It keeps the devices TAPI initialised, the maps from TAPI device ids to lines and phones,
// the run-time class names the factories create objects by, the deleted-call and timer lists
// served by the library timer, and the set of TSPI functions the module exports (the device
// model offers a feature only when its function can be called). The provider-level TSPI
// operations are its virtual operations; the program's provider object derives from it and
// creates the one static instance, reached through GetSP().
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "devclass.h"
#include "dialing.h"
#include "platform/sync.h"
#include "platform/tspi.h"
#include "platform/types.h"

class CTSPIBaseObject;
class CTSPIConnection;
class CTSPIDevice;
class CTSPILineConnection;
class CTSPIPhoneConnection;
class CTSPIAddressInfo;
class CTSPICallAppearance;
class CTSPIConferenceCall;

// The TSPI functions the probe looks for; the position is the index CanHandleRequest takes.
enum TspiProbeIndex : DWORD {
  TSPI_LINEACCEPT = 0,
  TSPI_LINEADDTOCONFERENCE = 1,
  TSPI_LINEANSWER = 2,
  TSPI_LINEBLINDTRANSFER = 3,
  TSPI_LINECOMPLETECALL = 4,
  TSPI_LINECOMPLETETRANSFER = 5,
  TSPI_LINECONDITIONALMEDIADETECTION = 6,
  TSPI_LINEDEVSPECIFIC = 7,
  TSPI_LINEDEVSPECIFICFEATURE = 8,
  TSPI_LINEDIAL = 9,
  TSPI_LINEFORWARD = 10,
  TSPI_LINEGATHERDIGITS = 11,
  TSPI_LINEGENERATEDIGITS = 12,
  TSPI_LINEGENERATETONE = 13,
  TSPI_LINEGETDEVCONFIG = 14,
  TSPI_LINEGETEXTENSIONID = 15,
  TSPI_LINEGETICON = 16,
  TSPI_LINEGETID = 17,
  TSPI_LINEGETLINEDEVSTATUS = 18,
  TSPI_LINEHOLD = 19,
  TSPI_LINEMAKECALL = 20,
  TSPI_LINEMONITORDIGITS = 21,
  TSPI_LINEMONITORMEDIA = 22,
  TSPI_LINEMONITORTONES = 23,
  TSPI_LINENEGOTIATEEXTVERSION = 24,
  TSPI_LINEPARK = 25,
  TSPI_LINEPICKUP = 26,
  TSPI_LINEPREPAREADDTOCONFERENCE = 27,
  TSPI_LINEREDIRECT = 28,
  TSPI_LINERELEASEUSERUSERINFO = 29,
  TSPI_LINEREMOVEFROMCONFERENCE = 30,
  TSPI_LINESECURECALL = 31,
  TSPI_LINESELECTEXTVERSION = 32,
  TSPI_LINESENDUSERUSERINFO = 33,
  TSPI_LINESETCALLDATA = 34,
  TSPI_LINESETCALLPARAMS = 35,
  TSPI_LINESETCALLQUALITYOFSERVICE = 36,
  TSPI_LINESETCALLTREATMENT = 37,
  TSPI_LINESETDEVCONFIG = 38,
  TSPI_LINESETLINEDEVSTATUS = 39,
  TSPI_LINESETMEDIACONTROL = 40,
  TSPI_LINESETTERMINAL = 41,
  TSPI_LINESETUPCONFERENCE = 42,
  TSPI_LINESETUPTRANSFER = 43,
  TSPI_LINESWAPHOLD = 44,
  TSPI_LINEUNCOMPLETECALL = 45,
  TSPI_LINEUNHOLD = 46,
  TSPI_LINEUNPARK = 47,
  TSPI_PHONEDEVSPECIFIC = 48,
  TSPI_PHONEGETBUTTONINFO = 49,
  TSPI_PHONEGETDATA = 50,
  TSPI_PHONEGETDISPLAY = 51,
  TSPI_PHONEGETEXTENSIONID = 52,
  TSPI_PHONEGETGAIN = 53,
  TSPI_PHONEGETHOOKSWITCH = 54,
  TSPI_PHONEGETICON = 55,
  TSPI_PHONEGETID = 56,
  TSPI_PHONEGETLAMP = 57,
  TSPI_PHONEGETRING = 58,
  TSPI_PHONEGETVOLUME = 59,
  TSPI_PHONENEGOTIATEEXTVERSION = 60,
  TSPI_PHONESELECTEXTVERSION = 61,
  TSPI_PHONESETBUTTONINFO = 62,
  TSPI_PHONESETDATA = 63,
  TSPI_PHONESETDISPLAY = 64,
  TSPI_PHONESETGAIN = 65,
  TSPI_PHONESETHOOKSWITCH = 66,
  TSPI_PHONESETLAMP = 67,
  TSPI_PHONESETRING = 68,
  TSPI_PHONESETVOLUME = 69,
  TSPI_PROVIDERCREATELINEDEVICE = 70,
  TSPI_PROVIDERCREATEPHONEDEVICE = 71,
  TSPI_LINEGETCALLHUBTRACKING = 72,
  TSPI_PROBE_COUNT = 73
};

// The probe's names, in index order.
extern const char* const g_TspiProbeNames[TSPI_PROBE_COUNT];

// The version the provider as a whole answers in negotiation.
constexpr DWORD TAPIVERSION_PROVIDER = 0x00030000;
// Below this TSPI version TAPI and the frame have nothing in common.
constexpr DWORD TAPIVERSION_LOWEST = 0x00010003;

// How long a deleted call stays listed before the library timer destroys it, by the number of
// calls waiting. The middle band is the shortest: a burst of hang-ups is freed quickly, a flood
// is slowed down again so the timer pass stays short.
DWORD DeletedCallDelay(size_t waiting);

class CServiceProvider {
 public:
  CServiceProvider(LPCWSTR uiDllName, LPCWSTR providerKeyName, DWORD tspiVersion);
  CServiceProvider(const CServiceProvider&) = delete;
  CServiceProvider& operator=(const CServiceProvider&) = delete;

  // ---- virtual operations, in slot order ----
  virtual ~CServiceProvider();
  virtual LONG ProcessCallParameters(CTSPILineConnection* pLine, LPLINECALLPARAMS lpCallParams);
  virtual void DeleteCall(CTSPICallAppearance* pCall);
  // Dialable addresses and numbers (dialing.h). The line's and the address's capabilities
  // decide which dial modifiers and whether partial dialing are allowed; either may be null.
  // The country code is not used. On an error the list is emptied.
  virtual LONG ParseDialableAddress(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr, LPCWSTR lpszAddress,
                                    DialStringList& list, DWORD dwCountryCode = 0,
                                    LPCWSTR lpszAllowChars = nullptr);
  // The digits, '*' and '#' of the number and the extra characters given.
  virtual std::u16string GetDialableNumber(LPCWSTR lpszNumber, LPCWSTR lpszExtraChars = nullptr) const;
  // "+country (area) subscriber" by the dialing location; loads the location when needed.
  virtual std::u16string ConvertDialableToCanonical(LPCWSTR lpszNumber, DWORD dwCountryCode = 0,
                                                    bool fInbound = false);
  // The country calling code the digits start with (the whole input when none matches).
  virtual std::u16string GetCountryCode(const std::u16string& strDigits) const;
  // Takes the area code off the front of the digits and returns it.
  virtual std::u16string SplitAreaCode(const std::u16string& strCountryCode, std::u16string& strDigits) const;
  virtual bool TonesMatch(DWORD f1, DWORD f2, DWORD f3, DWORD d1, DWORD d2, DWORD d3) const;
  virtual void TraceOut(LPCWSTR lpszText);
  virtual LONG providerEnumDevices(DWORD dwProviderId, LPDWORD lpNumLines, LPDWORD lpNumPhones, HPROVIDER hProvider,
                                   LINEEVENT lpfnLineCreateProc, PHONEEVENT lpfnPhoneCreateProc);
  virtual LONG providerCreateLineDevice(DWORD_PTR dwTempId, DWORD dwDeviceId);
  virtual LONG providerCreatePhoneDevice(DWORD_PTR dwTempId, DWORD dwDeviceId);
  virtual LONG providerInit(DWORD dwTSPIVersion, DWORD dwProviderId, DWORD dwLineBase, DWORD dwPhoneBase,
                            DWORD_PTR dwNumLines, DWORD_PTR dwNumPhones, ASYNC_COMPLETION lpfnCompletionProc,
                            LPDWORD lpdwTSPIOptions);
  virtual LONG providerShutdown(DWORD dwTSPIVersion, CTSPIDevice* pDevice);
  virtual LONG providerFreeDialogInstance(HDRVDIALOGINSTANCE hdDlgInst);
  virtual LONG providerGenericDialogData(CTSPIDevice* pDevice, CTSPILineConnection* pLine,
                                         CTSPIPhoneConnection* pPhone, HDRVDIALOGINSTANCE hdDlgInst,
                                         LPVOID lpParams, DWORD dwSize);
  virtual LONG providerUIIdentify(LPWSTR lpszUIDLLName);
  virtual LONG lineDevSpecific(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall,
                               DRV_REQUESTID dwRequestId, LPVOID lpParams, DWORD dwSize);
  virtual LONG lineForward(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr, DRV_REQUESTID dwRequestId,
                           const LINEFORWARDLIST* lpForwardList, DWORD dwNumRingsNoAnswer,
                           HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall, const LINECALLPARAMS* lpCallParams);
  virtual LONG lineNegotiateTSPIVersion(DWORD dwDeviceId, DWORD dwLowVersion, DWORD dwHighVersion,
                                        LPDWORD lpdwTSPIVersion);
  virtual LONG lineSetCurrentLocation(DWORD dwLocation);
  virtual LONG lineSetMediaControl(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall,
                                   LPLINEMEDIACONTROLDIGIT const lpDigitList, DWORD dwDigitNumEntries,
                                   LPLINEMEDIACONTROLMEDIA const lpMediaList, DWORD dwMediaNumEntries,
                                   LPLINEMEDIACONTROLTONE const lpToneList, DWORD dwToneNumEntries,
                                   LPLINEMEDIACONTROLCALLSTATE const lpCallStateList, DWORD dwCallStateNumEntries);

  // ---- construction and access ----
  static CServiceProvider* g_pAppObject;

  void SetRuntimeObjects(LPCSTR pszDevice, LPCSTR pszLine = nullptr, LPCSTR pszAddress = nullptr,
                         LPCSTR pszCall = nullptr, LPCSTR pszConfCall = nullptr, LPCSTR pszPhone = nullptr);
  CTSPIDevice* CreateDeviceObject() const;
  CTSPILineConnection* CreateLineObject() const;
  CTSPIPhoneConnection* CreatePhoneObject() const;
  CTSPIAddressInfo* CreateAddressObject() const;
  CTSPICallAppearance* CreateCallObject() const;
  CTSPIConferenceCall* CreateConferenceCallObject() const;

  // The module handle the process-attach hook stored.
  static HINSTANCE GetResourceInstance();
  DWORD GetSupportedVersion() const { return m_dwTSPIVersion; }
  DWORD GetInitVersion() const { return m_dwInitVersion; }
  // Set at the last providerShutdown (ends the workers of every device's pool), reset at providerInit.
  HANDLE GetShutdownEvent() const { return m_hevtShutdown; }
  HPROVIDER GetProviderHandle() const { return m_hProvider; }
  LPCWSTR GetProviderKeyName() const { return m_strProviderKey.c_str(); }
  LPCWSTR GetUIDllName() const;
  LINEEVENT GetLineCreateProc() const { return m_lpfnLineCreateProc; }
  PHONEEVENT GetPhoneCreateProc() const { return m_lpfnPhoneCreateProc; }

  // Whether the module exports TSPI function `index` of the probe table.
  bool CanHandleRequest(DWORD index) const;

  // ---- devices and connections ----
  unsigned GetDeviceCount() const;
  CTSPIDevice* GetDeviceByIndex(unsigned index) const;
  CTSPIDevice* FindDevice(DWORD dwProviderId) const;
  void MapConnectionToID(DWORD dwDeviceId, CTSPIConnection* pConn);
  void UnmapConnectionFromID(DWORD dwDeviceId, CTSPIConnection* pConn);
  // The live line (phone) mapped to the id, or nullptr.
  CTSPILineConnection* GetConnInfoFromLineDeviceID(DWORD dwDeviceId) const;
  CTSPIPhoneConnection* GetConnInfoFromPhoneDeviceID(DWORD dwDeviceId) const;
  // The handle mapped to the id, or 0.
  ULONG_PTR GetLineHandleFromDeviceID(DWORD dwDeviceId) const;
  ULONG_PTR GetPhoneHandleFromDeviceID(DWORD dwDeviceId) const;

  // ---- calls and timers ----
  void AddTimedCall(CTSPICallAppearance* pCall);
  // One pass of the library timer: frees the deleted calls that are due, then serves the timer
  // list. The timer thread runs it every 500 ms; it is public so the passes can be driven.
  void LibraryTimerPass();
  size_t GetDeletedCallCount() const;

  // ---- device classes (the lists belong to connections and addresses) ----
  int AddDeviceClass(DeviceClassList& list, LPCWSTR pszName, DWORD dwStringFormat, LPCVOID lpData, DWORD dwSize,
                     HANDLE hHandle = INVALID_HANDLE_VALUE);
  bool RemoveDeviceClass(DeviceClassList& list, LPCWSTR pszName);
  DeviceClassEntry* FindDeviceClass(DeviceClassList& list, LPCWSTR pszName);
  LONG CopyDeviceClass(const DeviceClassEntry* pEntry, LPVARSTRING lpDeviceID, HANDLE hTargetProcess);

  // ---- dialable addresses ----
  // A null or empty text is LINEERR_INVALADDRESS; otherwise ParseDialableAddress decides.
  LONG CheckDialableNumber(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr, LPCWSTR lpszAddress,
                           DWORD dwCountryCode, DialStringList& list);
  // A copy of the current dialing location, as it stands (not loaded here).
  LOCATIONINFO GetLocationInfo() const;
  // Replaces the location, loaded or not (a provider that knows its location by other means).
  void SetLocationInfo(const LOCATIONINFO& location);

  // Whether the hosting process is TAPI's service; decided once it can be.
  bool IsTapiServiceHost();

  // ---- registry profile: HKLM "...\Telephony\<provider key>", and "\Device<id>" below it
  // for a non-zero device id ----
  // A REG_SZ or REG_MULTI_SZ of at most 1024 bytes (its first string), else the default.
  std::u16string GetRegistryString(DWORD dwDeviceId, LPCWSTR pszValue, LPCWSTR pszDefault = u"") const;
  // Only a REG_BINARY that fits dwSize; dwSize becomes its size.
  bool GetRegistryBinary(DWORD dwDeviceId, LPCWSTR pszValue, LPVOID lpBuffer, DWORD& dwSize) const;
  // Only a REG_DWORD of exactly 4 bytes, else the default.
  DWORD GetRegistryDWord(DWORD dwDeviceId, LPCWSTR pszValue, DWORD dwDefault = 0) const;
  // Creates the keys as needed.
  bool SetRegistryValue(DWORD dwDeviceId, LPCWSTR pszValue, DWORD dwValue) const;
  // The counts the UI stored for a device (a null output is skipped, a missing value is 0);
  // false unless the profile is marked as the UI's ("UseZorUI" 1).
  bool ReadStoredCounts(DWORD dwDeviceId, LPDWORD lpNumLines, LPDWORD lpNumPhones, LPDWORD lpNumActivities = nullptr,
                        LPDWORD lpNumGroups = nullptr) const;

 protected:
  void ProbeExportedFunctions();
  // Stands in for the module's export table (a provider hosted where the table cannot be read,
  // and tests): exactly the probe indexes given count as exported. Call it before devices start.
  void SetExportedFunctions(const std::vector<DWORD>& exported) {
    m_setExports.assign(TSPI_PROBE_COUNT, false);
    for (DWORD index : exported)
      if (index < TSPI_PROBE_COUNT) m_setExports[index] = true;
  }
  std::u16string GetProfileKeyPath(DWORD dwDeviceId) const;

 private:
  class TraceLink;  // what the trace logger asks of the provider

  struct DeletedCall {
    CTSPICallAppearance* pCall;
    DWORD dwDeletedAt;
  };

  static DWORD LibraryTimerThread(LPVOID pParam);
  void LibraryTimerThreadBody();
  void StartLibraryTimer(DWORD dwTSPIVersion);
  void StopLibraryTimer();
  // Frees the oldest deleted calls that are due; the lock is not held while a call dies.
  void FreeDueDeletedCalls();
  void ServeTimedCalls();
  void EmptyDeletedCalls();
  void ReleaseTimedCalls();
  // A call that asks for the timer again while its OnTimer runs is re-armed: its entry stays
  // even when that OnTimer answers done.
  struct TimedCall {
    CTSPICallAppearance* pCall;
    DWORD dwArmed;  // counts the requests to be served
  };
  std::vector<TimedCall>::iterator FindTimedCall(const CTSPICallAppearance* pCall);
  bool RemoveDevice(CTSPIDevice* pDevice, bool* pfFinalExit);
  // The location, read first when it never was.
  LOCATIONINFO LoadedLocation();
  // Reads the location of that id through TAPI's library and makes it the current one.
  void ReloadLocation(DWORD dwLocation);
  // Releases the device and waits until it is destroyed.
  void ShutdownDevice(CTSPIDevice* pDevice);

  HPROVIDER m_hProvider = nullptr;
  HANDLE m_hevtShutdown = nullptr;
  HANDLE m_htLibraryTimer = nullptr;
  LINEEVENT m_lpfnLineCreateProc = nullptr;
  PHONEEVENT m_lpfnPhoneCreateProc = nullptr;
  DWORD m_dwTSPIVersion = 0;
  DWORD m_dwInitVersion = 0;
  std::vector<CTSPIDevice*> m_arrDevices;  // guarded by m_csProvider
  std::vector<bool> m_setExports;          // written once, while the object is built
  std::u16string m_strProviderKey;
  std::u16string m_strUIDll;
  std::string m_strDeviceClass, m_strLineClass, m_strAddressClass, m_strCallClass, m_strConfCallClass,
      m_strPhoneClass;
  mutable CRITICAL_SECTION m_csProvider{};
  std::deque<DeletedCall> m_lstDeletedCalls;       // guarded by m_csProvider
  std::vector<TimedCall> m_lstTimedCalls;  // guarded by m_csProvider
  // Lines come and go at run time (dynamic lines) while TAPI threads look ids up: the maps have
  // their own reader-writer lock, never held while a connection is used.
  mutable std::shared_mutex m_mtxDeviceMaps;
  // Device id to the connection's handle (baseobj.h): a connection destroyed behind the map's
  // back is then refused, never reached through a dangling address.
  std::map<DWORD, ULONG_PTR> m_mapLineConn;
  std::map<DWORD, ULONG_PTR> m_mapPhoneConn;
  // TAPI's threads may set the location while a call converts a number: the record is swapped
  // in and copied out under its own lock, never held while the location is read.
  mutable std::mutex m_mtxLocation;
  std::unique_ptr<LOCATIONINFO> m_pLocation = std::make_unique<LOCATIONINFO>();
  int m_iTapiServiceHost = -1;  // -1 undecided
  std::unique_ptr<TraceLink> m_pTraceLink;
};

// The provider object; asserts that it exists.
CServiceProvider* GetSP();
