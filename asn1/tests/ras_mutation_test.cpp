// The codec's mutation run over the RAS messages the engines send: every strict prefix reads
// short, and seeded mutations decode (and re-encode) without a fault under the sanitizers.
#include <gtest/gtest.h>

#include "asn1_mutation.h"
#include "h225_ras.h"
#include "ras_fixtures.h"

using namespace asn1_test;

namespace {

std::vector<vector_case> vectors() {
  std::vector<vector_case> cases;
  for (const ras_fixtures::message& m : ras_fixtures::all_messages()) {
    cases.push_back({&ras().root, m.wire});
  }
  cases.push_back({&ras().root, ras_fixtures::info_request_response(4, 2)});
  cases.push_back({&ras().root, ras_fixtures::registration_reject(6, 0)});
  return cases;
}

}  // namespace

TEST(RasMutations, EveryStrictPrefixReadsShort) { check_prefixes_read_short(vectors()); }

TEST(RasMutations, ThirtyThousandMutations) { run_mutations(vectors(), 30000, 20261218); }
