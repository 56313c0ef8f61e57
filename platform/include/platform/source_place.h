// Where a call was written, for checks that report a mistake at the caller's line (the typed
// formatter's argument check).
//
// SourcePlace::Current() as a default argument gives the place of the call, as
// std::source_location::current() would. It is not std::source_location: the standard library's
// one needs a builtin that not every compiler we build with has, while these two builtins are
// known to all of them.
#pragma once

namespace platform {

struct SourcePlace {
  const char* file = "";
  unsigned line = 0;

  static constexpr SourcePlace Current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

}  // namespace platform
