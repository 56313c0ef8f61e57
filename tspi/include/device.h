// CTSPIDevice: the framework's device object, one per provider instance TAPI initialises. It
// owns the device's lines and phones, holds TAPI's completion procedure and reports finished
// requests through it.
//
// The device model fills in the rest (interval timer, dynamic lines, call hubs, agent tables,
// the device stream); this class carries what the frame needs now.
#pragma once

#include <string>
#include <vector>

#include "baseobj.h"
#include "platform/tspi.h"

class CTSPIConnection;
class CTSPILineConnection;
class CTSPIPhoneConnection;
class CTSPIRequest;

class CTSPIDevice : public CTSPIBaseObject {
 public:
  CTSPIDevice();
  CTSPIDevice(const CTSPIDevice&) = delete;
  CTSPIDevice& operator=(const CTSPIDevice&) = delete;

  std::u16string Dump() const override;
  // Reports a finished request to TAPI (request id 0: made inside the provider, told nobody).
  virtual void OnAsynchRequestComplete(LONG lResult, CTSPIRequest* pRequest);
  // Hooks for a derived device.
  virtual bool OpenDevice(CTSPIConnection* pConn);
  virtual bool CloseDevice(CTSPIConnection* pConn);
  virtual LONG GenericDialogData(LPVOID lpParams, DWORD dwSize);
  // Creates the device's lines and phones; false when the device cannot run.
  virtual bool Init(DWORD dwProviderId, DWORD dwBaseLineId, DWORD dwBasePhoneId, DWORD dwNumLines,
                    DWORD dwNumPhones, HPROVIDER hProvider, ASYNC_COMPLETION lpfnCompletion);
  virtual bool OnNewRequest(CTSPIConnection* pConn, CTSPIRequest* pRequest, int* pnPosition);
  virtual void OnCancelRequest(CTSPIRequest* pRequest);

  DWORD GetProviderID() const { return m_dwProviderId; }
  HPROVIDER GetProviderHandle() const { return m_hProvider; }
  void SetSwitchInfo(std::u16string_view info) { m_strSwitchInfo = info; }
  const std::u16string& GetSwitchInfo() const { return m_strSwitchInfo; }
  // Set by the destructor once the device's threads have ended. The provider takes it before
  // it releases the device and closes it; the device never does.
  HANDLE GetDestructionEvent() const { return m_hevtDestroyed; }

  unsigned GetLineCount() const;
  CTSPILineConnection* GetLineConnectionInfo(unsigned index) const;
  void AddLineConnection(CTSPILineConnection* pLine);
  unsigned GetPhoneCount() const;
  CTSPIPhoneConnection* GetPhoneConnectionByIndex(unsigned index) const;
  void AddPhoneConnection(CTSPIPhoneConnection* pPhone);

 protected:
  ~CTSPIDevice() override;

 private:
  DWORD m_dwProviderId = 0xFFFFFFFF;
  std::u16string m_strSwitchInfo;
  HPROVIDER m_hProvider = nullptr;
  std::vector<CTSPILineConnection*> m_arrLines;    // object lock; one reference each
  std::vector<CTSPIPhoneConnection*> m_arrPhones;  // object lock; one reference each
  HANDLE m_hevtShutdown = nullptr;
  HANDLE m_hevtDestroyed = nullptr;
  ASYNC_COMPLETION m_lpfnCompletionProc = nullptr;
};
