// The Basic authorization header line, made where no crash dump reaches: the HTTP library is
// handed the finished line, never the password (it would keep copies in its own memory).
#pragma once

#include <string_view>

#include "platform/secret_text.h"

namespace platform::http_detail {

// Makes `line` "Authorization: Basic " followed by the Base64 of "user:password", without
// joining user and password anywhere else.
void MakeBasicAuthorization(std::string_view user, std::string_view password, SecretBytes& line);

}  // namespace platform::http_detail
