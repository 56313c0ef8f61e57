// The UI's line and address objects. This program stores none of them, yet a device stream that
// holds some (written by another version of the UI) must stay readable, so their stream layouts
// are kept whole.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui_object.h"

class CTSPUIDevice;

class CTSPUIAddressInfo : public _tspuiBaseObject {
 public:
  static constexpr const char* kClassName = "CTSPUIAddressInfo";
  static constexpr size_t kValueCount = 10;

  CTSPUIAddressInfo() = default;
  CTSPUIAddressInfo(std::u16string first, std::u16string second, bool flag1, bool flag2, DWORD v1, DWORD v2,
                    DWORD v3, DWORD v4, const DWORD* block, DWORD v5, DWORD v6, DWORD v7, DWORD v8, DWORD v9,
                    DWORD v10);

  // All values at once, as the full constructor takes them.
  virtual void Set(std::u16string first, std::u16string second, bool flag1, bool flag2, DWORD v1, DWORD v2,
                   DWORD v3, DWORD v4, const DWORD* block, DWORD v5, DWORD v6, DWORD v7, DWORD v8, DWORD v9,
                   DWORD v10);

  tsplib::TStream& write(tsplib::TStream& stream) const override;
  tsplib::TStream& read(tsplib::TStream& stream) override;

  const std::u16string& First() const { return m_strFirst; }
  const std::u16string& Second() const { return m_strSecond; }
  DWORD Value(size_t n) const { return m_values[n - 1]; }  // 1 to 10
  const DWORD* Block() const { return m_block; }

 private:
  std::u16string m_strFirst;
  std::u16string m_strSecond;
  bool m_fFlag1 = true;
  bool m_fFlag2 = true;
  DWORD m_values[kValueCount] = {};
  DWORD m_block[4] = {};
};

class CTSPUILineConnection : public _tspuiBaseObject {
 public:
  static constexpr const char* kClassName = "CTSPUILineConnection";

  CTSPUILineConnection() = default;
  CTSPUILineConnection(DWORD dwDeviceId, LONG lLineType, std::u16string name);
  ~CTSPUILineConnection() override;

  tsplib::TStream& write(tsplib::TStream& stream) const override;
  tsplib::TStream& read(tsplib::TStream& stream) override;

  void SetDevice(CTSPUIDevice* pDevice) { m_pDevice = pDevice; }
  CTSPUIDevice* GetDevice() const { return m_pDevice; }
  DWORD GetDeviceID() const { return m_dwDeviceId; }
  LONG GetLineType() const { return m_lLineType; }
  const std::u16string& GetName() const { return m_strName; }
  unsigned GetAddressCount() const { return static_cast<unsigned>(m_arrAddresses.size()); }
  CTSPUIAddressInfo* GetAddress(unsigned i) const { return m_arrAddresses[i].get(); }
  void AddAddress(std::unique_ptr<CTSPUIAddressInfo> pAddress) { m_arrAddresses.push_back(std::move(pAddress)); }
  const GUID& GetGuid(int n) const { return m_guids[n]; }
  void SetGuid(int n, const GUID& guid) { m_guids[n] = guid; }

  // The phone this line goes with (-1: none). Setting it lets go of the old phone and ties the
  // device's phone of that id back to this line; without such a phone the line has none.
  DWORD GetAssociatedPhone() const { return m_dwPhoneId; }
  void SetAssociatedPhone(DWORD dwPhoneId);
  // Sets this side only (the phone keeps the other side).
  void SetAssociationOnly(DWORD dwPhoneId) { m_dwPhoneId = dwPhoneId; }

 private:
  // Of the application's address class, or the base class without one.
  std::unique_ptr<CTSPUIAddressInfo> NewAddress() const;

  CTSPUIDevice* m_pDevice = nullptr;  // not owned
  DWORD m_dwDeviceId = static_cast<DWORD>(-1);
  std::u16string m_strName;
  LONG m_lLineType = 1;
  bool m_fFlag = false;
  std::vector<std::unique_ptr<CTSPUIAddressInfo>> m_arrAddresses;
  DWORD m_dwPhoneId = static_cast<DWORD>(-1);
  GUID m_guids[2] = {};
};
