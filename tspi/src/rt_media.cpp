/*
 * Builds the requests for media control and for generating digits or tones. The media control
 * request shares a counted MediaControlInfo and holds one reference from construction to
 * destruction. The two generate requests keep the caller's end-to-end ID, and on failure both send
 * a cancel event carrying it through the call's line.
 */
#include "rt_media.h"

#include <utility>

#include "call.h"
#include "line.h"
#include "platform/clock.h"

LONG MediaControlInfo::AddRef() { return ++m_lRefCount; }

// The count is kept in a local because the object may be gone by the return. From 2 it returns 1
// and the object lives on; from 1 it returns 0 after the delete, and the caller must not touch the
// pointer again.
LONG MediaControlInfo::Release() {
  const LONG lCount = --m_lRefCount;
  if (lCount <= 0) delete this;
  return lCount;
}

RTSetMediaControl::RTSetMediaControl(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall,
                                     MediaControlInfo* pMediaControl)
    : CTSPIRequest(u"lineSetMediaControl"), m_pAddr(pAddr), m_pCallGiven(pCall), m_pMediaControl(pMediaControl) {
  // Paired with the Release in the destructor; null is allowed and skipped in both places.
  if (m_pMediaControl != nullptr) m_pMediaControl->AddRef();
  Init(pLine, pAddr, pCall, REQUEST_SETMEDIACONTROL, 0);
}

RTSetMediaControl::~RTSetMediaControl() {
  if (m_pMediaControl != nullptr) m_pMediaControl->Release();
}

namespace {

// TAPI learns that a generation it was told of will not finish.
void SendGenerateCancelled(const CTSPIRequest& request, DWORD dwEndToEndID) {
  CTSPILineConnection* pLine = request.GetLineOwner();
  // Without a line there is no one to send the event through, so the cancellation is dropped.
  if (pLine == nullptr) return;
  pLine->Send_TAPI_Event(request.GetCallInfo(), LINE_GENERATE, LINEGENERATETERM_CANCEL, dwEndToEndID,
                         GetTickCount());
}

}  // namespace

RTGenerateDigits::RTGenerateDigits(CTSPICallAppearance* pCall, DWORD dwEndToEndID, DWORD dwDigitMode,
                                   LPCWSTR lpszDigits, DWORD dwDuration)
    : CTSPIRequest(u"lineGenerateDigits"),
      m_dwEndToEndID(dwEndToEndID),
      m_dwDigitMode(dwDigitMode),
      m_strDigits(lpszDigits != nullptr ? lpszDigits : u""),
      m_dwDuration(dwDuration) {
  // Null digits have become an empty string by now. The request ID is 0; the outcome is tied to
  // the caller by m_dwEndToEndID instead.
  Init(nullptr, nullptr, pCall, REQUEST_GENERATEDIGITS, 0);
}

void RTGenerateDigits::OnFailure(LONG /*lResult*/) { SendGenerateCancelled(*this, m_dwEndToEndID); }

RTGenerateTone::RTGenerateTone(CTSPICallAppearance* pCall, DWORD dwEndToEndID, DWORD dwToneMode, DWORD dwDuration,
                               std::vector<LINEGENERATETONE> arrTones)
    : CTSPIRequest(u"lineGenerateTone"),
      m_dwEndToEndID(dwEndToEndID),
      m_dwToneMode(dwToneMode),
      m_dwDuration(dwDuration),
      m_arrTones(std::move(arrTones)) {
  Init(nullptr, nullptr, pCall, REQUEST_GENERATETONE, 0);
}

void RTGenerateTone::OnFailure(LONG /*lResult*/) { SendGenerateCancelled(*this, m_dwEndToEndID); }
