// TAPI definitions the system is written against: constants, error codes and structures of
// lines, phones, agents and dialing locations.
//
// This is the umbrella header; include it rather than the pieces. The TSPI side (handle
// types, callbacks, the provider's entry points) is in tspi.h, which includes this one.
#pragma once

#include "platform/types.h"
#include "platform/tapi_line_constants.h"
#include "platform/tapi_line_errors.h"
#include "platform/tapi_line_structs.h"

// Phone, agent and dialing-location definitions depend on nothing above.
#if __has_include("platform/tapi_phone.h")
#include "platform/tapi_phone.h"
#endif
#if __has_include("platform/tapi_agent.h")
#include "platform/tapi_agent.h"
#endif
#if __has_include("platform/tapi_location.h")
#include "platform/tapi_location.h"
#endif
