// CTSPIDevice: lines and phones created and removed at run time. TAPI learns of a new line by
// LINE_CREATE with a temporary id and answers with providerCreateLineDevice, which finds the line
// by that id and gives it its device id; LINE_REMOVE names the line by its device id.
#include <mutex>
#include <type_traits>

#include "device.h"
#include "line.h"
#include "objlock.h"
#include "phone.h"
#include "provider.h"
#include "tracelog.h"

namespace {

// Initialises a connection made at run time under its temporary id. The connection announces
// the id to TAPI only: it must not take over the device-id map entry of a line TAPI already
// numbered so, nor stay there.
template <class T>
void InitUnderTemporaryID(CServiceProvider* pSP, T* pConn, CTSPIDevice* pDevice, DWORD dwTempId, DWORD dwPos,
                          DWORD_PTR dwItemData) {
  constexpr bool fLine = std::is_base_of_v<CTSPILineConnection, T>;
  const ULONG_PTR hHolder =
      fLine ? pSP->GetLineHandleFromDeviceID(dwTempId) : pSP->GetPhoneHandleFromDeviceID(dwTempId);
  pConn->Init(pDevice, dwTempId, dwPos, dwItemData);
  pSP->UnmapConnectionFromID(dwTempId, pConn);
  if (hHolder == 0) return;
  if (auto* pHolder = ObjectFromHandle<T>(hHolder, OBJCLASS_CONNECTION)) pSP->MapConnectionToID(dwTempId, pHolder);
}

}  // namespace

DWORD CTSPIDevice::TemporaryDeviceID(const CTSPIBaseObject* pConn) {
  const ULONG_PTR hHandle = pConn->GetHandle();
  return hHandle <= 0xFFFFFFFFu ? static_cast<DWORD>(hHandle) : 0;
}

CTSPILineConnection* CTSPIDevice::CreateDynamicLine(DWORD_PTR dwItemData) {
  CServiceProvider* pSP = GetSP();
  const LINEEVENT lpfnCreate = pSP->GetLineCreateProc();
  if (lpfnCreate == nullptr || !pSP->CanHandleRequest(TSPI_PROVIDERCREATELINEDEVICE)) {
    DebugTrace(TRC_GENERAL, u"WARNING: Attempted to dynamically create line without TAPI support\n");
    TSP_ASSERT(!"dynamic line creation needs TAPI's line-create procedure");
    return nullptr;
  }
  CTSPILineConnection* pLine = pSP->CreateLineObject();
  if (pLine == nullptr) return nullptr;
  const DWORD dwTempId = TemporaryDeviceID(pLine);
  if (dwTempId == 0) {
    // The registry has given out more handles than a 32-bit id can name.
    DebugTrace(TRC_GENERAL, u"WARNING: no temporary id left for a dynamically created line\n");
    pLine->DecRef();
    return nullptr;
  }
  InitUnderTemporaryID(pSP, pLine, this, dwTempId, GetLineCount() + 1, dwItemData);
  AddLineConnection(pLine);
  lpfnCreate(nullptr, nullptr, LINE_CREATE, reinterpret_cast<DWORD_PTR>(m_hProvider), dwTempId, 0);
  DebugTrace(TRC_OBJECTS, u"Dynamically created line object <0x%lx>\n", dwTempId);
  return pLine;
}

void CTSPIDevice::RemoveDynamicLine(CTSPILineConnection* pLine) {
  const LINEEVENT lpfnCreate = GetSP()->GetLineCreateProc();
  if (lpfnCreate == nullptr) {
    DebugTrace(TRC_GENERAL, u"WARNING: Attempted to dynamically remove line without TAPI support\n");
    TSP_ASSERT(!"dynamic line removal needs TAPI's line-create procedure");
    return;
  }
  lpfnCreate(nullptr, nullptr, LINE_REMOVE, pLine->GetDeviceID(), 0, 0);
  pLine->MarkRemoved();
  std::unique_lock lock(m_mtxIdMaps);
  auto it = m_mapLineIDs.find(pLine->GetPermanentDeviceID());
  if (it != m_mapLineIDs.end() && it->second == pLine->GetHandle()) m_mapLineIDs.erase(it);
}

CTSPIPhoneConnection* CTSPIDevice::CreateDynamicPhone(DWORD_PTR dwItemData) {
  CServiceProvider* pSP = GetSP();
  const PHONEEVENT lpfnCreate = pSP->GetPhoneCreateProc();
  if (lpfnCreate == nullptr || !pSP->CanHandleRequest(TSPI_PROVIDERCREATEPHONEDEVICE)) {
    DebugTrace(TRC_GENERAL, u"WARNING: Attempted to dynamically create phone without TAPI support\n");
    TSP_ASSERT(!"dynamic phone creation needs TAPI's phone-create procedure");
    return nullptr;
  }
  CTSPIPhoneConnection* pPhone = pSP->CreatePhoneObject();
  if (pPhone == nullptr) return nullptr;
  const DWORD dwTempId = TemporaryDeviceID(pPhone);
  if (dwTempId == 0) {
    pPhone->DecRef();
    return nullptr;
  }
  InitUnderTemporaryID(pSP, pPhone, this, dwTempId, GetPhoneCount() + 1, dwItemData);
  AddPhoneConnection(pPhone);
  lpfnCreate(nullptr, PHONE_CREATE, reinterpret_cast<DWORD_PTR>(m_hProvider), dwTempId, 0);
  DebugTrace(TRC_OBJECTS, u"Dynamically created phone object <0x%lx>\n", dwTempId);
  return pPhone;
}

void CTSPIDevice::RemoveDynamicPhone(CTSPIPhoneConnection* pPhone) {
  const PHONEEVENT lpfnCreate = GetSP()->GetPhoneCreateProc();
  if (lpfnCreate == nullptr) {
    DebugTrace(TRC_GENERAL, u"WARNING: Attempted to dynamically remove phone without TAPI support\n");
    TSP_ASSERT(!"dynamic phone removal needs TAPI's phone-create procedure");
    return;
  }
  lpfnCreate(nullptr, PHONE_REMOVE, pPhone->GetDeviceID(), 0, 0);
  // Unlike a line, a removed phone stays in the permanent-id map.
  pPhone->MarkRemoved();
}
