// Object identifiers in their length-prefixed BER form, against the edge cases of X.690 and
// against an independent decoder (openssl).
#include "oid.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "idebug.h"

namespace {

// Checks how object identifiers are encoded, decoded, counted, matched and appended, working on
// records whose first byte is the length and whose contents follow. bytes_of() exposes a record as
// raw bytes and decoded() turns one back into arcs, so a test can compare both directions. The
// limits are covered too: 32-bit arcs, the caller's array size and the 31 contents octets of a
// record. The last test writes encodings to a file and compares what openssl prints.
std::vector<uint8_t> bytes_of(const object_id& id) {
  return std::vector<uint8_t>(id.bytes, id.bytes + 1 + id.length());
}

std::vector<uint32_t> decoded(const uint8_t* identifier) {
  // n contents octets hold at most n + 1 arcs, since the first value carries two: {3, 0x2A, 0x86,
  // 0x48} gets four slots, fills three, and the resize drops the fourth.
  std::vector<uint32_t> arcs(identifier[0] + 1u);
  arcs.resize(oid_decode(identifier, arcs.data(), static_cast<int>(arcs.size())));
  return arcs;
}

struct encoding_case {
  std::vector<uint32_t> arcs;
  std::vector<uint8_t> bytes;  // length byte first
};

TEST(ObjectId, EncodesAndDecodesBack) {
  // The first two arcs share one value, 40 * first + second: 1.2 gives 42 = 0x2A, and 2.100 gives
  // 180 = 1 * 128 + 52, so 0x81 0x34. Later arcs are split into groups of seven bits, with the
  // high bit set on all but the last: 840 = 6 * 128 + 72 becomes 0x86 0x48.
  const encoding_case cases[] = {
      {{1, 2, 840}, {3, 0x2A, 0x86, 0x48}},
      {{1, 2, 128}, {3, 0x2A, 0x81, 0x00}},
      {{1, 2, 1u << 28}, {6, 0x2A, 0x81, 0x80, 0x80, 0x80, 0x00}},
      {{1, 2, 0xFFFFFFFF}, {6, 0x2A, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
      {{2, 100, 3}, {3, 0x81, 0x34, 0x03}},
      {{0, 0}, {1, 0x00}},
  };
  for (const auto& c : cases) {
    object_id id;
    ASSERT_EQ(oid_encode(id, static_cast<int>(c.arcs.size()), c.arcs.data()), id.contents());
    EXPECT_EQ(bytes_of(id), c.bytes);
    EXPECT_EQ(decoded(id.bytes), c.arcs);
  }
}

TEST(ObjectId, FirstValueAbove79BelongsToArcTwo) {
  // Values 0 to 39 belong to arc 0 and 40 to 79 to arc 1; from 80 on it is arc 2, so 100 - 80 =
  // 20.
  const uint8_t identifier[] = {1, 100};
  EXPECT_EQ(decoded(identifier), (std::vector<uint32_t>{2, 20}));
}

TEST(ObjectId, DecodeStopsAtTheLengthAndTheCapacity) {
  // The last arc claims to continue past the length byte.
  const uint8_t identifier[] = {2, 0x2A, 0x86, 0x48};
  // The length 2 covers 0x2A and 0x86 only. The unfinished arc comes out as its low seven bits, 6,
  // and 0x48 is not used.
  EXPECT_EQ(decoded(identifier), (std::vector<uint32_t>{1, 2, 6}));
  const uint8_t long_one[] = {4, 0x2A, 1, 2, 3};
  uint32_t arcs[3] = {};
  // Room for three takes 1, 2 and 1; the arcs 2 and 3 are dropped without an error.
  EXPECT_EQ(oid_decode(long_one, arcs, 3), 3);
  EXPECT_EQ(arcs[2], 1u);
}

TEST(ObjectId, CountsArcsOnlyOfIdentifiersItCanHold) {
  struct Row {
    std::vector<uint8_t> identifier;
    int max_arcs;
    int expected;
  };
  // Counting is stricter than decoding: -1 refuses what decoding would cut short. Five octets
  // carry 35 bits, so the top one may add only four: 0x8F gives 4 + 28 = 32 bits, 0x9F gives 33.
  const Row rows[] = {
      {{0}, 4, 0},
      {{5, 0x2A, 0x86, 0x48, 0xCE, 0x3D}, 4, 4},
      {{5, 0x2A, 0x86, 0x48, 0xCE, 0x3D}, 3, -1},               // more arcs than asked for
      {{6, 0x2A, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 4, 3},          // 32 bits
      {{6, 0x2A, 0x9F, 0xFF, 0xFF, 0xFF, 0x7F}, 4, -1},         // 33 bits
      {{2, 0x2A, 0x86, 0x48}, 4, -1},                           // cut off by the length
  };
  for (const Row& row : rows) {
    EXPECT_EQ(oid_count_arcs(row.identifier.data(), row.max_arcs), row.expected);
  }
}

TEST(ObjectId, MatchesAPrefix) {
  object_id prefix, full;
  oid_encode(prefix, {1, 2, 840});
  oid_encode(full, {1, 2, 840, 1, 7});
  uint32_t arcs[4] = {};
  // The result is the number of arcs behind the prefix, here 1 and 7.
  EXPECT_EQ(oid_match(full.bytes, prefix.bytes, 4, arcs), 2);
  EXPECT_EQ(arcs[0], 1u);
  EXPECT_EQ(arcs[1], 7u);
  EXPECT_EQ(oid_match(full.bytes, prefix.bytes, 1, arcs), 1);
  EXPECT_EQ(oid_match(prefix.bytes, prefix.bytes, 4, arcs), 0);
  object_id other;
  oid_encode(other, {1, 3, 840, 1, 7});
  // A mismatch answers 0, just as an identical identifier does above, so 0 alone does not tell the
  // two apart.
  EXPECT_EQ(oid_match(other.bytes, prefix.bytes, 4, arcs), 0);
}

TEST(ObjectId, AppendsArcsToAPrefix) {
  object_id prefix, id;
  oid_encode(prefix, {1, 3, 6, 1, 4, 1});
  const uint32_t more[] = {99999, 2};
  EXPECT_EQ(oid_append(id, prefix.bytes, 2, more), id.contents());
  EXPECT_EQ(decoded(id.bytes), (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 99999, 2}));
  // The prefix may be the record itself.
  const uint32_t one[] = {1};
  oid_append(id, id.bytes, 1, one);
  EXPECT_EQ(decoded(id.bytes), (std::vector<uint32_t>{1, 3, 6, 1, 4, 1, 99999, 2, 1}));
}

// The record holds 31 contents octets: arcs that do not fit leave it empty, and nothing behind
// it is touched.
TEST(ObjectId, ArcsBeyondTheRecordAreRefusedWhole) {
  // An overrun of the record would land in the filler bytes, which are compared at the end.
  struct guarded {
    object_id id;
    std::array<uint8_t, 16> behind;
  } g;
  g.behind.fill(0xEE);
  std::vector<uint32_t> arcs{1, 2};
  for (int i = 0; i < 7; ++i) arcs.push_back(0xFFFFFFFF);  // 1 + 7 * 5 = 36 octets
  EXPECT_EQ(oid_encode(g.id, static_cast<int>(arcs.size()), arcs.data()), nullptr);
  EXPECT_EQ(g.id.length(), 0);

  object_id prefix;
  std::vector<uint32_t> six{1, 2, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                            0xFFFFFFFF};  // 1 + 6 * 5 = 31 octets: just fits
  ASSERT_NE(oid_encode(prefix, static_cast<int>(six.size()), six.data()), nullptr);
  EXPECT_EQ(prefix.length(), 31);
  const uint32_t one[] = {5};
  // One more octet would make 32, so the append is refused and the target is left empty.
  EXPECT_EQ(oid_append(g.id, prefix.bytes, 1, one), nullptr);
  EXPECT_EQ(g.id.length(), 0);
  for (uint8_t b : g.behind) EXPECT_EQ(b, 0xEE);
}

TEST(OctetString, CopiesTheLengthAndItsBytes) {
  const uint8_t in[] = {3, 'a', 'b', 'c', 'x'};
  uint8_t out[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(pstr_copy(out, in), out);
  // Length byte and three characters are copied, four bytes in all; the fifth keeps its 9.
  EXPECT_EQ(std::vector<uint8_t>(out, out + 5), (std::vector<uint8_t>{3, 'a', 'b', 'c', 9}));
}

// Collects what the command writes to its standard output. The result is empty if the pipe cannot
// be opened, and the exit status is not reported.
std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// openssl is the independent reader of our encodings: a missing openssl fails this test.
TEST(ObjectId, OpensslReadsOurEncodingsDotted) {
  const std::vector<std::vector<uint32_t>> identifiers = {{1, 2, 840, 128, 7}, {1, 2, 268435456}};
  for (const auto& arcs : identifiers) {
    object_id id;
    ASSERT_NE(oid_encode(id, static_cast<int>(arcs.size()), arcs.data()), nullptr);
    // mkstemp writes the chosen name into this array, so it must be writable.
    char path[] = "/tmp/sdk_oid_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    {
      // The inner scope closes the stream, which flushes the bytes to the file before openssl
      // reads it.
      std::ofstream der(path, std::ios::binary);
      // 0x06 is the tag of an OBJECT IDENTIFIER; the record already starts with its length, so tag
      // and record together form a complete DER element.
      der.put(0x06);
      der.write(reinterpret_cast<const char*>(id.bytes), 1 + id.length());
    }
    const std::string output = run(std::string("openssl asn1parse -inform DER -in ") + path + " 2>&1");
    std::remove(path);
    std::string dotted;
    for (uint32_t arc : arcs) dotted += (dotted.empty() ? "" : ".") + std::to_string(arc);
    EXPECT_NE(output.find("OBJECT"), std::string::npos) << output;
    // The newline in the pattern keeps a longer identifier with the same beginning from matching.
    EXPECT_NE(output.find(":" + dotted + "\n"), std::string::npos) << output;
  }
}

}  // namespace
