// 30,000 seeded mutations of the user-user information the signalling engine sends (see
// asn1_mutation.h for what is checked).
#include <gtest/gtest.h>

#include "asn1_mutation.h"
#include "h225_uuie.h"
#include "uuie_fixtures.h"

using namespace asn1_test;

namespace {

std::vector<vector_case> vectors() {
  std::vector<vector_case> cases;
  for (const uuie_fixtures::message& m : uuie_fixtures::messages()) {
    cases.push_back({&h225_uuie().h323_UserInformation, m.uuie});
  }
  return cases;
}

}  // namespace

TEST(UuieMutations, EveryStrictPrefixReadsShort) { check_prefixes_read_short(vectors()); }

TEST(UuieMutations, ThirtyThousandMutations) { run_mutations(vectors(), 30000, 20261218); }
