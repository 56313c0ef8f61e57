// The H.450 APDUs the engine sends, built as the engine builds them (one ROS element each,
// its argument or result put component by component), for the encode tests, tshark, the
// mutation runs and the fuzz corpus.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "asn1_context.h"
#include "asn1_types.h"
#include "h450.h"

namespace h450_fixtures {

using bytes = std::vector<uint8_t>;

// The context size the H.450 engine gives an APDU.
constexpr int kEntries = 100;
constexpr int kContent = 800;

// Puts the values of one element, with the element's level entered.
using fill = std::function<void(asn1_context&)>;

// The APDU whose rosApdus holds the elements; empty when the encode fails.
bytes apdu(const std::vector<fill>& elements, int entries = kEntries, int content = kContent);
// Decodes an APDU into c; answers left().
int32_t decode(const bytes& wire, asn1_context& c);

// Elements: an invoke of a local or a global code, a return result (a local code and its
// result, or none), each with its argument or result put by `value` (none: without one).
fill invoke(uint32_t invoke_id, uint32_t code, const fill& value);
fill invoke_global(uint32_t invoke_id, const uint8_t* code, const fill& value);
fill return_result(uint32_t invoke_id, uint32_t code, const fill& value);

// A list of n elements at the current level: the count first (it fixes the width of the
// elements' field), then each element with its own level entered.
void put_list(asn1_context& c, const asn1_sequence_of& list, uint32_t n,
              const std::function<void(uint32_t)>& element);
// A number of one e164 alias.
void put_address(asn1_context& c, const h450::EndpointAddress& a, const char* e164);

// Puts a valid value of an argument or result type of the operation table.
void put_value(asn1_context& c, const asn1_type* type);

// ctInitiate (9), invoke id 1, callIdentity "12", rerouting number e164 "123".
bytes ct_initiate_invoke();

struct message {
  std::string name;  // the type's descriptor name
  uint32_t code;
  bytes wire;
};
// An invoke per local code with an argument, in the table's order.
std::vector<message> invokes();
// A return result per result type, each for the first code that returns it.
std::vector<message> results();
// The private operations, invoked with their global codes.
std::vector<message> private_invokes();

}  // namespace h450_fixtures
