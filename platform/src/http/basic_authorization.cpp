#include "basic_authorization.h"

#include <cstdint>

namespace platform::http_detail {
namespace {

constexpr std::string_view kPrefix = "Authorization: Basic ";
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The bytes of "user:password", read one at a time from the two texts.
class JoinedCredentials {
 public:
  JoinedCredentials(std::string_view user, std::string_view password) : user_(user), password_(password) {}
  size_t size() const { return user_.size() + 1 + password_.size(); }
  uint8_t operator[](size_t i) const {
    if (i < user_.size()) return static_cast<uint8_t>(user_[i]);
    if (i == user_.size()) return ':';
    return static_cast<uint8_t>(password_[i - user_.size() - 1]);
  }

 private:
  std::string_view user_;
  std::string_view password_;
};

}  // namespace

void MakeBasicAuthorization(std::string_view user, std::string_view password, SecretBytes& line) {
  const JoinedCredentials in(user, password);
  const size_t groups = (in.size() + 2) / 3;
  char* out = line.Buffer(kPrefix.size() + 4 * groups);
  out = std::char_traits<char>::copy(out, kPrefix.data(), kPrefix.size()) + kPrefix.size();
  for (size_t i = 0; i < in.size(); i += 3) {
    const size_t left = in.size() - i;
    // Volatile, so that the group is a memory slot the last store clears, not a copy left on
    // the stack by a spill.
    volatile uint32_t group = uint32_t{in[i]} << 16;
    if (left > 1) group = group | uint32_t{in[i + 1]} << 8;
    if (left > 2) group = group | in[i + 2];
    *out++ = kAlphabet[(group >> 18) & 63];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = left > 1 ? kAlphabet[(group >> 6) & 63] : '=';
    *out++ = left > 2 ? kAlphabet[group & 63] : '=';
    group = 0;
  }
}

}  // namespace platform::http_detail
