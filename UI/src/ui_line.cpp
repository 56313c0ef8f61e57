/*
 * Stores a line with its addresses and keeps the line's link to a phone. Lines and addresses begin
 * with a version tag, and their readers use it to leave out the fields that older streams lack.
 * The link is an id held on both sides, and SetAssociatedPhone changes both through the device.
 * Addresses are made from the class registered with the provider, so a line should know its device
 * before it reads itself.
 */
#include "ui_line.h"

#include "spui.h"
#include "ui_device.h"

using tsplib::TStream;

// ---- address ------------------------------------------------------------------------------

CTSPUIAddressInfo::CTSPUIAddressInfo(std::u16string first, std::u16string second, bool flag1, bool flag2, DWORD v1,
                                     DWORD v2, DWORD v3, DWORD v4, const DWORD* block, DWORD v5, DWORD v6, DWORD v7,
                                     DWORD v8, DWORD v9, DWORD v10) {
  // Named with its class, so the call is bound to this Set; parts of a derived class do not exist
  // yet while this constructor runs.
  CTSPUIAddressInfo::Set(std::move(first), std::move(second), flag1, flag2, v1, v2, v3, v4, block, v5, v6, v7, v8,
                         v9, v10);
}

// v1 to v10 fill m_values in order, although block stands between v4 and v5 in the parameters. A
// null block gives four zeros; otherwise it must point to at least four values.
void CTSPUIAddressInfo::Set(std::u16string first, std::u16string second, bool flag1, bool flag2, DWORD v1, DWORD v2,
                            DWORD v3, DWORD v4, const DWORD* block, DWORD v5, DWORD v6, DWORD v7, DWORD v8, DWORD v9,
                            DWORD v10) {
  m_strFirst = std::move(first);
  m_strSecond = std::move(second);
  m_fFlag1 = flag1;
  m_fFlag2 = flag2;
  const DWORD values[kValueCount] = {v1, v2, v3, v4, v5, v6, v7, v8, v9, v10};
  std::copy(std::begin(values), std::end(values), m_values);
  for (int i = 0; i < 4; ++i) m_block[i] = block != nullptr ? block[i] : 0;
}

// The second string goes before the first, and the tenth value goes last, behind the block, where
// a reader of an older stream can simply stop before it.
TStream& CTSPUIAddressInfo::write(TStream& stream) const {
  tsplibui::WriteVersionTag(stream, tsplibui::kStreamVersion);
  stream << std::u16string_view(m_strSecond) << std::u16string_view(m_strFirst) << m_fFlag1 << m_fFlag2;
  for (size_t i = 0; i < 9; ++i) stream << m_values[i];
  for (DWORD value : m_block) stream << value;
  stream << m_values[9];
  return stream;
}

TStream& CTSPUIAddressInfo::read(TStream& stream) {
  const int version = tsplibui::ReadVersionTag(stream);
  stream >> m_strSecond >> m_strFirst >> m_fFlag1 >> m_fFlag2;
  for (size_t i = 0; i < 9; ++i) stream >> m_values[i];
  for (DWORD& value : m_block) stream >> value;
  // Version 2 and below, and -1 for an untagged stream, end before this value, so m_values[9]
  // keeps what it had.
  if (version > 2) stream >> m_values[9];
  return stream;
}

// ---- line ---------------------------------------------------------------------------------

CTSPUILineConnection::CTSPUILineConnection(DWORD dwDeviceId, LONG lLineType, std::u16string name)
    : m_dwDeviceId(dwDeviceId), m_strName(std::move(name)), m_lLineType(lLineType) {}

// Lets the phone forget this line, which needs the device and its phones to be still there.
CTSPUILineConnection::~CTSPUILineConnection() { SetAssociatedPhone(static_cast<DWORD>(-1)); }

void CTSPUILineConnection::SetAssociatedPhone(DWORD dwPhoneId) {
  if (m_pDevice != nullptr) {
    if (CTSPUIPhoneConnection* pOld = m_pDevice->FindPhone(m_dwPhoneId))
      pOld->SetAssociationOnly(static_cast<DWORD>(-1));
    if (CTSPUIPhoneConnection* pNew = m_pDevice->FindPhone(dwPhoneId)) {
      pNew->SetAssociationOnly(m_dwDeviceId);
      m_dwPhoneId = dwPhoneId;
      return;
    }
  }
  m_dwPhoneId = static_cast<DWORD>(-1);
}

// Does not return null: without a device, a provider or a usable registered class, it makes a
// plain CTSPUIAddressInfo.
std::unique_ptr<CTSPUIAddressInfo> CTSPUILineConnection::NewAddress() const {
  CServiceProviderUI* pSP = m_pDevice != nullptr ? m_pDevice->GetSP() : nullptr;
  std::unique_ptr<CTSPUIAddressInfo> pAddress;
  if (pSP != nullptr) pAddress = CreateObjectAs<CTSPUIAddressInfo>(pSP->GetAddressClass());
  if (pAddress == nullptr) pAddress = std::make_unique<CTSPUIAddressInfo>();
  return pAddress;
}

TStream& CTSPUILineConnection::write(TStream& stream) const {
  tsplibui::WriteVersionTag(stream, tsplibui::kStreamVersion);
  stream << m_dwDeviceId << m_lLineType << m_dwPhoneId << std::u16string_view(m_strName);
  tsplibui::WriteObjects(stream, m_arrAddresses);
  stream << m_fFlag << m_guids[0] << m_guids[1];
  return stream;
}

TStream& CTSPUILineConnection::read(TStream& stream) {
  const int version = tsplibui::ReadVersionTag(stream);
  stream >> m_dwDeviceId >> m_lLineType >> m_dwPhoneId >> m_strName;
  // The addresses are read here one by one so that each comes from NewAddress and can be of the
  // registered class. They are appended, so the line should have none before.
  const DWORD dwAddresses = tsplibui::ReadObjectCount(stream);
  for (DWORD i = 0; i < dwAddresses; ++i) {
    std::unique_ptr<CTSPUIAddressInfo> pAddress = NewAddress();
    pAddress->read(stream);
    m_arrAddresses.push_back(std::move(pAddress));
  }
  stream >> m_fFlag;
  // The flag above is present in each version, but the two GUIDs are read only from version 3 on.
  if (version > 2) stream >> m_guids[0] >> m_guids[1];
  return stream;
}
