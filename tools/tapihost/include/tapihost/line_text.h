// What tapihost shows of a line, a call and their structures, as lines of text for people: the
// command line's --caps and the session's caps, status, callinfo and callstatus steps.
#pragma once

#include <string>
#include <vector>

#include "tapihost/host.h"

namespace tapihost {

// "addresses 1, max active calls 4, ...", the device classes, then one line per address
// (read with lineGetAddressCaps); false when an address cannot be read.
bool DescribeCaps(Host& host, DWORD deviceId, const VarBuffer& caps, std::vector<std::string>& lines);
// LINEDEVSTATUS, LINECALLINFO and LINECALLSTATUS: the fields a person trying a PBX looks at.
std::vector<std::string> DescribeLineStatus(const VarBuffer& status);
std::vector<std::string> DescribeCallInfo(const VarBuffer& info);
std::vector<std::string> DescribeCallStatus(const VarBuffer& status);

}  // namespace tapihost
