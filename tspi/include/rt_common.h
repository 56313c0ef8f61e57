// What the request classes (rt_*.h) share: the LINECALLPARAMS copy a request owns.
#pragma once

#include <memory>

#include "platform/tspi.h"
#include "request.h"
#include "sizeddata.h"

// A copy of the caller's LINECALLPARAMS that the creating object made (CopyVarStruct) and
// handed over to the request; empty when the caller gave none.
using CallParamsCopy = std::unique_ptr<BYTE[]>;

inline LPLINECALLPARAMS AsCallParams(const CallParamsCopy& copy) {
  return reinterpret_cast<LPLINECALLPARAMS>(copy.get());
}
