// The test provider's provider object, device and the factories of its classes.
#include "dm_provider.h"

#include "dm_line.h"
#include "factory.h"

namespace {

// Globals of one source file are constructed in the order they are written, so both factories
// exist before the provider's constructor names their classes.
TDynamicCreate::TFactory<CDMTestDevice> g_factDevice;
TDynamicCreate::TFactory<CDMTestLine> g_factLine;
CDMTestProvider g_Provider;

}  // namespace

CDMTestProvider& DMTestProvider() { return g_Provider; }

bool CDMTestDevice::Init(DWORD dwProviderId, DWORD dwBaseLineId, DWORD dwBasePhoneId, DWORD dwNumLines,
                         DWORD dwNumPhones, HPROVIDER hProvider, ASYNC_COMPLETION lpfnCompletion) {
  SetIntervalTimer(kTimerInterval);
  return CTSPIDevice::Init(dwProviderId, dwBaseLineId, dwBasePhoneId, dwNumLines, dwNumPhones, hProvider,
                           lpfnCompletion);
}

CDMTestProvider::CDMTestProvider() : CServiceProvider(u"dmtestUI", u"dmtest", TAPIVERSION_PROVIDER) {
  // The classes are given by name as text, so renaming either of them means changing the string
  // here as well.
  SetRuntimeObjects("CDMTestDevice", "CDMTestLine");
}

LONG CDMTestProvider::providerEnumDevices(DWORD dwProviderId, LPDWORD lpNumLines, LPDWORD lpNumPhones,
                                          HPROVIDER hProvider, LINEEVENT lpfnLineCreateProc,
                                          PHONEEVENT lpfnPhoneCreateProc) {
  // The frame's version runs first, and the counts are written after it so that the number chosen
  // by the test wins and no phones are reported. The frame's result is passed on unchanged.
  const LONG lResult = CServiceProvider::providerEnumDevices(dwProviderId, lpNumLines, lpNumPhones, hProvider,
                                                             lpfnLineCreateProc, lpfnPhoneCreateProc);
  *lpNumLines = m_dwNumLines.load();
  *lpNumPhones = 0;
  return lResult;
}
