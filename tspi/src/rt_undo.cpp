/*
 * Takes back a call by having its address remove it; a call without an address is left alone.
 */
#include "rt_undo.h"

#include "address.h"
#include "call.h"

namespace rt_undo {

void DiscardCall(CTSPICallAppearance* pCall) {
  if (pCall == nullptr || pCall->HasTakenFirstState()) return;
  if (CTSPIAddressInfo* pAddr = pCall->GetAddressOwner()) pAddr->RemoveCallAppearance(pCall);
}

}  // namespace rt_undo
