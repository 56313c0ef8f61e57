// The test provider's control entries (dm_test_control.h).
#include "device.h"
#include "dm_line.h"
#include "dm_provider.h"
#include "dm_test_control.h"

namespace {

CTSPIDevice* DeviceOf(DWORD dwProviderId) { return DMTestProvider().FindDevice(dwProviderId); }

}  // namespace

extern "C" {

void DMTest_SetLineCount(DWORD dwNumLines) { DMTestProvider().SetLineCount(dwNumLines); }

DWORD DMTest_AddLine(DWORD dwProviderId) {
  CTSPIDevice* pDevice = DeviceOf(dwProviderId);
  if (pDevice == nullptr) return 0;
  CTSPILineConnection* pLine = pDevice->CreateDynamicLine(0);
  return pLine != nullptr ? CTSPIDevice::TemporaryDeviceID(pLine) : 0;
}

LONG DMTest_RemoveLine(DWORD dwDeviceId) {
  CTSPILineConnection* pLine = DMTestProvider().GetConnInfoFromLineDeviceID(dwDeviceId);
  if (pLine == nullptr) return LINEERR_BADDEVICEID;
  pLine->GetDeviceInfo()->RemoveDynamicLine(pLine);
  return 0;
}

DWORD DMTest_DeviceIdOfTemporary(DWORD dwTempId) {
  auto pLine = ReferenceFromHandle<CTSPILineConnection>(static_cast<ULONG_PTR>(dwTempId), OBJCLASS_CONNECTION);
  if (!pLine || pLine->GetDeviceID() == dwTempId) return 0xFFFFFFFF;
  return pLine->GetDeviceID();
}

void DMTest_SetIntervalTimer(DWORD dwProviderId, DWORD dwMilliseconds) {
  if (CTSPIDevice* pDevice = DeviceOf(dwProviderId)) pDevice->SetIntervalTimer(dwMilliseconds);
}

DWORD DMTest_GetTickCount(DWORD dwDeviceId) {
  auto* pLine = dynamic_cast<CDMTestLine*>(DMTestProvider().GetConnInfoFromLineDeviceID(dwDeviceId));
  return pLine != nullptr ? pLine->GetTimerTicks() : 0xFFFFFFFF;
}

}  // extern "C"
