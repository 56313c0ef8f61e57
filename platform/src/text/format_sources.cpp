// The typed front's argument checks that fail: taking the wrong or missing argument and
// reporting it where the format was written.
#include "format_sources.h"

#include <cstdio>
#include <utility>

#include "platform/diag.h"

namespace platform::format_detail {

namespace {

const char* KindName(Arg::Kind kind) {
  switch (kind) {
    case Arg::Kind::Missing: return "nothing";
    case Arg::Kind::Integer: return "an integer";
    case Arg::Kind::Real: return "a floating-point number";
    case Arg::Kind::WideText: return "wide text";
    case Arg::Kind::NarrowText: return "narrow text";
    case Arg::Kind::Pointer: return "a pointer";
    case Arg::Kind::Null: return "nullptr";
  }
  // Reached only by a value outside the listed kinds, so the message still gets a printable name.
  return "?";
}

}  // namespace

// `next_` is the number of arguments taken: three given and two taken reports "3 arguments for 2
// conversions".
void ArraySource::CheckAllUsed() {
  if (next_ >= count_) return;
  std::snprintf(message_, sizeof(message_), "%zu arguments for %zu conversions", count_, next_);
  Report("every argument has a conversion");
}

bool ArraySource::RefuseInteger(unsigned bits) {
  const Arg* a = Take("an integer");
  if (!a) return false;
  // An argument of the right kind gets here only because its value does not fit, so the message
  // below names the width instead. 64 bits fit any integer, which leaves 32 as the last case.
  if (a->kind != Arg::Kind::Integer) return Mismatch(*a, "an integer");
  return Mismatch(*a, bits == 8 ? "an 8-bit integer" : bits == 16 ? "a 16-bit integer" : "a 32-bit integer");
}

bool ArraySource::Refuse(const char* want) {
  const Arg* a = Take(want);
  // The wrong argument is consumed all the same, so later conversions stay lined up with their own
  // arguments.
  return a ? Mismatch(*a, want) : false;
}

const Arg* ArraySource::Take(const char* want) {
  if (next_ < count_) return &args_[next_++];
  // `exchange` sets the flag and yields its old value, so only the first shortage is reported.
  if (std::exchange(missingReported_, true)) return nullptr;
  std::snprintf(message_, sizeof(message_), "argument %zu is missing (the format wants %s)", next_ + 1, want);
  Report("every conversion has an argument");
  return nullptr;
}

bool ArraySource::Mismatch(const Arg& a, const char* want) {
  // `Take` has already advanced `next_`, so it is the 1-based number of this argument.
  std::snprintf(message_, sizeof(message_), "argument %zu is %s, the format wants %s", next_, KindName(a.kind), want);
  Report("argument matches its conversion");
  return false;
}

void ArraySource::Report(const char* expression) {
  // `message_` must be filled before this call; `snprintf` cuts longer text to fit it.
  ReportAssertion(where_.file, static_cast<int>(where_.line), expression, message_);
}

}  // namespace platform::format_detail
