// CTSPILineConnection: the line's terminals (their capabilities and names in LINEDEVCAPS, their
// current modes in LINEDEVSTATUS) and the "tapi/terminal" device class.
#include <algorithm>
#include <cstring>

#include "address.h"
#include "line.h"
#include "objlock.h"
#include "provider.h"
#include "tracelog.h"

namespace {
// Keeps the line's terminal list and the LINEDEVCAPS counts and sizes derived from it in step. A
// terminal's ID is its index in the list, so removing one moves every later ID down by one.
// Changes to the list or to a mode are made under the object lock; the addresses and TAPI are told
// once that guard is gone. CreateTerminalDeviceClass turns the list into an array of phone IDs in
// the same order.
constexpr DWORD NO_PHONE = 0xFFFFFFFF;
}  // namespace

int CTSPILineConnection::AddTerminal(const std::u16string& strName, const LINETERMCAPS& caps, DWORD dwModes) {
  int iTerminalID = 0;
  {
    CObjectLockGuard lock(this);
    auto pTerminal = std::make_unique<LineTerminalInfo>();
    pTerminal->strName = strName;
    pTerminal->Capabilities = caps;
    pTerminal->dwMode = dwModes;
    m_arrTerminals.push_back(std::move(pTerminal));
    iTerminalID = static_cast<int>(m_arrTerminals.size() - 1);

    const DWORD dwCount = static_cast<DWORD>(m_arrTerminals.size());
    // The entry size is in bytes and counts the closing NUL: a name of 7 characters needs (7 + 1)
    // * 2 = 16. All names share the largest entry size so far, so two terminals with a 16-byte
    // entry report 32 bytes of text.
    const DWORD dwEntrySize = static_cast<DWORD>((strName.size() + 1) * sizeof(WCHAR));
    m_LineCaps.dwNumTerminals = dwCount;
    m_LineCaps.dwTerminalCapsSize = dwCount * sizeof(LINETERMCAPS);
    m_LineCaps.dwTerminalTextEntrySize = std::max(m_LineCaps.dwTerminalTextEntrySize, dwEntrySize);
    m_LineCaps.dwTerminalTextSize = m_LineCaps.dwTerminalTextEntrySize * dwCount;
  }
  OnTerminalSetChanged(true, static_cast<unsigned>(iTerminalID), dwModes);
  return iTerminalID;
}

void CTSPILineConnection::RemoveTerminal(unsigned iTerminalID) {
  {
    CObjectLockGuard lock(this);
    // An unknown ID returns here, before the notification, so nobody hears of a change that did
    // not happen.
    if (iTerminalID >= m_arrTerminals.size()) return;
    m_arrTerminals.erase(m_arrTerminals.begin() + iTerminalID);
    // The entry size stays: the remaining names still fit it.
    const DWORD dwCount = static_cast<DWORD>(m_arrTerminals.size());
    m_LineCaps.dwNumTerminals = dwCount;
    m_LineCaps.dwTerminalCapsSize = dwCount * sizeof(LINETERMCAPS);
    m_LineCaps.dwTerminalTextSize = m_LineCaps.dwTerminalTextEntrySize * dwCount;
  }
  OnTerminalSetChanged(false, iTerminalID, 0);
}

// The addresses learn of the change, the line's features follow (SETTERMINAL only while a
// terminal is left, and only where the line offers lineSetTerminal), then TAPI hears of it.
void CTSPILineConnection::OnTerminalSetChanged(bool fAdded, unsigned iTerminalID, DWORD dwModes) {
  for (const auto& pAddr : SnapshotAddresses())
    pAddr->OnTerminalCountChanged(fAdded, static_cast<int>(iTerminalID), dwModes);
  RecalcLineFeatures();
  OnLineStatusChange(LINEDEVSTATE_TERMINALS);
}

void CTSPILineConnection::SetTerminalModes(unsigned iTerminalID, DWORD dwTerminalModes, bool fEnable) {
  {
    CObjectLockGuard lock(this);
    if (iTerminalID >= m_arrTerminals.size()) return;
    DWORD& dwMode = m_arrTerminals[iTerminalID]->dwMode;
    // Enabling adds the given bits and disabling clears only those: 0x3 with 0x1 disabled leaves
    // 0x2.
    dwMode = fEnable ? (dwMode | dwTerminalModes) : (dwMode & ~dwTerminalModes);
  }
  OnLineStatusChange(LINEDEVSTATE_TERMINALS);
  for (const auto& pAddr : SnapshotAddresses()) pAddr->SetTerminalModes(iTerminalID, dwTerminalModes, fEnable);
}

DWORD CTSPILineConnection::GetTerminalModes(unsigned iTerminalID) const {
  CObjectLockGuard lock(this);
  return iTerminalID < m_arrTerminals.size() ? m_arrTerminals[iTerminalID]->dwMode : 0;
}

bool CTSPILineConnection::CreateTerminalDeviceClass() {
  CObjectLockGuard lock(this);
  const DeviceClassEntry* pPhoneClass = GetDeviceClass(u"tapi/phone");
  // The first DWORD of the phone class is the phone's device ID. The size check keeps the copy
  // below inside the class data.
  if (pPhoneClass == nullptr || pPhoneClass->GetSize() < sizeof(DWORD)) return false;
  DWORD dwPhoneID = NO_PHONE;
  std::memcpy(&dwPhoneID, pPhoneClass->GetData(), sizeof(DWORD));
  if (GetSP()->GetConnInfoFromPhoneDeviceID(dwPhoneID) == nullptr) return false;

  // One slot per terminal, in ID order: a terminal that is not a phone device still takes a slot,
  // holding NO_PHONE, so that index and terminal ID agree.
  std::vector<DWORD> arrIds;
  arrIds.reserve(m_arrTerminals.size());
  for (const auto& pTerminal : m_arrTerminals)
    arrIds.push_back(pTerminal->Capabilities.dwTermDev == LINETERMDEV_PHONE ? dwPhoneID : NO_PHONE);
  AddDeviceClass(u"tapi/terminal", STRINGFORMAT_BINARY, arrIds.data(),
                 static_cast<DWORD>(arrIds.size() * sizeof(DWORD)));
  return true;
}
