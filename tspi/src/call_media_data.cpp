// CTSPICallAppearance: the terminal-mode words the call keeps as the line's terminals come and
// go, and the call's own device classes for lineGetID (a class the call does not know is the
// address's, then the line's).
#include "address.h"
#include "call.h"
#include "objlock.h"
#include "provider.h"

void CTSPICallAppearance::OnTerminalCountChange(bool fAdded, int iTerminalID, DWORD dwModes) {
  CObjectLockGuard lock(this);
  if (fAdded)
    m_arrTerminalModes.push_back(dwModes);
  else if (iTerminalID >= 0 && static_cast<size_t>(iTerminalID) < m_arrTerminalModes.size())
    m_arrTerminalModes.erase(m_arrTerminalModes.begin() + iTerminalID);
  OnCallInfoChange(LINECALLINFOSTATE_TERMINAL);
}

int CTSPICallAppearance::AddDeviceClass(LPCWSTR pszClass, DWORD dwStringFormat, LPCVOID lpData, DWORD dwSize,
                                        HANDLE hHandle) {
  CObjectLockGuard lock(this);
  return GetSP()->AddDeviceClass(m_arrDeviceClass, pszClass, dwStringFormat, lpData, dwSize, hHandle);
}

DeviceClassEntry* CTSPICallAppearance::GetDeviceClass(LPCWSTR pszClass) {
  CObjectLockGuard lock(this);
  return GetSP()->FindDeviceClass(m_arrDeviceClass, pszClass);
}

LONG CTSPICallAppearance::GetID(const std::u16string& strDevClass, LPVARSTRING lpDeviceID, HANDLE hTargetProcess) {
  if (const DeviceClassEntry* pEntry = GetDeviceClass(strDevClass.c_str()))
    return GetSP()->CopyDeviceClass(pEntry, lpDeviceID, hTargetProcess);
  return m_pAddr != nullptr ? m_pAddr->GetID(strDevClass, lpDeviceID, hTargetProcess) : LINEERR_INVALDEVICECLASS;
}
