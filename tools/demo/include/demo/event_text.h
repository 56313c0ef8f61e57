// Names for the bits of TAPI event parameters the demo shows.
#pragma once

#include <string>

#include "platform/types.h"

namespace demo {

// "CALLERID|CALLEDID" for LINECALLINFOSTATE_ bits; unknown bits in hexadecimal.
std::string CallInfoName(DWORD bits);

}  // namespace demo
