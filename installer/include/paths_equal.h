// Whether two Windows paths name the same file as the installer sees it: segment by segment
// (a segment ends at a backslash or at the end), equal lengths and equal without regard to
// case; any run of backslashes after a segment counts as one, so "C:\zor\\x" equals "c:\ZOR\x".
#pragma once

#include <string_view>

bool PathsEqual(std::u16string_view a, std::u16string_view b);
