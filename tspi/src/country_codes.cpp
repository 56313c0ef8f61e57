// Country calling codes (ITU-T E.164) by their first digit: three-digit codes first, each
// length in descending order, so the first code a number starts with is its country.
#include <array>
#include <span>
#include <string>

#include "dialing.h"
#include "platform/text.h"

namespace {

constexpr WORD kCodes1[] = {1};
constexpr WORD kCodes2[] = {299, 298, 297, 291, 290, 269, 268, 267, 266, 265, 264, 263, 262, 261, 260, 258,
                            257, 256, 255, 254, 253, 252, 251, 250, 249, 248, 247, 246, 245, 244, 243, 242,
                            241, 240, 239, 238, 237, 236, 235, 234, 233, 232, 231, 230, 229, 228, 227, 226,
                            225, 224, 223, 222, 221, 220, 218, 216, 213, 212, 211, 27,  20};
constexpr WORD kCodes3[] = {389, 387, 386, 385, 383, 382, 381, 380, 379, 378, 377, 376, 375, 374, 373, 372, 371,
                            370, 359, 358, 357, 356, 355, 354, 353, 352, 351, 350, 39,  36,  34,  33,  32,  31,
                            30};
constexpr WORD kCodes4[] = {423, 421, 420, 49, 48, 47, 46, 45, 44, 43, 41, 40};
constexpr WORD kCodes5[] = {599, 598, 597, 596, 595, 594, 593, 592, 591, 590, 509, 508, 507, 506,
                            505, 504, 503, 502, 501, 500, 58,  57,  56,  55,  54,  53,  52,  51};
constexpr WORD kCodes6[] = {692, 691, 690, 689, 688, 687, 686, 685, 683, 682, 681, 680, 679, 678,
                            677, 676, 675, 674, 673, 672, 670, 66,  65,  64,  63,  62,  61,  60};
constexpr WORD kCodes7[] = {7};
constexpr WORD kCodes8[] = {888, 886, 883, 882, 881, 880, 878, 870, 856, 855, 853, 852, 850, 808, 800, 86, 84, 82, 81};
constexpr WORD kCodes9[] = {998, 996, 995, 994, 993, 992, 979, 977, 976, 975, 974, 973, 972, 971, 970, 968,
                            967, 966, 965, 964, 963, 962, 961, 960, 98,  95,  94,  93,  92,  91,  90};

// Indexed by first digit minus one, so the tables must stay in this order: "44..." looks in entry
// 3, which is kCodes4.
constexpr std::array<std::span<const WORD>, 9> kTables = {kCodes1, kCodes2, kCodes3, kCodes4, kCodes5,
                                                           kCodes6, kCodes7, kCodes8, kCodes9};

}  // namespace

// Returns the country code at the start of the number: "442079" passes 423, 421, 420 and the codes
// from 49 down to 45, then gives "44". If no code fits, as with "9991", the whole input comes
// back, so a result equal to the input can also mean that the input was just a code.
std::u16string FindCountryCode(std::u16string_view digits) {
  // Keeps the table index within 0 to 8. Empty text, a leading 0 and prefixes such as "+" are
  // returned unchanged, so the caller has to strip those first.
  if (digits.empty() || digits[0] < u'1' || digits[0] > u'9') return std::u16string(digits);
  for (WORD code : kTables[digits[0] - u'1']) {
    const std::u16string text = platform::AnsiToWide(std::to_string(code));
    if (digits.starts_with(text)) return text;
  }
  return std::u16string(digits);
}
