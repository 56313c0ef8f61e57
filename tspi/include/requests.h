// The request classes, one per asynchronous TSPI operation (request types 1 to 47, reqtypes.h).
// Each gives its request the type and the TAPI function name, picks its owners and keeps
// copies of the caller's arguments, so that its handler can run long after the TSPI function
// returned; some undo on failure what the operation had prepared (OnFailure).
#pragma once

#include "rt_agent.h"
#include "rt_callctl.h"
#include "rt_conference.h"
#include "rt_dial.h"
#include "rt_line.h"
#include "rt_media.h"
#include "rt_phone.h"
#include "rt_userinfo.h"
