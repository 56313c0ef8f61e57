/*
 * Stores a phone with its buttons, hook switches and two value lists, and keeps the phone's link
 * to a line. The phone's own fields have no version tag in front, so read and write must keep the
 * same order and types, and a new field would shift what is read from phones already stored. The
 * link mirrors the one in the line: SetAssociatedLine sets both ends through the device.
 */
#include "ui_phone.h"

#include "ui_device.h"

using tsplib::TStream;

namespace tsplibui {

TStream& CPhoneButtonInfo::write(TStream& stream) const {
  // m_b goes before m_a, and read depends on the same order.
  return stream << m_b << m_a << m_c << std::u16string_view(m_strDescription);
}

TStream& CPhoneButtonInfo::read(TStream& stream) { return stream >> m_b >> m_a >> m_c >> m_strDescription; }

TStream& CPhoneHSInfo::write(TStream& stream) const {
  for (DWORD value : m_values) stream << value;
  return stream << m_flags[0] << m_flags[1];
}

TStream& CPhoneHSInfo::read(TStream& stream) {
  for (DWORD& value : m_values) stream >> value;
  return stream >> m_flags[0] >> m_flags[1];
}

}  // namespace tsplibui

CTSPUIPhoneConnection::~CTSPUIPhoneConnection() { SetAssociatedLine(static_cast<DWORD>(-1)); }

// Frees the old line first, then links the new one by SetAssociationOnly, which avoids a call back
// into this method. An unknown id, -1 or a missing device leaves the phone without a line.
void CTSPUIPhoneConnection::SetAssociatedLine(DWORD dwLineId) {
  if (m_pDevice != nullptr) {
    if (CTSPUILineConnection* pOld = m_pDevice->FindLine(m_dwLineId)) pOld->SetAssociationOnly(static_cast<DWORD>(-1));
    if (CTSPUILineConnection* pNew = m_pDevice->FindLine(dwLineId)) {
      pNew->SetAssociationOnly(m_dwDeviceId);
      m_dwLineId = dwLineId;
      return;
    }
  }
  m_dwLineId = static_cast<DWORD>(-1);
}

TStream& CTSPUIPhoneConnection::write(TStream& stream) const {
  stream << m_dwDeviceId << m_dwLineId << std::u16string_view(m_strName) << m_lValue1 << m_lValue2
         << static_cast<DWORD>(m_bValue);
  tsplibui::WriteObjects(stream, m_arrButtons);
  tsplibui::WriteObjects(stream, m_arrHookSwitches);
  tsplibui::WriteValues(stream, m_valuesA);
  tsplibui::WriteValues(stream, m_valuesB);
  return stream;
}

TStream& CTSPUIPhoneConnection::read(TStream& stream) {
  DWORD dwByte = 0;
  stream >> m_dwDeviceId >> m_dwLineId >> m_strName >> m_lValue1 >> m_lValue2 >> dwByte;
  // The byte travels as a DWORD, so the value is narrowed again here.
  m_bValue = static_cast<BYTE>(dwByte);
  tsplibui::ReadObjects(stream, m_arrButtons);
  tsplibui::ReadObjects(stream, m_arrHookSwitches);
  tsplibui::ReadValues(stream, m_valuesA);
  tsplibui::ReadValues(stream, m_valuesB);
  return stream;
}
