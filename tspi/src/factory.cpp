// The factory list and the factories of the frame's own classes.
#include "factory.h"

#include "address.h"
#include "call.h"
#include "device.h"
#include "line.h"
#include "phone.h"

namespace {

// Constant-initialised, so it is null before any factory of any unit registers.
tsplib_TFactoryListMgr* g_pFactoryHead = nullptr;

// The frame's classes; a provider's factories join these while its module loads.
TDynamicCreate::TFactory<CTSPIDevice> g_factDevice;
TDynamicCreate::TFactory<CTSPILineConnection> g_factLine;
TDynamicCreate::TFactory<CTSPIPhoneConnection> g_factPhone;
TDynamicCreate::TFactory<CTSPIAddressInfo> g_factAddress;
TDynamicCreate::TFactory<CTSPICallAppearance> g_factCall;
TDynamicCreate::TFactory<CTSPIConferenceCall> g_factConfCall;

}  // namespace

tsplib_TFactoryListMgr::tsplib_TFactoryListMgr(const tsplib_TObjFactory* pFactory)
    : m_pNext(g_pFactoryHead), m_pFactory(pFactory) {
  g_pFactoryHead = this;
}

tsplib_TFactoryListMgr::~tsplib_TFactoryListMgr() {
  for (tsplib_TFactoryListMgr** ppLink = &g_pFactoryHead; *ppLink != nullptr; ppLink = &(*ppLink)->m_pNext) {
    if (*ppLink == this) {
      *ppLink = m_pNext;
      return;
    }
  }
}

CTSPIBaseObject* TDynamicCreate::CreateByName(const char* pszClassName) {
  for (const tsplib_TFactoryListMgr* pLink = g_pFactoryHead; pLink != nullptr; pLink = pLink->m_pNext)
    if (CTSPIBaseObject* pObject = pLink->m_pFactory->Create(pszClassName)) return pObject;
  return nullptr;
}
