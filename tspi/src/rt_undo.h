// Undo steps the request classes share.
#pragma once

class CTSPICallAppearance;

namespace rt_undo {

// A call created for a failed request goes again, unless it has taken its first state: TAPI
// knows it then, and its normal state handling ends it. Nothing for a null call.
void DiscardCall(CTSPICallAppearance* pCall);

}  // namespace rt_undo
