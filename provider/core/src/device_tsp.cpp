// CTSPDevice: settings, start-up, the handle table's device-level operations and shut-down.
// The connection thread is in connection_thread.cpp.
#include "device_tsp.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "factory.h"
#include "housekeeping_chain.h"
#include "line.h"
#include "line_tsp.h"
#include "objlock.h"
#include "pbx_link_pool.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/text.h"
#include "polling.h"
#include "tracelog.h"
#include "tsp_provider.h"
#include "tstream.h"

namespace {

TDynamicCreate::TFactory<CTSPDevice> s_factDevice;

// One value for the whole process, atomic because a test may change it while a device starts up.
std::atomic<DWORD> g_dwInitialListWait{CTSPDevice::kInitialListWait};

constexpr size_t kConfigPiece = 512;
constexpr size_t kTraceChars = 255;

// The whole file, zero-terminated; false when it cannot be opened.
bool ReadConfigText(const std::u16string& path, std::vector<char>& text) {
  FILE* file = platform::OpenFile(path, "rt");
  if (file == nullptr) return false;
  // Before each read the buffer holds used + kConfigPiece + 1 bytes, so a full piece and the
  // terminator fit. A file of 700 characters: 512 are read, the buffer grows to 1025, 188 follow,
  // and the zero goes to index 700. A length of exactly 512 costs one more read, which returns 0
  // and ends the loop.
  text.assign(kConfigPiece + 1, '\0');
  size_t used = 0;
  for (;;) {
    const size_t got = fread(text.data() + used, 1, kConfigPiece, file);
    used += got;
    if (got < kConfigPiece) break;
    text.resize(text.size() + kConfigPiece);
  }
  text[used] = '\0';
  fclose(file);
  return true;
}

}  // namespace

CTSPDevice::CTSPDevice() : m_pool(0, GetSP() ? GetSP()->GetShutdownEvent() : nullptr, {PBXThreadBegin, PBXThreadEnd}) {
  SetTraceNames(u"CTSPDevice", u"the-device");
  // Manual reset: once set, the stop stays visible to each later wait of the connection thread,
  // however far its loop has got.
  m_hevtStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_hevtInitialList = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DebugTrace(TRC_PROVIDER, u"CTSPDevice() comes to life!");
}

// ---- settings -------------------------------------------------------------------------------

tsplib::TStream& CTSPDevice::Read(tsplib::TStream& stream) {
  CTSPIDevice::Read(stream);
  std::u16string httpUser, password, lineTemplate;
  DWORD port = 0;
  LONG controlMode = 0;
  // The extraction order is the stream's layout. Port and control mode go to locals only to get
  // past them; ReadSettings takes both from the registry.
  stream >> httpUser >> m_settings.host >> tsplib::UnsignedInt(port) >> password >> m_settings.pbxUser >>
      lineTemplate >> controlMode;
  // The stream's account and password are replaced by the registry's below; wipe the copies.
  std::fill(password.begin(), password.end(), u'\0');
  std::fill(httpUser.begin(), httpUser.end(), u'\0');
  // Set before ReadSettings, which replaces it only when the registry has a non-empty template.
  m_settings.lineTemplate = lineTemplate;
  ReadSettings(GetProviderID());
  return stream;
}

// Reached from Read when there is a stream, otherwise from Init; the flag set here keeps Init from
// reading the registry a second time.
void CTSPDevice::ReadSettings(DWORD dwDeviceId) {
  ReadDeviceSettings(*GetSP(), dwDeviceId, m_settings);
  m_fSettingsRead = true;
  DebugTrace(TRC_PROVIDER, u"pbx://%s:%s@%s(:%u)/%s", m_settings.host.c_str(), u"<passwordhidden>",
             m_settings.httpUser.c_str(), m_settings.port, m_settings.pbxUser.c_str());
}

std::u16string CTSPDevice::ApplicationText() {
  return platform::FormatW(u"%S %s[%S]", CTSPServiceProvider::kBuildVariant, CTSPServiceProvider::kProductText,
                           CTSPServiceProvider::kBuildId);
}

// ---- start-up -------------------------------------------------------------------------------

bool CTSPDevice::Init(DWORD dwProviderId, DWORD dwBaseLineId, DWORD dwBasePhoneId, DWORD dwNumLines,
                      DWORD dwNumPhones, HPROVIDER hProvider, ASYNC_COMPLETION lpfnCompletion) {
  SetSwitchInfo(kDeviceName);
  DebugTrace(TRC_PROVIDER, u"in Device::Init provider ID %d, 0x%x", dwProviderId, dwProviderId);
  SetIntervalTimer(kIntervalTimer);
  m_dwLineBase = dwBaseLineId;
  m_dwPhoneBase = dwBasePhoneId;
  if (!CTSPIDevice::Init(dwProviderId, dwBaseLineId, dwBasePhoneId, dwNumLines, dwNumPhones, hProvider,
                         lpfnCompletion))
    return false;
  // Without the configuration UI's stream the frame never read the device: the registry alone.
  if (!m_fSettingsRead) ReadSettings(dwProviderId);
  // The thread connects with m_settings and walks the lines, so it starts only after the frame's
  // Init and the settings are done. Its first connection may still fail: that shows in the wait
  // below, not in Init's result.
  if (!StartConnectionThread()) return false;
  WaitForInitialList();
  DebugTrace(TRC_PROVIDER, u"queueing initial CleanupConfs request after connect");
  StartHouseKeeping();
  StartEndpoints();
  return true;
}

bool CTSPDevice::StartConnectionThread() {
  // The thread works on this object by raw pointer; the destructor therefore has to see it end
  // before the members go.
  m_hthConnection = CreateThread(nullptr, 0, ConnectionThreadProc, this, 0, nullptr);
  if (m_hthConnection == nullptr) {
    DebugTrace(TRC_ERRORS, u"ZOR::Failed to create connection thread");
    return false;
  }
  platform::SetThreadName(m_hthConnection, u"ZOR connection");
  return true;
}

// Waits for the end of the initial user list, or for the connection thread to end: a thread
// that gave up (the first connection failed) sends no list, so there is nothing to wait for.
void CTSPDevice::WaitForInitialList() {
  DebugTrace(TRC_PROVIDER, u"waiting for initial user list...");
  // The list event comes first: when both handles are signalled, the lowest index is reported, so
  // a complete list counts even if the thread has ended since. A thread that ended without a list
  // gives WAIT_OBJECT_0 + 1 and, like a timeout, leads to the warning only.
  const HANDLE waits[] = {m_hevtInitialList, m_hthConnection};
  const DWORD dwResult = WaitForMultipleObjects(2, waits, FALSE, g_dwInitialListWait.load());
  if (dwResult != WAIT_OBJECT_0)
    DebugTrace(TRC_ERRORS, u"ZOR::WARNING: did not see complete user list upon initialization - lines probably missing");
  DebugTrace(TRC_PROVIDER, u"finished waiting for initial user list");
}

// The event is never reset, so a list that ends before Init starts waiting is not missed, and the
// lists after a reconnect change nothing.
void CTSPDevice::SignalInitialList() { SetEvent(m_hevtInitialList); }

// ---- the poll loop, housekeeping and the lines ------------------------------------------------

CTSPIConnection* CTSPDevice::CreatePolling() { return new Polling(*this); }

// The connection thread holds the loop only as the frame's connection type; a null pointer or
// another type is passed over.
void CTSPDevice::SetPollingState(CTSPIConnection* pPolling, bool fTerminating, bool fConnected) {
  if (auto* pLoop = dynamic_cast<Polling*>(pPolling)) pLoop->SetState(fTerminating, fConnected);
}

CTSPIConnection* CTSPDevice::CreateHouseKeeping() { return new HouseKeeping(); }

void CTSPDevice::ResetLine(CTSPILineConnection* pLine) {
  if (auto* pTspLine = dynamic_cast<CTSPLine*>(pLine)) pTspLine->Reset();
}

void CTSPDevice::SetInitialListWaitForTests(DWORD dwMilliseconds) { g_dwInitialListWait = dwMilliseconds; }

// The destructor's Leave is the counterpart of this Join.
void CTSPDevice::StartHouseKeeping() { HouseKeepingChain::Instance().Join(*this); }

// Without a readable configuration file no endpoint is started, but Init still succeeds.
void CTSPDevice::StartEndpoints() {
  const std::u16string path = CTSPServiceProvider::GetInstalledPath(kConfigFile);
  std::vector<char> text;
  if (!ReadConfigText(path, text)) {
    DebugTrace(TRC_ERRORS, u"no config file '%s'", path.c_str());
    return;
  }
  startH323(m_settings.httpUser.c_str(), m_settings.httpPassword.c_str(), m_settings.pbxUser.c_str(),
            m_settings.host.c_str(), static_cast<int>(m_settings.port), kEndpointClient, text.data());
}

// Formats first, then cuts to kTraceChars. The result is passed on as an argument of "%s", since a
// percent sign in the finished text would otherwise be taken as a format again.
void CTSPDevice::trace(DWORD dwMask, LPCWSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  std::u16string line = platform::VFormatW(pszFormat, args);
  va_end(args);
  if (line.size() > kTraceChars) line.resize(kTraceChars);
  DebugTrace(dwMask, u"%s", line.c_str());
}

// ---- tables ---------------------------------------------------------------------------------

CTSPILineConnection* CTSPDevice::FindLineByGuid(const std::u16string& guid) {
  CObjectLockGuard lock(this);
  // The permanent line id comes from this provider's own class, so under a provider of another
  // type no line is found.
  auto* pProvider = dynamic_cast<CTSPServiceProvider*>(GetSP());
  if (pProvider == nullptr) return nullptr;
  return FindLineConnectionByID(pProvider->GetPermanentLineID(guid));
}

// OnLostPBX calls this with the device lock already held; the lock is recursive. The trunk prefix
// has to go as well: SetTrunkPrefix accepts only a shorter one, so the old session's prefix could
// otherwise outlive the reconnect.
void CTSPDevice::ClearTables() {
  CObjectLockGuard lock(this);
  m_things.Clear();
  m_strTrunkPrefix.clear();
  m_fParkUser = false;
  m_pParkLine = nullptr;
}

// Returned by value: the copy is made under the lock and stays intact when ClearTables empties the
// member.
std::u16string CTSPDevice::GetTrunkPrefix() const {
  CObjectLockGuard lock(this);
  return m_strTrunkPrefix;
}

// The shortest non-empty prefix wins, and the first one among equals: "00" then "0" leaves "0",
// and a later "9" or an empty text changes nothing. The result is the prefix now in force, which
// may differ from the argument.
std::u16string CTSPDevice::SetTrunkPrefix(std::u16string_view prefix) {
  CObjectLockGuard lock(this);
  DebugTrace(TRC_PROVIDER, u"setting trunk prefix as '%s'", std::u16string(prefix).c_str());
  if (!prefix.empty() && (m_strTrunkPrefix.empty() || m_strTrunkPrefix.size() > prefix.size()))
    m_strTrunkPrefix = prefix;
  return m_strTrunkPrefix;
}

// Marks the user only; the park line stays as it was.
void CTSPDevice::SetParkUserPresent() {
  CObjectLockGuard lock(this);
  m_fParkUser = true;
}

// Line and flag change under one hold of the lock, so no reader that takes the lock sees a new
// line with an old flag.
void CTSPDevice::SetParkLine(CTSPILineConnection* pLine, bool fPresent) {
  CObjectLockGuard lock(this);
  m_pParkLine = pLine;
  m_fParkUser = fPresent;
}

// ---- shut-down ------------------------------------------------------------------------------

CTSPDevice::~CTSPDevice() {
  // First, so that the conference clean-up goes on at once on a device that keeps running.
  HouseKeepingChain::Instance().Leave(*this);
  // Must end before the rest is taken down: the connection thread uses the tables and the lines,
  // and waits on m_hevtStop, which is closed below.
  StopConnectionThread();
  DebugTrace(TRC_PROVIDER, u"~CTSPDevice: stopping h323 endpoints...");
  // The call with null arguments stops the endpoints that StartEndpoints started.
  startH323(nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
  DebugTrace(TRC_PROVIDER, u"~CTSPDevice: stopped h323 endpoints");
  SetIntervalTimer(0);
  DetachLines();
  CloseHandle(m_hevtInitialList);
  CloseHandle(m_hevtStop);
  DebugTrace(TRC_PROVIDER, u"~CTSPDevice: Device destroyed");
}

// The frame's part of the device releases the lines after this part is gone: they must not
// reach back into its tables then.
void CTSPDevice::DetachLines() {
  // Lines of another type have no DetachDevice and are skipped.
  CObjectLockGuard lock(this);
  for (unsigned i = 0; i < GetLineCount(); ++i)
    if (auto* pLine = dynamic_cast<CTSPLine*>(GetLineConnectionInfo(i))) pLine->DetachDevice();
}

void CTSPDevice::StopConnectionThread() {
  DebugTrace(TRC_PROVIDER, u"~CTSPDevice: stopping connection thread...");
  // Ends the connection thread's wait at once, even in the middle of an alive or retry period.
  SetEvent(m_hevtStop);
  // Null when Init failed before the thread was created or was never called.
  if (m_hthConnection == nullptr) return;
  constexpr DWORD kStopWait = 10000;
  constexpr int kPatientLoops = 10;
  int loops = 0;
  // Waits without an upper limit, because the thread still uses this object. Each round lasts 10
  // seconds; from the 11th timeout on, after about 110 seconds, every round is traced as an error
  // too.
  while (WaitForSingleObject(m_hthConnection, kStopWait) == WAIT_TIMEOUT) {
    ++loops;
    DebugTrace(TRC_PROVIDER, u"~CTSPDevice: still waiting (loop %d) for connection thread...", loops);
    if (loops > kPatientLoops)
      DebugTrace(TRC_ERRORS, u"~CTSPDevice: connection thread does not terminate (loop %d now) - still waiting!",
                 loops);
  }
  // Closes the error trace only if the loop above has opened one; a normal stop stays at provider
  // level.
  if (loops > kPatientLoops)
    DebugTrace(TRC_ERRORS, u"~CTSPDevice: finally stopped connection thread (after %d loops)", loops);
  DebugTrace(TRC_PROVIDER, u"~CTSPDevice: stopped connection thread");
  CloseHandle(m_hthConnection);
  // Cleared so that a further call returns early instead of waiting on a closed handle.
  m_hthConnection = nullptr;
}
