// CTSPServiceProvider::providerEnumDevices: one short "ZOR query" session per configured device
// reads the PBX's initial user list; its users become the provider's lines.
#include <memory>

#include "device_settings.h"
#include "initial_user_list.h"
#include "pbx_link_pool.h"
#include "platform/format.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace {

constexpr const WCHAR* kQueryApplication = u"ZOR query";
constexpr DWORD kPbxTraceMask = 0xFFFFFFFF;

// Reads the initial user list of one configured device into the permanent lines.
void QueryDevice(const CServiceProvider& provider, PermanentLines& lines, DWORD index, DWORD bound) {
  const std::u16string valueName = platform::FormatW(u"Device%d", index);
  const DWORD deviceId = provider.GetRegistryDWord(0, valueName.c_str(), 0);
  if (deviceId == 0) {
    DebugTrace(TRC_ERRORS, u"ERROR: %s not present or null device-id", valueName.c_str());
    return;
  }
  DeviceSettings settings;
  ReadDeviceSettings(provider, deviceId, settings);
  if (settings.port == 0) {
    DebugTrace(TRC_ERRORS, u"ERROR: %s (deviceId %lx) not configured", valueName.c_str(), deviceId);
    return;
  }
  std::unique_ptr<PBX> pbx(
      PBX::createPBX(DebugTraceVarArgs, kPbxTraceMask, IsTraceLevelEnabled, tracelog_detail::TraceArgs));
  if (!pbx) {
    DebugTrace(TRC_ERRORS, u"ERROR: cannot create PBX for %s", valueName.c_str());
    return;
  }
  if (!pbx->Setup(settings.httpUser.View(), settings.httpPassword.View(), settings.host, settings.port,
                  kQueryApplication) ||
      !pbx->Initialize(settings.pbxUser.c_str())) {
    DebugTrace(TRC_ERRORS, u"ERROR: failed to access pbx (%s, %s)", settings.host.c_str(), settings.pbxUser.c_str());
    return;
  }
  InitialUserList(lines).Read(*pbx, bound);
  // Deleting the PBX object ends the session.
}

}  // namespace

LONG CTSPServiceProvider::providerEnumDevices(DWORD dwProviderId, LPDWORD lpNumLines, LPDWORD lpNumPhones,
                                              HPROVIDER hProvider, LINEEVENT lpfnLineCreateProc,
                                              PHONEEVENT lpfnPhoneCreateProc) {
  ScanGuids(dwProviderId);
  const DWORD devices = GetRegistryDWord(0, u"DeviceCount", 0);
  DebugTrace(TRC_PROVIDER, u"found %d devices installed - enumerating...", devices);
  PBXThreadBegin();
  for (DWORD index = 0; index < devices; ++index) QueryDevice(*this, m_permLines, index, m_dwInitialListBound);
  m_permLines.RewindCursor();
  DebugTrace(TRC_PROVIDER, u"permIdByGuid INITIALIZED");
  PBXThreadEnd();

  const size_t active = m_permLines.ActiveCount();
  DebugTrace(TRC_PROVIDER, u"line guids: counted %d, active %d", static_cast<int>(m_permLines.Count()),
             static_cast<int>(active));
  CServiceProvider::providerEnumDevices(dwProviderId, lpNumLines, lpNumPhones, hProvider, lpfnLineCreateProc,
                                        lpfnPhoneCreateProc);
  DebugTrace(TRC_PROVIDER, u"in ENUM provider ID %d, 0x%x", dwProviderId, dwProviderId);
  *lpNumLines = static_cast<DWORD>(active);
  return 0;
}
