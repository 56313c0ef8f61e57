// CTSPICallHub: joins the calls that share one call id. The device keeps one per call id; the
// device model fills in the call list and its events.
#pragma once

#include <string>

#include "baseobj.h"
#include "platform/types.h"

class CTSPICallHub : public CTSPIBaseObject {
 public:
  explicit CTSPICallHub(DWORD dwCallID);

  std::u16string Dump() const override;
  DWORD GetCallID() const { return m_dwCallID; }

 protected:
  ~CTSPICallHub() override = default;

 private:
  DWORD m_dwCallID;
};
