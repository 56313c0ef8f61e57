// Requests that carry destination addresses: lineBlindTransfer, lineDial, lineMakeCall,
// linePickup, lineRedirect, lineUnpark.
#pragma once

#include <string>

#include "provider.h"
#include "rt_common.h"

class CTSPICallAppearance;

// The parsed destination list (a copy of the caller's records) and the country code.
class RTDialInfo : public CTSPIRequest {
 public:
  const DialStringList& GetDialableNumbers() const { return m_arrAddresses; }
  DWORD GetCount() const { return static_cast<DWORD>(m_arrAddresses.size()); }
  // The record at `index`, or nullptr past the end.
  const DialStringEntry* GetDialableNumber(DWORD index) const;
  DWORD GetCountryCode() const { return m_dwCountryCode; }

 protected:
  RTDialInfo(LPCWSTR pszName, CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, DWORD dwRequestType,
             const DialStringList& arrAddresses, DWORD dwCountryCode);

 private:
  DialStringList m_arrAddresses;
  DWORD m_dwCountryCode;
};

class RTBlindTransfer : public RTDialInfo {
 public:
  RTBlindTransfer(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses,
                  DWORD dwCountryCode);
};

class RTDial : public RTDialInfo {
 public:
  RTDial(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses,
         DWORD dwCountryCode);
};

// The call is created for the request: a failure removes it again unless TAPI knows it.
class RTMakeCall : public RTDialInfo {
 public:
  RTMakeCall(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses,
             DWORD dwCountryCode, CallParamsCopy callParams);
  LPLINECALLPARAMS GetCallParams() const { return AsCallParams(m_pCallParams); }
  void OnFailure(LONG lResult) override;

 private:
  CallParamsCopy m_pCallParams;
};

class RTPickup : public RTDialInfo {
 public:
  RTPickup(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses,
           const std::u16string& strGroupID);
  const std::u16string& GetGroupID() const { return m_strGroupID; }
  void OnFailure(LONG lResult) override;

 private:
  std::u16string m_strGroupID;
};

class RTRedirect : public RTDialInfo {
 public:
  RTRedirect(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses,
             DWORD dwCountryCode);
};

class RTUnpark : public RTDialInfo {
 public:
  RTUnpark(CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID, const DialStringList& arrAddresses);
  void OnFailure(LONG lResult) override;
};
