// CTSPICallAppearance: lineCloseCall and the drop a closing line makes.
#include "address.h"
#include "call.h"
#include "call_owners.h"
#include "line.h"
#include "objlock.h"
#include "rt_userinfo.h"

LONG CTSPICallAppearance::Close() {
  if (CTSPILineConnection* pLine = GetLineOwner()) pLine->WaitForQueuedDrops(this);
  bool fIdle;
  {
    CObjectLockGuard lock(this);
    m_htCall = nullptr;
    fIdle = m_CallStatus.dwCallState == LINECALLSTATE_IDLE;
  }
  if (fIdle) call_owners::RemoveCall(m_pAddr, this);
  return 0;
}

void CTSPICallAppearance::DropOnClose() {
  RTDropCall* pDrop;
  {
    CObjectLockGuard lock(this);
    if ((GetCallFlags() & CALLFLAG_DROPPENDING) != 0 || m_CallStatus.dwCallState == LINECALLSTATE_IDLE) return;
    pDrop = BeginDrop(new RTDropCall(this));
  }
  // A drop the queue refuses is released, and takes the drop-pending mark with it.
  AddAsynchRequest(pDrop);
}
