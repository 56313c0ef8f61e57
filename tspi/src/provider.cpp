// CServiceProvider: construction, the export probe, factories, the device list and the
// device-id maps.
#include "provider.h"

#include <algorithm>
#include <mutex>

#include "address.h"
#include "call.h"
#include "device.h"
#include "entry.h"
#include "factory.h"
#include "line.h"
#include "phone.h"
#include "platform/diag.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tracelog.h"

// At most one provider is current. The pointer is set as the constructor's first statement, so
// code that the rest of construction calls can already use GetSP().
CServiceProvider* CServiceProvider::g_pAppObject = nullptr;

// A name's position is the index CanHandleRequest takes and its slot in m_setExports, so
// reordering or inserting names shifts the meaning of the indices after it. The list must fill all
// TSPI_PROBE_COUNT slots: a slot left over would hold a null name, which ProbeExportedFunctions
// would pass to GetProcAddress.
const char* const g_TspiProbeNames[TSPI_PROBE_COUNT] = {
    "TSPI_lineAccept",
    "TSPI_lineAddToConference",
    "TSPI_lineAnswer",
    "TSPI_lineBlindTransfer",
    "TSPI_lineCompleteCall",
    "TSPI_lineCompleteTransfer",
    "TSPI_lineConditionalMediaDetection",
    "TSPI_lineDevSpecific",
    "TSPI_lineDevSpecificFeature",
    "TSPI_lineDial",
    "TSPI_lineForward",
    "TSPI_lineGatherDigits",
    "TSPI_lineGenerateDigits",
    "TSPI_lineGenerateTone",
    "TSPI_lineGetDevConfig",
    "TSPI_lineGetExtensionID",
    "TSPI_lineGetIcon",
    "TSPI_lineGetID",
    "TSPI_lineGetLineDevStatus",
    "TSPI_lineHold",
    "TSPI_lineMakeCall",
    "TSPI_lineMonitorDigits",
    "TSPI_lineMonitorMedia",
    "TSPI_lineMonitorTones",
    "TSPI_lineNegotiateExtVersion",
    "TSPI_linePark",
    "TSPI_linePickup",
    "TSPI_linePrepareAddToConference",
    "TSPI_lineRedirect",
    "TSPI_lineReleaseUserUserInfo",
    "TSPI_lineRemoveFromConference",
    "TSPI_lineSecureCall",
    "TSPI_lineSelectExtVersion",
    "TSPI_lineSendUserUserInfo",
    "TSPI_lineSetCallData",
    "TSPI_lineSetCallParams",
    "TSPI_lineSetCallQualityOfService",
    "TSPI_lineSetCallTreatment",
    "TSPI_lineSetDevConfig",
    "TSPI_lineSetLineDevStatus",
    "TSPI_lineSetMediaControl",
    "TSPI_lineSetTerminal",
    "TSPI_lineSetupConference",
    "TSPI_lineSetupTransfer",
    "TSPI_lineSwapHold",
    "TSPI_lineUncompleteCall",
    "TSPI_lineUnhold",
    "TSPI_lineUnpark",
    "TSPI_phoneDevSpecific",
    "TSPI_phoneGetButtonInfo",
    "TSPI_phoneGetData",
    "TSPI_phoneGetDisplay",
    "TSPI_phoneGetExtensionID",
    "TSPI_phoneGetGain",
    "TSPI_phoneGetHookSwitch",
    "TSPI_phoneGetIcon",
    "TSPI_phoneGetID",
    "TSPI_phoneGetLamp",
    "TSPI_phoneGetRing",
    "TSPI_phoneGetVolume",
    "TSPI_phoneNegotiateExtVersion",
    "TSPI_phoneSelectExtVersion",
    "TSPI_phoneSetButtonInfo",
    "TSPI_phoneSetData",
    "TSPI_phoneSetDisplay",
    "TSPI_phoneSetGain",
    "TSPI_phoneSetHookSwitch",
    "TSPI_phoneSetLamp",
    "TSPI_phoneSetRing",
    "TSPI_phoneSetVolume",
    "TSPI_providerCreateLineDevice",
    "TSPI_providerCreatePhoneDevice",
    "TSPI_lineGetCallHubTracking",
};

// The trace logger's view of the provider: its trace sink, its "DebugLevel" and the host test.
class CServiceProvider::TraceLink : public ITraceProviderLink {
 public:
  explicit TraceLink(CServiceProvider* pSP) : m_pSP(pSP) {}
  void TraceOut(LPCWSTR pszLine) override { m_pSP->TraceOut(pszLine); }
  DWORD ReadDebugLevel(DWORD dwDefault) override { return m_pSP->GetRegistryDWord(0, u"DebugLevel", dwDefault); }
  bool IsTapiServiceHost() override { return m_pSP->IsTapiServiceHost(); }

 private:
  // A plain back pointer is enough: the provider owns this link through m_pTraceLink, and its
  // destructor takes the link away from the logger first.
  CServiceProvider* m_pSP;
};

// Usable from the start of the provider's constructor to the end of its destructor. Outside that
// span the pointer is null, and the assertion is the only check.
CServiceProvider* GetSP() {
  TSP_ASSERT(CServiceProvider::g_pAppObject != NULL);
  return CServiceProvider::g_pAppObject;
}

// The version is raised to at least 0x00020000: 0x00010004 becomes 0x00020000, while 0x00030000
// stays. Null names become empty strings, because a string cannot be built from a null pointer.
// The class names set here are defaults that SetRuntimeObjects may replace before objects are
// created.
CServiceProvider::CServiceProvider(LPCWSTR uiDllName, LPCWSTR providerKeyName, DWORD tspiVersion)
    : m_dwTSPIVersion(std::max<DWORD>(tspiVersion, 0x00020000)),
      m_strProviderKey(providerKeyName ? providerKeyName : u""),
      m_strUIDll(uiDllName ? uiDllName : u""),
      m_strDeviceClass("CTSPIDevice"),
      m_strLineClass("CTSPILineConnection"),
      m_strAddressClass("CTSPIAddressInfo"),
      m_strCallClass("CTSPICallAppearance"),
      m_strConfCallClass("CTSPIConferenceCall"),
      m_strPhoneClass("CTSPIPhoneConnection") {
  g_pAppObject = this;
  InitializeCriticalSection(&m_csProvider);
  // Manual reset and initially unsignalled: once set, the event stays set and lets every waiter
  // through, not just one.
  m_hevtShutdown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ProbeExportedFunctions();
  // Tracing starts last. The logger calls back through the link for its debug level and its
  // output, so the fields, the lock and the export table are ready before it gets the link.
  m_pTraceLink = std::make_unique<TraceLink>(this);
  SetTraceProviderLink(m_pTraceLink.get());
  ActivateTraceLogger();
}

// The order matters: the logger's link goes first, then the devices, the timer, the calls and the
// maps. The logger itself goes only after the last trace above it, and the critical section after
// the last GetDeviceByIndex, which enters it.
CServiceProvider::~CServiceProvider() {
  SetTraceProviderLink(nullptr);
  // Index 0 is asked for on each pass because the loop counts on providerShutdown taking the
  // device out of m_arrDevices, which moves the next one to the front. A device left in the array
  // would keep the loop running forever.
  for (;;) {
    CTSPIDevice* pDevice = GetDeviceByIndex(0);
    if (pDevice == nullptr) break;
    DebugTrace(TRC_WARNINGS, u"Forcing shutdown of abandoned device %s\n", pDevice->Dump().c_str());
    providerShutdown(m_dwInitVersion, pDevice);
  }
  // Stopped before the lists below are emptied, so that the timer thread is no longer working on
  // the same calls.
  StopLibraryTimer();
  // The timed calls' references first: a call released there joins the deleted calls, which
  // nobody frees once the timer thread is gone.
  ReleaseTimedCalls();
  EmptyDeletedCalls();
  {
    // The maps hold handles rather than references, so clearing them releases no connection.
    std::unique_lock lock(m_mtxDeviceMaps);
    m_mapLineConn.clear();
    m_mapPhoneConn.clear();
  }
  TraceLogger::Destroy();
  DeleteCriticalSection(&m_csProvider);
  CloseHandle(m_hevtShutdown);
  // If another provider was constructed in the meantime, it has become the current one and keeps
  // its place.
  if (g_pAppObject == this) g_pAppObject = nullptr;
}

// The handle comes from the process-attach hook, which runs before the module's static objects are
// built, so even a provider that is a static object finds it set. With a null handle every
// capability reads as absent. The table is filled at construction, so later queries need no export
// look-up.
void CServiceProvider::ProbeExportedFunctions() {
  // The module's own export table decides; a build that exports a function makes its
  // capability visible.
  HMODULE hModule = GetResourceInstance();
  m_setExports.assign(TSPI_PROBE_COUNT, false);
  for (DWORD i = 0; i < TSPI_PROBE_COUNT; ++i)
    m_setExports[i] = hModule != nullptr && GetProcAddress(hModule, g_TspiProbeNames[i]) != nullptr;
}

// An index beyond the table is answered with false, like a function that is not exported.
bool CServiceProvider::CanHandleRequest(DWORD index) const {
  return index < TSPI_PROBE_COUNT && m_setExports[index];
}

// The pointer leads into m_strUIDll and is good only while the provider lives and that string is
// unchanged; providerUIIdentify copies the text at once.
LPCWSTR CServiceProvider::GetUIDllName() const {
  DebugTrace(TRC_GENERAL, u"ui at '%s'", m_strUIDll.c_str());
  return m_strUIDll.c_str();
}

// ---- factories -----------------------------------------------------------------------------

void CServiceProvider::SetRuntimeObjects(LPCSTR pszDevice, LPCSTR pszLine, LPCSTR pszAddress, LPCSTR pszCall,
                                         LPCSTR pszConfCall, LPCSTR pszPhone) {
  // Each name is paired with the address of its member, so the loop writes the members in place. A
  // null name keeps the present class: passing only pszCall changes m_strCallClass and nothing
  // else. Names are not checked here; a wrong one shows only when its factory returns null.
  const std::pair<LPCSTR, std::string*> names[] = {
      {pszDevice, &m_strDeviceClass}, {pszLine, &m_strLineClass},         {pszAddress, &m_strAddressClass},
      {pszCall, &m_strCallClass},     {pszConfCall, &m_strConfCallClass}, {pszPhone, &m_strPhoneClass}};
  for (const auto& [name, field] : names)
    if (name != nullptr) *field = name;
}

namespace {

// A new object of the named class, which must be a T; null (nothing kept) otherwise. Callers
// treat null as running out of memory.
template <class T>
T* CreateByClassName(const std::string& strClass) {
  CTSPIBaseObject* pObject = TDynamicCreate::CreateByName(strClass.c_str());
  // The cast of a null pointer is null too, so an unknown name and a class of the wrong kind end
  // in the same branch. In the second case the object exists and its reference is dropped, since
  // the caller will never see it.
  T* pTyped = dynamic_cast<T*>(pObject);
  if (pTyped == nullptr) {
    DebugTrace(TRC_GENERAL, u"No factory creates class %S of this kind\n", strClass.c_str());
    if (pObject != nullptr) pObject->DecRef();
  }
  return pTyped;
}

}  // namespace

// The factories create the classes named last through SetRuntimeObjects, so a program's
// derived classes replace the frame's wherever the frame creates objects.
CTSPIDevice* CServiceProvider::CreateDeviceObject() const { return CreateByClassName<CTSPIDevice>(m_strDeviceClass); }
CTSPILineConnection* CServiceProvider::CreateLineObject() const {
  return CreateByClassName<CTSPILineConnection>(m_strLineClass);
}
CTSPIPhoneConnection* CServiceProvider::CreatePhoneObject() const {
  return CreateByClassName<CTSPIPhoneConnection>(m_strPhoneClass);
}
CTSPIAddressInfo* CServiceProvider::CreateAddressObject() const {
  return CreateByClassName<CTSPIAddressInfo>(m_strAddressClass);
}
CTSPICallAppearance* CServiceProvider::CreateCallObject() const {
  return CreateByClassName<CTSPICallAppearance>(m_strCallClass);
}
CTSPIConferenceCall* CServiceProvider::CreateConferenceCallObject() const {
  return CreateByClassName<CTSPIConferenceCall>(m_strConfCallClass);
}

// ---- devices -------------------------------------------------------------------------------

unsigned CServiceProvider::GetDeviceCount() const {
  CEnterCriticalSection lock(&m_csProvider);
  return static_cast<unsigned>(m_arrDevices.size());
}

// Null past the end is what ends the loops that walk the devices by index, here and in
// FindLineDialog. The lock covers the look-up only, and no reference is added for the caller.
CTSPIDevice* CServiceProvider::GetDeviceByIndex(unsigned index) const {
  CEnterCriticalSection lock(&m_csProvider);
  return index < m_arrDevices.size() ? m_arrDevices[index] : nullptr;
}

CTSPIDevice* CServiceProvider::FindDevice(DWORD dwProviderId) const {
  CEnterCriticalSection lock(&m_csProvider);
  for (CTSPIDevice* pDevice : m_arrDevices)
    if (pDevice->GetProviderID() == dwProviderId) return pDevice;
  return nullptr;
}

// ---- device-id maps ------------------------------------------------------------------------

void CServiceProvider::MapConnectionToID(DWORD dwDeviceId, CTSPIConnection* pConn) {
  if (auto* pLine = dynamic_cast<CTSPILineConnection*>(pConn)) {
    DebugTrace(TRC_DEVICEID, u"assign dwDeviceId 0x%lx to %p (%s)", dwDeviceId, static_cast<void*>(pLine),
               pLine->Dump().c_str());
    std::unique_lock lock(m_mtxDeviceMaps);
    auto it = m_mapLineConn.find(dwDeviceId);
    if (it != m_mapLineConn.end() && it->second != pLine->GetHandle()) {
      // The earlier holder may be gone already, so its handle can resolve to null and the trace
      // then shows an empty name.
      CTSPILineConnection* pOld = ObjectFromHandle<CTSPILineConnection>(it->second, OBJCLASS_CONNECTION);
      DebugTrace(TRC_DEVICEID, u"MapConnectionToID: dwDeviceId %03lx already in (%s)", dwDeviceId,
                 pOld != nullptr ? pOld->Dump().c_str() : u"");
      DebugTrace(TRC_DEVICEID, u"                   shall be assigned to      (%s) now", pLine->Dump().c_str());
    }
    m_mapLineConn[dwDeviceId] = pLine->GetHandle();
    return;
  }
  TSP_ASSERT(dynamic_cast<CTSPIPhoneConnection*>(pConn) != NULL);
  // A null pointer fails both casts and arrives here; it has no handle to store.
  if (pConn == nullptr) return;
  std::unique_lock lock(m_mtxDeviceMaps);
  TSP_ASSERT(m_mapPhoneConn.find(dwDeviceId) == m_mapPhoneConn.end());
  m_mapPhoneConn[dwDeviceId] = pConn->GetHandle();
}

void CServiceProvider::UnmapConnectionFromID(DWORD dwDeviceId, CTSPIConnection* pConn) {
  const bool fLine = dynamic_cast<CTSPILineConnection*>(pConn) != nullptr;
  TSP_ASSERT(fLine || dynamic_cast<CTSPIPhoneConnection*>(pConn) != NULL);
  std::unique_lock lock(m_mtxDeviceMaps);
  auto& map = fLine ? m_mapLineConn : m_mapPhoneConn;
  auto it = map.find(dwDeviceId);
  // Only the connection that holds the id gives it up: a newer one may have taken it over.
  if (it != map.end() && it->second == pConn->GetHandle()) map.erase(it);
}

// Returns 0 for an unmapped id. Look-ups share the lock and can run side by side; mapping and
// unmapping take it exclusively.
ULONG_PTR CServiceProvider::GetLineHandleFromDeviceID(DWORD dwDeviceId) const {
  std::shared_lock lock(m_mtxDeviceMaps);
  auto it = m_mapLineConn.find(dwDeviceId);
  return it == m_mapLineConn.end() ? 0 : it->second;
}

ULONG_PTR CServiceProvider::GetPhoneHandleFromDeviceID(DWORD dwDeviceId) const {
  std::shared_lock lock(m_mtxDeviceMaps);
  auto it = m_mapPhoneConn.find(dwDeviceId);
  return it == m_mapPhoneConn.end() ? 0 : it->second;
}

// Works in two steps: the id gives a handle under the map lock, and the handle gives the object
// after that lock is released. The phone version below does the same.
CTSPILineConnection* CServiceProvider::GetConnInfoFromLineDeviceID(DWORD dwDeviceId) const {
  const ULONG_PTR hLine = GetLineHandleFromDeviceID(dwDeviceId);
  return hLine != 0 ? ObjectFromHandle<CTSPILineConnection>(hLine, OBJCLASS_CONNECTION) : nullptr;
}

CTSPIPhoneConnection* CServiceProvider::GetConnInfoFromPhoneDeviceID(DWORD dwDeviceId) const {
  const ULONG_PTR hPhone = GetPhoneHandleFromDeviceID(dwDeviceId);
  return hPhone != 0 ? ObjectFromHandle<CTSPIPhoneConnection>(hPhone, OBJCLASS_CONNECTION) : nullptr;
}

// ---- device classes ------------------------------------------------------------------------

int CServiceProvider::AddDeviceClass(DeviceClassList& list, LPCWSTR pszName, DWORD dwStringFormat, LPCVOID lpData,
                                     DWORD dwSize, HANDLE hHandle) {
  CEnterCriticalSection lock(&m_csProvider);
  // try_emplace leaves an existing entry untouched, so the old one must go first for the new data
  // to take effect. Pointers that FindDeviceClass returned for this name end here.
  list.erase(pszName);
  list.try_emplace(pszName, dwStringFormat, lpData, dwSize, hHandle);
  // This is the size less one, whichever name was added: replacing one of three entries returns 2,
  // and adding a fourth returns 3.
  return static_cast<int>(list.size()) - 1;
}

bool CServiceProvider::RemoveDeviceClass(DeviceClassList& list, LPCWSTR pszName) {
  CEnterCriticalSection lock(&m_csProvider);
  return list.erase(pszName) > 0;
}

// The result points into the list and the lock is released on return, so it must not be used once
// that name is removed or added again.
DeviceClassEntry* CServiceProvider::FindDeviceClass(DeviceClassList& list, LPCWSTR pszName) {
  CEnterCriticalSection lock(&m_csProvider);
  auto it = list.find(pszName);
  return it == list.end() ? nullptr : &it->second;
}

// The fixed part is written before any size is compared, so the caller must supply at least
// sizeof(VARSTRING) bytes and a non-null entry. A buffer too small for the rest is no error: with
// 10 data bytes and a handle, dwNeededSize is 24 + 10 + 4 = 38, and a dwTotalSize of 30 returns 0
// with an empty string and 38 as the size to retry with.
LONG CServiceProvider::CopyDeviceClass(const DeviceClassEntry* pEntry, LPVARSTRING lpDeviceID, HANDLE hTargetProcess) {
  const DWORD handleSize = pEntry->HasHandle() ? sizeof(DWORD) : 0;
  lpDeviceID->dwUsedSize = sizeof(VARSTRING);
  lpDeviceID->dwNeededSize = sizeof(VARSTRING) + pEntry->GetSize() + handleSize;
  lpDeviceID->dwStringFormat = pEntry->GetStringFormat();
  lpDeviceID->dwStringSize = 0;
  lpDeviceID->dwStringOffset = 0;
  if (lpDeviceID->dwTotalSize < lpDeviceID->dwNeededSize) return 0;
  // AddDataBlock counts each block into dwNeededSize again; start from the fixed part.
  lpDeviceID->dwNeededSize = sizeof(VARSTRING);
  if (handleSize != 0) {
    HANDLE hDup = nullptr;
    // A handle value means something only in its own process, so the target gets a duplicate made
    // for it, not inheritable and with the same access.
    if (DuplicateHandle(GetCurrentProcess(), pEntry->GetHandle(), hTargetProcess, &hDup, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
      // Narrowed to the DWORD that handleSize counted. It is added before the data, so a reader
      // finds the handle first.
      DWORD dwHandle = static_cast<DWORD>(reinterpret_cast<uintptr_t>(hDup));
      AddDataBlock(lpDeviceID, lpDeviceID->dwStringOffset, lpDeviceID->dwStringSize, &dwHandle, sizeof(DWORD));
    } else {
      // Nothing was added, but the handle's size is still counted, so dwNeededSize reaches the
      // same total as when duplication succeeds.
      lpDeviceID->dwNeededSize += handleSize;
    }
  }
  if (pEntry->GetSize() != 0)
    AddDataBlock(lpDeviceID, lpDeviceID->dwStringOffset, lpDeviceID->dwStringSize, pEntry->GetData(),
                 pEntry->GetSize());
  return 0;
}

// ---- host test -----------------------------------------------------------------------------

bool CServiceProvider::IsTapiServiceHost() {
  // A negative value means not yet determined; 0 and 1 are the remembered answer.
  if (m_iTapiServiceHost >= 0) return m_iTapiServiceHost == 1;
  WCHAR szPath[MAX_PATH] = {};
  // The null module asks for the path of the process's executable, not of this module.
  GetModuleFileNameW(nullptr, szPath, MAX_PATH);
  std::u16string path(szPath);
  size_t slash = path.find_last_of(u'\\');
  // Without a backslash, as when the call failed and left the zeroed buffer empty, the answer is
  // false but is not remembered, so the next call tries again.
  if (slash == std::u16string::npos) return false;
  std::u16string name = path.substr(slash + 1);
  // Only the file name counts, in any case: C:\Windows\System32\svchost.exe gives svchost.exe and
  // so 1. Any process running from an executable of either name passes.
  m_iTapiServiceHost = (platform::CompareNoCase(name, u"TAPISRV.EXE") == 0 ||
                        platform::CompareNoCase(name, u"SVCHOST.EXE") == 0)
                           ? 1
                           : 0;
  return m_iTapiServiceHost == 1;
}
