// The RAS messages the engines send, built as the engines build them, for the encode tests,
// tshark, the mutation runs and the fuzz corpus; and the encode and decode steps the tests of
// the H.225.0 trees share.
#pragma once

#include <cstdint>
#include <vector>

#include "asn1_context.h"
#include "asn1_types.h"

namespace ras_fixtures {

using bytes = std::vector<uint8_t>;

// The context size the RAS engines give a message.
constexpr int kEntries = 200;
constexpr int kContent = 2400;

// The encoding of root from c; empty when the encode fails.
bytes encode(const asn1_type* root, asn1_context& c);
// Decodes wire into c; answers left().
int32_t decode(const asn1_type* root, const bytes& wire, asn1_context& c);

}  // namespace ras_fixtures
