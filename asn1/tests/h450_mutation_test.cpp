// Seeded mutations of every H.450 APDU the engine sends, of the private operations and of an
// APDU of two elements (see asn1_mutation.h for what is checked).
#include <gtest/gtest.h>

#include "asn1_mutation.h"
#include "h450.h"
#include "h450_fixtures.h"

using namespace asn1_test;

namespace {

std::vector<vector_case> vectors() {
  const asn1_type* root = &h450::descriptors().apdu;
  std::vector<vector_case> cases;
  // Whole APDUs of the three kinds share one root; the type of an argument or result is found from
  // the code inside the wire, so no case needs a root of its own.
  for (const auto& list : {h450_fixtures::invokes(), h450_fixtures::results(),
                           h450_fixtures::private_invokes()}) {
    for (const h450_fixtures::message& m : list) cases.push_back({root, m.wire});
  }
  const h450::Types& t = h450::descriptors().types;
  // An invoke and a return result with different codes in one list let mutations reach the element
  // count and the step from one element to the next.
  cases.push_back({root, h450_fixtures::apdu({
                             h450_fixtures::invoke(1, 9,
                                                   [&](asn1_context& c) {
                                                     h450_fixtures::put_value(c, &t.ctInitiateArg);
                                                   }),
                             h450_fixtures::return_result(2, 82,
                                                          [&](asn1_context& c) {
                                                            h450_fixtures::put_value(
                                                                c, &t.mwiInterrogateRes);
                                                          }),
                         })});
  return cases;
}

}  // namespace

TEST(H450Mutations, EveryStrictPrefixReadsShort) { check_prefixes_read_short(vectors()); }

// The last argument is the seed. Keeping it fixed lets a failing mutation be produced again on the
// next run.
TEST(H450Mutations, ThirtyThousandMutations) { run_mutations(vectors(), 30000, 20261218); }
