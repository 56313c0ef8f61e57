// Seeded mutations of every H.245 message the stack sends and of a peer's capability set, read
// through the H.245 descriptors (see asn1_mutation.h for what is checked).
#include <gtest/gtest.h>

#include "asn1_mutation.h"
#include "h245.h"
#include "h245_fixtures.h"

using namespace asn1_test;

namespace {

std::vector<vector_case> vectors() {
  const h245::MultimediaSystemControlMessage& message = h245::descriptors().message;
  std::vector<vector_case> cases;
  for (const h245_fixtures::message& m : h245_fixtures::all_messages()) {
    const asn1_type* root =
        m.fast_start ? static_cast<const asn1_type*>(&message.request.openLogicalChannel.root)
                     : &message.root;
    cases.push_back({root, m.wire});
  }
  cases.push_back({&message.root, h245_fixtures::terminal_capability_set(2, 9)});
  cases.push_back({&message.root, h245_fixtures::terminal_capability_set_h2250_multiplex()});
  return cases;
}

}  // namespace

TEST(H245Mutations, EveryStrictPrefixReadsShort) { check_prefixes_read_short(vectors()); }

TEST(H245Mutations, FortyThousandMutations) { run_mutations(vectors(), 40000, 20261218); }
