// The UI's phone object with its button and hookswitch entries (stream layouts kept whole, see
// ui_line.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui_object.h"

// Keeps a phone in memory and lets it pass through a device stream by overriding the root object's
// empty write and read. The phone owns its button and hookswitch entries through unique pointers,
// so they go when it goes, while its device is only borrowed. A phone and its line name each other
// by device id, not by pointer, so the two stored ids have to be changed together.
class CTSPUIDevice;

namespace tsplibui {

class CPhoneButtonInfo : public _tspuiBaseObject {
 public:
  // A list reader such as ReadObjects makes an entry without arguments and only then fills it
  // through read.
  CPhoneButtonInfo() = default;
  // Stored b, a, c, text.
  CPhoneButtonInfo(DWORD a, DWORD b, DWORD c, std::u16string text)
      : m_a(a), m_b(b), m_c(c), m_strDescription(std::move(text)) {}

  tsplib::TStream& write(tsplib::TStream& stream) const override;
  tsplib::TStream& read(tsplib::TStream& stream) override;

  DWORD A() const { return m_a; }
  DWORD B() const { return m_b; }
  DWORD C() const { return m_c; }
  const std::u16string& Description() const { return m_strDescription; }

 private:
  DWORD m_a = 0;
  DWORD m_b = 0;
  DWORD m_c = 0;
  std::u16string m_strDescription;
};

class CPhoneHSInfo : public _tspuiBaseObject {
 public:
  CPhoneHSInfo() = default;
  CPhoneHSInfo(DWORD v1, DWORD v2, DWORD v3, DWORD v4, DWORD v5, DWORD v6, bool f1, bool f2)
      : m_values{v1, v2, v3, v4, v5, v6}, m_flags{f1, f2} {}

  tsplib::TStream& write(tsplib::TStream& stream) const override;
  tsplib::TStream& read(tsplib::TStream& stream) override;

  // Counts from 1: Value(1) is m_values[0] and Value(6) the last. Nothing checks n, so 0 or 7
  // would read outside the array.
  DWORD Value(size_t n) const { return m_values[n - 1]; }
  // Also counts from 1, so only 1 and 2 are valid.
  bool Flag(size_t n) const { return m_flags[n - 1]; }

 private:
  DWORD m_values[6] = {};
  bool m_flags[2] = {};
};

}  // namespace tsplibui

class CTSPUIPhoneConnection : public _tspuiBaseObject {
 public:
  // RuntimeClassOf takes the name from here; a derived class that declares none would be
  // registered under this one.
  static constexpr const char* kClassName = "CTSPUIPhoneConnection";

  CTSPUIPhoneConnection() = default;
  ~CTSPUIPhoneConnection() override;

  tsplib::TStream& write(tsplib::TStream& stream) const override;
  tsplib::TStream& read(tsplib::TStream& stream) override;

  void SetDevice(CTSPUIDevice* pDevice) { m_pDevice = pDevice; }
  DWORD GetDeviceID() const { return m_dwDeviceId; }
  void SetDeviceID(DWORD dwDeviceId) { m_dwDeviceId = dwDeviceId; }
  const std::u16string& GetName() const { return m_strName; }
  const std::vector<std::unique_ptr<tsplibui::CPhoneButtonInfo>>& Buttons() const { return m_arrButtons; }
  const std::vector<std::unique_ptr<tsplibui::CPhoneHSInfo>>& HookSwitches() const { return m_arrHookSwitches; }
  const std::vector<DWORD>& ValuesA() const { return m_valuesA; }
  const std::vector<DWORD>& ValuesB() const { return m_valuesB; }

  // The line this phone goes with (-1: none), kept in step with the line's side as
  // CTSPUILineConnection::SetAssociatedPhone does.
  DWORD GetAssociatedLine() const { return m_dwLineId; }
  void SetAssociatedLine(DWORD dwLineId);
  // Changes this side alone, so a caller must update the line's side itself.
  void SetAssociationOnly(DWORD dwLineId) { m_dwLineId = dwLineId; }

 private:
  CTSPUIDevice* m_pDevice = nullptr;  // not owned
  DWORD m_dwDeviceId = static_cast<DWORD>(-1);
  DWORD m_dwLineId = static_cast<DWORD>(-1);
  std::u16string m_strName;
  LONG m_lValue1 = 0;
  LONG m_lValue2 = 0;
  BYTE m_bValue = 0;
  std::vector<std::unique_ptr<tsplibui::CPhoneButtonInfo>> m_arrButtons;
  std::vector<std::unique_ptr<tsplibui::CPhoneHSInfo>> m_arrHookSwitches;
  std::vector<DWORD> m_valuesA;
  std::vector<DWORD> m_valuesB;
};
