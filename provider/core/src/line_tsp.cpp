// CTSPLine: construction, destruction, its trace text and the frame hooks it answers itself.
#include "line_tsp.h"

#include "call_tsp.h"
#include "factory.h"
#include "device_tsp.h"
#include "platform/format.h"
#include "tracelog.h"

namespace {
// Constructed at load time, so that CTSPLine is known to the dynamic-creation factory before a
// line is created by class.
TDynamicCreate::TFactory<CTSPLine> s_factLine;

// Redirecting needs a call that still waits for an answer: OFFERING or ACCEPTED.
constexpr DWORD kFeaturesOnlyWhenOffered = LINECALLFEATURE_REDIRECT;
constexpr DWORD kFeaturesOnlyBeforeDialling = LINECALLFEATURE_DIAL;
}  // namespace

CTSPLine::CTSPLine() { SetTraceNames(u"CTSPLine", u""); }

// The name maps must lose this line before its memory goes, or a later lookup by cn or number
// would find a dead object. A user without a number has no E.164 entry to remove.
CTSPLine::~CTSPLine() {
  UnbindUser();
  if (m_pDevice != nullptr) {
    m_pDevice->RemoveCn(m_userInfo.cn);
    if (!m_userInfo.e164.empty()) m_pDevice->RemoveE164(m_userInfo.e164);
  }
}

std::u16string CTSPLine::Dump() const {
  return platform::FormatW(u"[line %s,deviceId=%lx,name=(%s)]", CTSPILineConnection::Dump(), GetDeviceID(),
                           GetName());
}

bool CTSPLine::OpenDevice() { return CTSPILineConnection::OpenDevice(); }

bool CTSPLine::UnsolicitedEvent(LPCVOID) { return true; }

void CTSPLine::OnTimer() { ReceiveData(nullptr); }

DWORD CTSPLine::OnAddressFeaturesChanged(CTSPIAddressInfo* pAddr, DWORD dwFeatures) {
  return CTSPILineConnection::OnAddressFeaturesChanged(pAddr, dwFeatures);
}

DWORD CTSPLine::OnLineFeaturesChanged(DWORD dwFeatures) { return CTSPILineConnection::OnLineFeaturesChanged(dwFeatures); }

// TAPI cannot reach this: the provider exports no MSP data function.
LONG CTSPLine::ReceiveMSPData(CTSPICallAppearance*, LPVOID, DWORD) { return 0; }

// Takes feature bits away from the proposed set and never adds one. With REDIRECT and DIAL
// proposed, a CONNECTED call loses both, while a DIALTONE call with PBX handle 0 loses REDIRECT
// and keeps DIAL.
DWORD CTSPLine::OnCallFeaturesChanged(CTSPICallAppearance* pCall, DWORD dwFeatures) {
  const DWORD dwState = pCall->GetCallState();
  DWORD dwFixed = dwFeatures;
  if (dwState != LINECALLSTATE_OFFERING && dwState != LINECALLSTATE_ACCEPTED) dwFixed &= ~kFeaturesOnlyWhenOffered;
  // A call that is not a CTSPCall has no PBX handle to ask for and counts as unknown to the PBX,
  // so at dial tone it may still be dialled.
  const auto* pTspCall = dynamic_cast<const CTSPCall*>(pCall);
  const bool fKnownToPBX = pTspCall != nullptr && pTspCall->GetPBXCallHandle() != 0;
  if (dwState != LINECALLSTATE_DIALTONE || fKnownToPBX) dwFixed &= ~kFeaturesOnlyBeforeDialling;
  if (dwFixed != dwFeatures) {
    // The word completes "allowed" in the trace: an empty prefix when the bit is set, "dis" when
    // it is not.
    auto redirect = [](DWORD dw) { return (dw & kFeaturesOnlyWhenOffered) != 0 ? u"" : u"dis"; };
    DebugTrace(TRC_PROVIDER, u"OnCallFeaturesChanged: features fixed at call state %s: ",
               pCall->GetCallStateName(dwState));
    DebugTrace(TRC_PROVIDER, u"OnCallFeaturesChanged: before fix: redirect %sallowed", redirect(dwFeatures));
    DebugTrace(TRC_PROVIDER, u"OnCallFeaturesChanged: after  fix: redirect %sallowed", redirect(dwFixed));
  }
  // The base class gets the reduced mask, so its answer cannot rest on a bit cleared here.
  return CTSPILineConnection::OnCallFeaturesChanged(pCall, dwFixed);
}
