// CTSPIAddressInfo: terminals, media control, device classes for lineGetID, call treatment
// names and the media-service bindings.
#include <algorithm>
#include <new>

#include "address.h"
#include "call.h"
#include "line.h"
#include "msp.h"
#include "objlock.h"
#include "rt_media.h"
#include "tracelog.h"

// ---- terminals -------------------------------------------------------------------------------

DWORD CTSPIAddressInfo::GetTerminalModes(unsigned iTerminalID) const {
  // An ID past the end yields 0, the same as a terminal with no modes set.
  CObjectLockGuard lock(this);
  return iTerminalID < m_arrTerminalModes.size() ? m_arrTerminalModes[iTerminalID] : 0;
}

void CTSPIAddressInfo::SetTerminalModes(unsigned iTerminalID, DWORD dwModes, bool fEnable) {
  {
    // The guard ends with this block, so the state change is reported without it; a second guard
    // then covers the walk over the calls.
    CObjectLockGuard lock(this);
    if (iTerminalID < m_arrTerminalModes.size()) {
      DWORD& dwEntry = m_arrTerminalModes[iTerminalID];
      // Only the bits in dwModes change: disabling 0x1 on an entry of 0x3 leaves 0x2, and enabling
      // it again gives 0x3.
      dwEntry = fEnable ? (dwEntry | dwModes) : (dwEntry & ~dwModes);
    }
  }
  OnAddressStateChange(LINEADDRESSSTATE_TERMINALS);
  CObjectLockGuard lock(this);
  for (CTSPICallAppearance* pCall : m_lstCalls) pCall->SetTerminalModes(iTerminalID, dwModes, fEnable);
}

void CTSPIAddressInfo::OnTerminalCountChanged(bool fAdded, int iTerminalID, DWORD dwModes) {
  {
    CObjectLockGuard lock(this);
    if (fAdded) {
      // A new terminal goes to the end of the array, so existing IDs keep their meaning;
      // iTerminalID is not used for this array but is passed on to the calls.
      m_arrTerminalModes.push_back(dwModes);
    } else if (iTerminalID >= 0 && static_cast<size_t>(iTerminalID) < m_arrTerminalModes.size()) {
      // The array index is the terminal ID, so erasing shifts the later ones down: after terminal
      // 1 of 0, 1 and 2 is removed, the former 2 is found at 1.
      m_arrTerminalModes.erase(m_arrTerminalModes.begin() + iTerminalID);
    }
  }
  OnAddressStateChange(LINEADDRESSSTATE_TERMINALS);
  CObjectLockGuard lock(this);
  for (CTSPICallAppearance* pCall : m_lstCalls) pCall->OnTerminalCountChange(fAdded, iTerminalID, dwModes);
}

// ---- media control ---------------------------------------------------------------------------

void CTSPIAddressInfo::SetMediaControl(MediaControlInfo* pMediaControl) {
  CObjectLockGuard lock(this);
  if (pMediaControl == m_pMediaControl) return;
  // The address holds one reference on its current media control. The new object is referenced
  // before the old one is released, and a null pointer simply clears the setting, for the address
  // and its calls alike.
  if (pMediaControl != nullptr) pMediaControl->AddRef();
  if (m_pMediaControl != nullptr) m_pMediaControl->Release();
  m_pMediaControl = pMediaControl;
  for (CTSPICallAppearance* pCall : m_lstCalls) pCall->SetMediaControl(pMediaControl);
}

// ---- device classes --------------------------------------------------------------------------

int CTSPIAddressInfo::AddDeviceClass(LPCWSTR pszClass, DWORD dwStringFormat, LPCVOID lpData, DWORD dwSize,
                                     HANDLE hHandle) {
  CObjectLockGuard lock(this);
  return GetSP()->AddDeviceClass(m_arrDeviceClass, pszClass, dwStringFormat, lpData, dwSize, hHandle);
}

DeviceClassEntry* CTSPIAddressInfo::FindDeviceClass(LPCWSTR pszClass) {
  CObjectLockGuard lock(this);
  return GetSP()->FindDeviceClass(m_arrDeviceClass, pszClass);
}

LONG CTSPIAddressInfo::GetID(const std::u16string& strDevClass, LPVARSTRING lpDeviceID, HANDLE hTargetProcess) {
  // The address's own classes win over those of the line; the line is asked only when the address
  // has no entry of that name.
  if (const DeviceClassEntry* pEntry = FindDeviceClass(strDevClass.c_str()))
    return GetSP()->CopyDeviceClass(pEntry, lpDeviceID, hTargetProcess);
  return m_pLine != nullptr ? m_pLine->GetID(strDevClass.c_str(), lpDeviceID, hTargetProcess)
                            : LINEERR_INVALDEVICECLASS;
}

// ---- call treatments -------------------------------------------------------------------------

std::u16string CTSPIAddressInfo::GetCallTreatmentName(DWORD dwCallTreatment) const {
  CObjectLockGuard lock(this);
  auto it = m_mapCallTreatment.find(dwCallTreatment);
  // The name is returned as a copy made under the lock. An unknown treatment gives an empty
  // string, not an error.
  return it != m_mapCallTreatment.end() ? it->second : std::u16string();
}

// ---- media-service bindings ------------------------------------------------------------------

LONG CTSPIAddressInfo::CreateMSPInstance(HTAPIMSPLINE htMSPLine, LPHDRVMSPLINE lphdMSPLine) {
  CObjectLockGuard lock(this);
  for (const CMSPDriver* pDriver : m_arrMSPDrivers) TSP_ASSERT(pDriver->GetTapiHandle() != htMSPLine);
  auto* pDriver = new (std::nothrow) CMSPDriver(this, htMSPLine);
  if (pDriver == nullptr) return LINEERR_NOMEM;
  // Growing the list can throw even though the driver itself was allocated without throwing. The
  // driver is then given up here, so the caller gets LINEERR_NOMEM and no handle.
  try {
    m_arrMSPDrivers.push_back(pDriver);
  } catch (const std::bad_alloc&) {
    pDriver->DecRef();
    return LINEERR_NOMEM;
  }
  if (lphdMSPLine != nullptr) *lphdMSPLine = pDriver->GetHandleAs<HDRVMSPLINE>();
  return 0;
}

LONG CTSPIAddressInfo::CloseMSPInstance(CMSPDriver* pDriver) {
  {
    CObjectLockGuard lock(this);
    // The search compares pointers and does not look into the driver, so closing one that has
    // already left the list fails without touching it.
    auto it = std::find(m_arrMSPDrivers.begin(), m_arrMSPDrivers.end(), pDriver);
    if (it == m_arrMSPDrivers.end()) return LINEERR_OPERATIONFAILED;
    m_arrMSPDrivers.erase(it);
  }
  // The list's reference goes outside the lock: the driver may die with it.
  pDriver->DecRef();
  return 0;
}

unsigned CTSPIAddressInfo::GetMSPDriverCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrMSPDrivers.size());
}
