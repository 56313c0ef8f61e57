// CTSPICallHub: joins the calls that share one call id, across the lines of a device. The
// device keeps one hub per call id (CTSPIDevice::AddCallHub); a hub lives while at least one
// call carries its id, and the last call to leave asks the device to drop it.
//
// The call list holds plain pointers: a call leaves its hub when its id changes and when it is
// destroyed. Each call in the list holds a reference on the hub, so a call never points at a
// freed hub, even when the device let the hub go first (a deleted call waits for the library
// timer to free it, and may outlive its device). Every read and change of the list holds the
// object lock.
#pragma once

#include <string>
#include <vector>

#include "baseobj.h"
#include "platform/types.h"

class CTSPICallAppearance;
class CTSPIDevice;

class CTSPICallHub : public CTSPIBaseObject {
 public:
  // pDevice is asked to drop the hub when its last call leaves.
  explicit CTSPICallHub(DWORD dwCallID, CTSPIDevice* pDevice = nullptr);

  std::u16string Dump() const override;
  DWORD GetCallID() const { return m_dwCallID; }

  // Joins a call of this hub's id, which takes a reference on the hub; a call already in the
  // hub changes nothing.
  void AddCall(CTSPICallAppearance* pCall);
  // Takes the call out and drops its reference (nothing when absent); the last call to leave
  // asks the device to drop the hub.
  void RemoveCall(CTSPICallAppearance* pCall);
  // The device is going: a later last call has no device to ask.
  void DetachDevice();
  bool IsCallInHub(const CTSPICallAppearance* pCall) const;
  // The n-th call (from 0) in the order they joined, or null.
  CTSPICallAppearance* GetCall(unsigned n) const;
  unsigned GetCallCount() const;
  // The other call when the hub holds exactly two and the given one is of them; else null.
  CTSPICallAppearance* GetShadowCall(const CTSPICallAppearance* pCall) const;

  // A call of the hub changed state: every other call still in the hub sees it as a shadow.
  void OnCallStateChange(CTSPICallAppearance* pCall, DWORD dwNewState, DWORD dwOldState);

 protected:
  // Released by the device only (its map holds the creating reference).
  ~CTSPICallHub() override;

 private:
  bool Contains(const CTSPICallAppearance* pCall) const;

  const DWORD m_dwCallID;
  CTSPIDevice* m_pDevice;                        // object lock; null once the device went
  std::vector<CTSPICallAppearance*> m_arrCalls;  // object lock; in joining order, each once
};
