// Turns an answer of the PBX, or an injected fault, into the HTTP response that goes out.
#pragma once

#include <httplib.h>

#include "pbx_service.h"
#include "testpbx/test_pbx.h"

namespace testpbx {

// The answer a fault of kind HttpStatus, SoapFault, Plain500, Garbled or CutOff stands for.
Answer FaultAnswer(const Fault& fault);

void WriteAnswer(const Answer& answer, httplib::Response& response);

// "Basic <base64 of user:password>", the Authorization header the PBX expects.
std::string BasicAuthorization(std::string_view user, std::string_view password);

}  // namespace testpbx
