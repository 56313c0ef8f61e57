// Media requests: lineSetMediaControl with its shared MediaControlInfo record,
// lineGenerateDigits and lineGenerateTone. None of them has a TAPI request id: the TSPI
// functions answer synchronously and the provider waits for, or reports, the outcome itself.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "rt_common.h"

class CTSPIAddressInfo;
class CTSPICallAppearance;
class CTSPILineConnection;

// The media control of lineSetMediaControl, shared by the requests that carry it and the
// objects that apply it; each holder has a reference.
class MediaControlInfo {
 public:
  MediaControlInfo() = default;
  MediaControlInfo(const MediaControlInfo&) = delete;
  MediaControlInfo& operator=(const MediaControlInfo&) = delete;

  // A new record has no reference: its first holder adds one.
  LONG AddRef();
  // The release that leaves the count at 0 or below deletes the record.
  LONG Release();
  LONG GetRefCount() const { return m_lRefCount.load(); }

  std::vector<LINEMEDIACONTROLDIGIT> arrDigits;
  std::vector<LINEMEDIACONTROLMEDIA> arrMedia;
  std::vector<LINEMEDIACONTROLTONE> arrTones;
  std::vector<LINEMEDIACONTROLCALLSTATE> arrCallStates;

 private:
  ~MediaControlInfo() = default;
  std::atomic<LONG> m_lRefCount{0};
};

class RTSetMediaControl : public CTSPIRequest {
 public:
  // The request holds a reference on the record for its life.
  RTSetMediaControl(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall,
                    MediaControlInfo* pMediaControl);
  ~RTSetMediaControl() override;
  CTSPIAddressInfo* GetAddress() const { return m_pAddr; }
  CTSPICallAppearance* GetCall() const { return m_pCallGiven; }
  MediaControlInfo* GetMediaControlInfo() const { return m_pMediaControl; }

 private:
  CTSPIAddressInfo* m_pAddr;
  CTSPICallAppearance* m_pCallGiven;
  MediaControlInfo* m_pMediaControl;
};

// A failed generation tells TAPI it was cancelled (LINE_GENERATE, LINEGENERATETERM_CANCEL);
// the call reports a finished one.
class RTGenerateDigits : public CTSPIRequest {
 public:
  RTGenerateDigits(CTSPICallAppearance* pCall, DWORD dwEndToEndID, DWORD dwDigitMode, LPCWSTR lpszDigits,
                   DWORD dwDuration);
  DWORD GetEndToEndID() const { return m_dwEndToEndID; }
  DWORD GetDigitMode() const { return m_dwDigitMode; }
  const std::u16string& GetDigits() const { return m_strDigits; }
  DWORD GetDuration() const { return m_dwDuration; }
  void OnFailure(LONG lResult) override;

 private:
  DWORD m_dwEndToEndID;
  DWORD m_dwDigitMode;
  std::u16string m_strDigits;
  DWORD m_dwDuration;
};

class RTGenerateTone : public CTSPIRequest {
 public:
  RTGenerateTone(CTSPICallAppearance* pCall, DWORD dwEndToEndID, DWORD dwToneMode, DWORD dwDuration,
                 std::vector<LINEGENERATETONE> arrTones);
  DWORD GetEndToEndID() const { return m_dwEndToEndID; }
  DWORD GetToneMode() const { return m_dwToneMode; }
  DWORD GetDuration() const { return m_dwDuration; }
  const std::vector<LINEGENERATETONE>& GetTones() const { return m_arrTones; }
  void OnFailure(LONG lResult) override;

 private:
  DWORD m_dwEndToEndID;
  DWORD m_dwToneMode;
  DWORD m_dwDuration;
  std::vector<LINEGENERATETONE> m_arrTones;
};
