// CTSPUIDevice: one device of the provider as the configuration UI keeps it, with the lines,
// phones and agent tables a device stream may carry.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui_line.h"
#include "ui_object.h"
#include "ui_phone.h"

class CServiceProviderUI;

namespace tsplibui {

struct AgentActivity {
  DWORD dwId = 0;
  std::u16string name;
};

struct AgentGroup {
  DWORD dwGroupId[4] = {};
  std::u16string name;
};

}  // namespace tsplibui

class CTSPUIDevice : public _tspuiBaseObject {
 public:
  static constexpr const char* kClassName = "CTSPUIDevice";

  CTSPUIDevice() = default;
  ~CTSPUIDevice() override;

  // Writes the permanent provider id.
  tsplib::TStream& write(tsplib::TStream& stream) const override;
  // Reads the permanent provider id; another id than the device's is a programming fault.
  tsplib::TStream& read(tsplib::TStream& stream) override;
  // The device stream when the UI's profile is in use ("UseZorUI" other than 0), else none. The
  // caller opens, uses and closes it.
  virtual std::unique_ptr<tsplib::TStream> OpenStream();

  void Init(CServiceProviderUI* pSP, DWORD dwProviderId) {
    m_pSP = pSP;
    m_dwProviderId = dwProviderId;
  }
  CServiceProviderUI* GetSP() const { return m_pSP; }
  DWORD GetProviderID() const { return m_dwProviderId; }

  // Children, owned. Lines and phones are tied to this device as they join.
  void AddLine(std::unique_ptr<CTSPUILineConnection> pLine);
  void AddPhone(std::unique_ptr<CTSPUIPhoneConnection> pPhone);
  unsigned GetLineCount() const { return static_cast<unsigned>(m_arrLines.size()); }
  unsigned GetPhoneCount() const { return static_cast<unsigned>(m_arrPhones.size()); }
  CTSPUILineConnection* GetLine(unsigned i) const { return m_arrLines[i].get(); }
  CTSPUIPhoneConnection* GetPhone(unsigned i) const { return m_arrPhones[i].get(); }
  CTSPUILineConnection* FindLine(DWORD dwDeviceId) const;
  CTSPUIPhoneConnection* FindPhone(DWORD dwDeviceId) const;
  std::vector<tsplibui::AgentActivity>& Activities() { return m_arrActivities; }
  std::vector<tsplibui::AgentGroup>& Groups() { return m_arrGroups; }
  const std::vector<tsplibui::AgentActivity>& Activities() const { return m_arrActivities; }
  const std::vector<tsplibui::AgentGroup>& Groups() const { return m_arrGroups; }

  // The device's whole stream: itself, then lines, phones, activities and groups (each object
  // guarded: a failure is traced and the next object goes on). Counts come from and go to the
  // device key ("LineCount", "PhoneCount", "AgentActivityCount", "AgentGroupCount").
  void LoadChildren(tsplib::TStream& stream);
  void SaveAll(tsplib::TStream& stream);

 private:
  // dwCount children of the class, each read from the stream (guarded) and handed to add.
  template <class T, class Add>
  void ReadChildren(DWORD dwCount, const CRuntimeClass* pClass, tsplib::TStream& stream, Add add);

  CServiceProviderUI* m_pSP = nullptr;  // not owned
  DWORD m_dwProviderId = 0;
  std::vector<std::unique_ptr<CTSPUILineConnection>> m_arrLines;
  std::vector<std::unique_ptr<CTSPUIPhoneConnection>> m_arrPhones;
  std::vector<tsplibui::AgentActivity> m_arrActivities;
  std::vector<tsplibui::AgentGroup> m_arrGroups;
};

namespace tsplibui {

// One object's read or write; an exception of the standard family is traced ("Caught exception
// [%s] reading information from stream") and ends only that object. False when it was caught.
bool Guarded(bool reading, const std::function<void()>& action);
bool GuardedRead(_tspuiBaseObject& object, tsplib::TStream& stream);
bool GuardedWrite(const _tspuiBaseObject& object, tsplib::TStream& stream);

}  // namespace tsplibui
