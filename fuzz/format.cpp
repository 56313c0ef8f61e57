// Fuzz target: the formatter's typed front with a fuzzed format and fuzzed arguments, narrow and
// wide.
//
// The input is the format up to its first zero byte, then the arguments, each a kind byte and
// what that kind needs: an integer (a width byte, 8 value bytes), a real (8 bytes), a narrow or
// wide text (a length byte, then that many bytes, kept as they are: no terminator), a pointer
// (8 bytes), a null. The typed front checks every argument against its conversion, so no format
// may make it read past what it was given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/diag.h"
#include "platform/format.h"

namespace {

using platform::format_detail::Arg;

// Reads the argument descriptions; what runs out ends the list.
class ArgReader {
 public:
  ArgReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool Next(Arg& arg) {
    uint8_t kind = 0;
    if (!Byte(kind)) return false;
    switch (kind % 6) {
      case 0:
        return Integer(arg);
      case 1:
        arg.kind = Arg::Kind::Real;
        return Bytes(&arg.real, sizeof(arg.real));
      case 2:
        return Text(arg, Arg::Kind::NarrowText, 1);
      case 3:
        return Text(arg, Arg::Kind::WideText, 2);
      case 4:
        arg.kind = Arg::Kind::Pointer;
        return Bytes(&arg.ptr, sizeof(arg.ptr));
      default:
        arg.kind = Arg::Kind::Null;
        return true;
    }
  }

 private:
  bool Byte(uint8_t& value) { return Bytes(&value, 1); }
  bool Bytes(void* out, size_t count) {
    if (size_ - used_ < count) return false;
    std::memcpy(out, data_ + used_, count);
    used_ += count;
    return true;
  }
  bool Integer(Arg& arg) {
    static constexpr uint8_t kWidths[] = {1, 2, 4, 8};
    uint8_t width = 0;
    if (!Byte(width) || !Bytes(&arg.bits, sizeof(arg.bits))) return false;
    arg.kind = Arg::Kind::Integer;
    arg.bytes = kWidths[width % 4];
    arg.isSigned = width & 4;
    return true;
  }
  // The text stays in the input, as a caller's string_view would point into its own buffer.
  bool Text(Arg& arg, Arg::Kind kind, size_t unit) {
    uint8_t length = 0;
    if (!Byte(length) || size_ - used_ < length * unit) return false;
    arg.kind = kind;
    arg.ptr = texts_.emplace_back(data_ + used_, data_ + used_ + length * unit).data();
    arg.length = length;
    used_ += length * unit;
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t used_ = 0;
  // Each text in an allocation of its own size, so that a read past its length shows.
  std::vector<std::vector<uint8_t>> texts_;
};

// A mismatch is reported as an assertion: counted here, never fatal.
void IgnoreAssertion(const char*, int, const char*, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const auto previous = platform::SetAssertionHandler(&IgnoreAssertion);
  (void)previous;
  const auto* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t formatSize = end ? static_cast<size_t>(end - data) : size;
  const std::string narrow(reinterpret_cast<const char*>(data), formatSize);
  std::u16string wide(formatSize / 2, u'\0');
  std::memcpy(wide.data(), data, wide.size() * sizeof(char16_t));
  wide.resize(std::char_traits<char16_t>::length(wide.c_str()));

  const size_t rest = end ? size - formatSize - 1 : 0;
  ArgReader reader(end ? end + 1 : data + size, rest);
  std::vector<Arg> args;
  for (Arg arg; args.size() < 16 && reader.Next(arg); arg = Arg()) args.push_back(arg);
  const size_t count = args.size();
  args.emplace_back();  // the typed front's list ends in a missing argument

  platform::format_detail::FormatArgs(narrow.c_str(), args.data(), count);
  platform::format_detail::FormatArgs(wide.c_str(), args.data(), count);
  std::u16string appended = u"kept ";
  platform::format_detail::AppendFormatArgs(appended, wide.c_str(), args.data(), count);
  return 0;
}
