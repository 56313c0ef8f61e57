// CTSPILineConnection: media detection and the offering of waiting calls to TAPI.
//
// A call that arrived while TAPI watched for no media mode of it has no TAPI handle. When the
// detection modes change, the line offers such calls again (LINE_NEWCALL); a call TAPI did not
// take yet is retried by a thread of its own, a few rounds apart.
#include "address.h"
#include "call.h"
#include "line.h"
#include "objlock.h"
#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/thread.h"
#include "tracelog.h"

LONG CTSPILineConnection::SetDefaultMediaDetection(DWORD dwMediaModes) {
  {
    CObjectLockGuard lock(this);
    if ((dwMediaModes & ~m_LineCaps.dwMediaModes) != 0) return LINEERR_INVALMEDIAMODE;
    m_dwLineMediaModes = dwMediaModes;
  }
  if (dwMediaModes != 0 && !OfferPendingCalls()) StartOfferCallThread();
  return 0;
}

bool CTSPILineConnection::OfferPendingCalls() {
  const DWORD dwModes = m_dwLineMediaModes;
  bool fAllOffered = true;
  for (DWORD dwAddressID = 0; CTSPIAddressInfo* pAddr = GetAddress(dwAddressID); ++dwAddressID) {
    if (pAddr->GetAddressCaps().dwAddressSharing == LINEADDRESSSHARING_MONITORED) continue;
    CObjectLockGuard lock(pAddr);
    for (unsigned i = 0; i < pAddr->GetCallCount(); ++i) {
      CTSPICallAppearance* pCall = pAddr->GetCall(i);
      if (pCall == nullptr || pCall->GetCallHandle() != nullptr) continue;
      if ((pCall->GetCallInfoStruct().dwMediaMode & dwModes) == 0) continue;
      if (!pCall->CreateCallHandle()) fAllOffered = false;
    }
  }
  return fAllOffered;
}

void CTSPILineConnection::StartOfferCallThread() {
  // The thread's own reference: the line may be closed and released while it still runs.
  AddRef();
  HANDLE hThread = CreateThread(nullptr, 0, OfferCallThread, this, 0, nullptr);
  if (hThread == nullptr) {
    DebugTrace(TRC_WARNINGS, u"OfferCallThread(0x%p) could not be started", static_cast<void*>(this));
    DecRef();
    return;
  }
  CloseHandle(hThread);
}

DWORD CTSPILineConnection::OfferCallThread(LPVOID pParam) {
  auto* pLine = static_cast<CTSPILineConnection*>(pParam);
  DebugTrace(TRC_THREADS, u"OfferCallThread(0x%p) starting\n", pParam);
  const DWORD dwPause = pLine->OfferCallPause();
  for (int iRound = 0; iRound < OFFER_ROUNDS; ++iRound) {
    if (pLine->OfferPendingCalls()) break;
    // No pause after the last round: nothing follows it.
    if (iRound + 1 < OFFER_ROUNDS) Sleep(dwPause);
  }
  // The reference goes first: once "ending" is traced the thread no longer touches its line.
  pLine->DecRef();
  DebugTrace(TRC_THREADS, u"OfferCallThread(0x%p) ending\n", pParam);
  return 0;
}
