// The device stream over the registry: chunking into "Data%d" values with "Count", loading with
// its spare zeros and bounds, and the cases where the registry does not cooperate.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "largest_allocation.h"
#include "platform/format.h"
#include "regprofile.h"
#include "regstream.h"

namespace {

using tsplib::ProfileKey;
using tsplib::RegistryProfile;
using tsplib::schema_error;
using tsplib::TRegstream;
using Bytes = std::vector<BYTE>;

// Names the device key: with 7 the values go under "Device7", as the SQLite query below spells
// out. The first test also stores the number itself as the first field of its device record.
constexpr DWORD kDeviceId = 7;
constexpr const WCHAR* kProviderKey = u"brenmoor";

// Gives the low byte of each character first, so the text matches what SQLite's hex() prints for
// names kept as little-endian UTF-16: u"Co" becomes "43006F00".
std::string Utf16Hex(std::u16string_view text) {
  std::string hex;
  for (const char16_t c : text) hex += platform::FormatA("%02X%02X", c & 0xFF, c >> 8);
  return hex;
}

// The cast keeps the low 8 bits. As 7 is odd, 256 bytes in a row are all different, so a lost or
// shifted byte shows up in a comparison. The run starts 01, 08, 0F and starts again every 256
// bytes.
Bytes Pattern(size_t size) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<BYTE>(i * 7 + 1);  // never 0
  return bytes;
}

class RegstreamTest : public ::testing::Test {
 protected:
  // A stream does not create a missing device key for its chunks (see
  // MissingDeviceKeyStoresNoChunkAndReportsIt), so a value has to be there before a test stores
  // anything. Tests that list the raw store must expect this extra value.
  void SetUp() override { ASSERT_TRUE(profile_.SetDWord(kDeviceId, u"LineCount", 0)); }  // the device key

  std::unique_ptr<TRegstream> NewStream() { return std::make_unique<TRegstream>(kDeviceId, kProviderKey); }

  // Flushes explicitly so that a failed store is seen here, where the destructor could not report
  // it. A failing ASSERT leaves only this helper, not the test that called it.
  void Store(const Bytes& bytes) {
    TRegstream stream(kDeviceId, kProviderKey);
    ASSERT_TRUE(stream.Open());
    ASSERT_TRUE(stream.Write(bytes.data(), static_cast<DWORD>(bytes.size())));
    ASSERT_TRUE(stream.Flush());
  }

  // Writes a chunk value past TRegstream and leaves "Count" alone, so a test can build a store
  // whose count and chunks disagree.
  void SetChunk(DWORD n, const Bytes& bytes) {
    ASSERT_TRUE(profile_.SetBinary(kDeviceId, ChunkName(n).c_str(), bytes.data(), static_cast<DWORD>(bytes.size())));
  }

  // The stored chunk's bytes, when there is one.
  bool GetChunk(DWORD n, Bytes& bytes) const {
    // The type is compared only after Query has filled it in, since && evaluates from left to
    // right. A value of another type counts as no chunk.
    DWORD dwType = 0;
    return profile_.OpenKey(kDeviceId, ProfileKey::Mode::Open)
               .Query(ChunkName(n).c_str(), dwType, bytes, 0x100000) &&
           dwType == REG_BINARY;
  }

  // Chunks are numbered from 0, so a stream with a count of 3 owns Data0, Data1 and Data2.
  static std::u16string ChunkName(DWORD n) { return platform::FormatW(u"Data%d", static_cast<int>(n)); }

  // 0xDEAD stands for a missing value, which keeps "no Count at all" apart from a stored 0.
  DWORD Count() const { return profile_.GetDWord(kDeviceId, u"Count", 0xDEAD); }

  // Must stay declared before profile_: members are constructed in this order and destroyed in
  // reverse, so the root exists for the whole life of the profile.
  brenmoor_testing::TempRoot root_;
  RegistryProfile profile_{kProviderKey};
};

// ---- written and read back ----------------------------------------------------------------------

TEST_F(RegstreamTest, DeviceRecordsReadBackAsWritten) {
  const GUID group{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const DWORD port = 80;
  {
    auto stream = NewStream();
    ASSERT_TRUE(stream->Open());
    // A device record of the shape the UI stores (long enough to take three chunks), then an
    // activity and a group.
    *stream << kDeviceId << u"***" << u"FQDN" << port << u"***" << u"PBXAccount" << u"tapiLineTemplate" << LONG{0};
    // Brings the length over two chunks. The fields before take 114 bytes, the ten names with one
    // digit 18 each and the ninety with two digits 20 each (a 4-byte count, the text and its
    // terminator), the fields after 52: 114 + 180 + 1800 + 52 = 2146 bytes, which is 1024 + 1024 +
    // 98.
    for (int i = 0; i < 100; ++i) *stream << platform::FormatW(u"name %d", i);
    *stream << DWORD{0x51} << u"Pause" << group << u"Sales";
    stream->Close();
  }
  EXPECT_EQ(Count(), 3u);

  auto stream = NewStream();
  ASSERT_TRUE(stream->Open());
  DWORD providerId = 0, portRead = 0, activity = 0;
  // Starts at -1 because the stored value is 0: a reader that left the variable alone would
  // otherwise go unnoticed.
  LONG controlMode = -1;
  std::u16string account, host, password, user, lineTemplate, activityName, groupName;
  GUID groupRead{};
  *stream >> providerId >> account >> host >> tsplib::UnsignedInt(portRead) >> password >> user >> lineTemplate >>
      controlMode;
  EXPECT_EQ(providerId, kDeviceId);
  EXPECT_EQ(account, u"***");
  EXPECT_EQ(host, u"FQDN");
  EXPECT_EQ(portRead, port);
  EXPECT_EQ(user, u"PBXAccount");
  EXPECT_EQ(lineTemplate, u"tapiLineTemplate");
  EXPECT_EQ(controlMode, 0);
  // ASSERT rather than EXPECT: the stream carries no field marks, so after one wrong name the
  // following ones would be read from the wrong place and only repeat the failure.
  for (int i = 0; i < 100; ++i) {
    std::u16string name;
    *stream >> name;
    ASSERT_EQ(name, platform::FormatW(u"name %d", i));
  }
  *stream >> activity >> activityName >> groupRead >> groupName;
  EXPECT_EQ(activity, 0x51u);
  EXPECT_EQ(activityName, u"Pause");
  EXPECT_TRUE(groupRead == group);
  EXPECT_EQ(groupName, u"Sales");
}

// Reads without a Flush or a second Open in between. The first value read is the first one
// written, so writing must not move the position that reading starts from.
TEST_F(RegstreamTest, WrittenBytesReadBackInTheSameStream) {
  auto stream = NewStream();
  ASSERT_TRUE(stream->Open());
  *stream << DWORD{5} << u"ab";
  DWORD v = 0;
  std::u16string text;
  *stream >> v >> text;
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(text, u"ab");
}

// ---- chunks ---------------------------------------------------------------------------------------

TEST_F(RegstreamTest, StreamIsStoredInChunksOfAtMost1024Bytes) {
  // Pairs a stream length with the chunk sizes it must give: 3000 bytes make two full chunks and
  // one of 3000 - 2048 = 952. The cases share one store and are ordered so that none needs fewer
  // chunks than the one before, so no old chunk is left beyond the count.
  struct Case {
    size_t size;
    std::vector<size_t> chunks;
  } cases[] = {
      {1, {1}},
      {1024, {1024}},
      {1025, {1024, 1}},
      {2048, {1024, 1024}},
      {3000, {1024, 1024, 952}},
  };
  for (const Case& c : cases) {
    const Bytes written = Pattern(c.size);
    Store(written);
    EXPECT_EQ(Count(), c.chunks.size()) << c.size;
    Bytes joined;
    // Checks the raw values one by one and joins them, so that a wrong split and wrong contents
    // are told apart.
    for (DWORD n = 0; n < c.chunks.size(); ++n) {
      Bytes chunk;
      ASSERT_TRUE(GetChunk(n, chunk)) << c.size << " chunk " << n;
      EXPECT_EQ(chunk.size(), c.chunks[n]) << c.size << " chunk " << n;
      joined.insert(joined.end(), chunk.begin(), chunk.end());
    }
    EXPECT_EQ(joined, written) << c.size;

    auto stream = NewStream();
    ASSERT_TRUE(stream->Open());
    // Reading exactly the stored length works even when it fills whole chunks, because the loaded
    // buffer has spare zeros behind the data and the read ends before the buffer does.
    Bytes read(c.size);
    ASSERT_TRUE(stream->Read(read.data(), static_cast<DWORD>(read.size())));
    EXPECT_EQ(read, written) << c.size;
  }
}

// The store is shared with other processes: what a 1025-byte stream leaves in the SQLite file
// is checked with the sqlite3 tool, independently of the registry API.
TEST_F(RegstreamTest, ChunksOf1025BytesAsSqliteSeesThem) {
  // 1025 is the smallest length that needs a second chunk, which then holds a single byte.
  Store(Pattern(1025));
  // Names are kept as UTF-16 bytes: the query and its answer carry them in hex.
  const std::string query = "SELECT hex(v.name), v.type, length(v.data), hex(substr(v.data, 1, 2)) FROM vals v "
                            "JOIN keys k ON v.key = k.id WHERE k.name = X'" +
                            Utf16Hex(u"Device7") + "' ORDER BY v.id;";
  // The query stands in double quotes for the shell, so the single quotes of its X'...' literal
  // get through. The timeout lets the tool wait up to 5 seconds for a locked database, and 2>&1
  // puts its error text into the output that a failed ASSERT prints.
  const std::string command = "sqlite3 -cmd '.timeout 5000' '" + root_.path() + "/registry.db' \"" + query + "\" 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) output += buffer;
  // Comes after the loop has read to the end of the pipe; pclose waits for the tool and returns
  // its exit status, so 0 means that the query ran.
  ASSERT_EQ(pclose(pipe), 0) << output;
  // Rows come in id order, with "Count" expected after the chunks it counts. Types 3 and 4 are
  // REG_BINARY and REG_DWORD. Data0 begins with 0 * 7 + 1 = 01 and 1 * 7 + 1 = 08, and the count
  // of 2 is stored as the bytes 02 00 00 00.
  const std::string expected = Utf16Hex(u"LineCount") + "|4|4|0000\n" +  // the fixture's
                               Utf16Hex(u"Data0") + "|3|1024|0108\n" +
                               Utf16Hex(u"Data1") + "|3|1|01\n" +  // byte 1024: 1024 * 7 + 1 = 0x1C01
                               Utf16Hex(u"Count") + "|4|4|0200\n";
  EXPECT_EQ(output, expected);
}

// The first Store writes Data0 to Data2, the second rewrites only Data0 and sets the count to 1.
// What is valid is therefore decided by "Count", not by which values exist.
TEST_F(RegstreamTest, ShorterStreamLeavesOldChunksThatCountHides) {
  Store(Pattern(3000));
  Store(Pattern(10));
  EXPECT_EQ(Count(), 1u);
  Bytes chunk;
  EXPECT_TRUE(GetChunk(2, chunk));  // left behind

  auto stream = NewStream();
  ASSERT_TRUE(stream->Open());
  // Long enough to reach well past the place where the old Data1 would be loaded, yet short of the
  // end of a buffer of one chunk plus one spare.
  Bytes read(1024 + 1000);
  ASSERT_TRUE(stream->Read(read.data(), static_cast<DWORD>(read.size())));
  const Bytes pattern = Pattern(10);
  EXPECT_TRUE(std::equal(pattern.begin(), pattern.end(), read.begin()));
  // Any byte of the old chunks that had been loaded after the 10 new ones would show here, as
  // nearly all of the pattern is non-zero.
  EXPECT_TRUE(std::all_of(read.begin() + 10, read.end(), [](BYTE b) { return b == 0; }));
}

// ---- loading --------------------------------------------------------------------------------------

TEST_F(RegstreamTest, NothingStoredAllocatesNothingAndTheFirstReadThrows) {
  // The order matters, as both rounds use the same store: the round without "Count" has to run
  // before the one that writes a 0 there. Both must look the same to a reader.
  for (const bool countZero : {false, true}) {
    if (countZero) {
      ASSERT_TRUE(profile_.SetDWord(kDeviceId, u"Count", 0));
    }
    auto stream = NewStream();
    ASSERT_TRUE(stream->Open());
    // Even the spare zeros are missing when there is nothing to load, so an empty stream fails on
    // its first read and does not hand out a zero.
    EXPECT_EQ(stream->Readable(), 0u);
    DWORD v = 0;
    try {
      *stream >> v;
      ADD_FAILURE() << "no schema_error";
    } catch (const schema_error& e) {
      EXPECT_STREQ(e.what(), "operator>>(unsigned long)");
    }
  }
}

TEST_F(RegstreamTest, ReadsSeeZerosPastTheStoredBytesAndMustEndBeforeTheBufferEnd) {
  // Positions in this test: 1024 stored bytes, 4 bytes of zeros and 1016 more make 2044, which
  // leaves 4 of the 2048.
  Store(Pattern(1024));  // one chunk: a buffer of 2048 bytes
  auto stream = NewStream();
  ASSERT_TRUE(stream->Open());
  Bytes head(1024);
  ASSERT_TRUE(stream->Read(head.data(), 1024));
  // Set to all ones so that the zero seen afterwards must have come from the stream.
  DWORD zero = 0xFFFFFFFF;
  *stream >> zero;
  EXPECT_EQ(zero, 0u);
  Bytes rest(1016);
  ASSERT_TRUE(stream->Read(rest.data(), 1016));
  // 4 bytes left before the end: a 4-byte read would reach it.
  EXPECT_EQ(stream->Readable(), 3u);
  DWORD v = 0;
  // A refused read must not move the position: the 3-byte read that follows still finds its bytes.
  EXPECT_FALSE(stream->Read(&v, 4));
  EXPECT_TRUE(stream->Read(&v, 3));
}

TEST_F(RegstreamTest, OversizedStringCountThrowsAndAllocatesNothingHuge) {
  // The first four bytes are the count 0x7FFFFFF0, close to 2 GB, with only four bytes of text
  // behind it. The reader has to compare the count with what is readable before it makes room for
  // the text.
  Store(Bytes{0xF0, 0xFF, 0xFF, 0x7F, 'a', 0, 'b', 0});
  auto stream = NewStream();
  ASSERT_TRUE(stream->Open());
  // Reset after Open, so the buffer that loading allocates is not measured, only what the string
  // reader asks for.
  largest_allocation::Reset();
  std::u16string text;
  try {
    *stream >> text;
    ADD_FAILURE() << "no schema_error";
  } catch (const schema_error& e) {
    EXPECT_STREQ(e.what(), "operator>>(string)");
  }
  EXPECT_LT(largest_allocation::Largest(), 64u * 1024);
}

// After one 4-byte read the position is 4. Rewind(5) would land before the start, so it is refused
// and leaves the position alone; Rewind(4) then returns to 0, and the next two reads give 1 and 2.
TEST_F(RegstreamTest, RewindStepsBackOverBytesAlreadyRead) {
  Store(Bytes{1, 0, 0, 0, 2, 0, 0, 0});
  auto stream = NewStream();
  ASSERT_TRUE(stream->Open());
  DWORD a = 0, b = 0;
  *stream >> a;
  EXPECT_FALSE(stream->Rewind(5));  // before the start
  ASSERT_TRUE(stream->Rewind(4));
  *stream >> a >> b;
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 2u);
}

TEST_F(RegstreamTest, DamagedStoreLoadsWhatIsReallyThere) {
  // An empty entry in chunks means that the value is not written at all. In each case loading
  // keeps the good chunks up to the first bad one: with Data1 missing or 1025 bytes long, Data2 is
  // ignored although the count covers it.
  struct Case {
    const char* what;
    DWORD count;
    std::vector<Bytes> chunks;  // Data0, Data1, ...
    Bytes expectedHead;         // what the stream starts with; zeros follow
  } cases[] = {
      {"count larger than the chunks", 0xFFFFFFFF, {Bytes{9, 9}}, Bytes{9, 9}},
      {"a missing chunk ends the loading", 3, {Bytes{1}, {}, Bytes{3}}, Bytes{1}},
      {"a chunk too large ends the loading", 3, {Bytes{1}, Bytes(1025, 2), Bytes{3}}, Bytes{1}},
      {"short chunks are joined", 2, {Bytes{1, 2}, Bytes{3}}, Bytes{1, 2, 3}},
  };
  for (const Case& c : cases) {
    brenmoor_testing::TempRoot root;  // a fresh store for each case
    // Also creates the device key in the fresh store; the value from SetUp went to the fixture's
    // own root.
    ASSERT_TRUE(profile_.SetDWord(kDeviceId, u"Count", c.count));
    for (DWORD n = 0; n < c.chunks.size(); ++n)
      if (!c.chunks[n].empty()) SetChunk(n, c.chunks[n]);

    auto stream = NewStream();
    ASSERT_TRUE(stream->Open());
    // Never more than the values really there (and one spare chunk).
    EXPECT_LE(stream->Readable(), 16u * 1024) << c.what;
    // Reads 8 bytes more than expected, so that bytes of a chunk that should have been ignored
    // would show up where zeros must be.
    Bytes head(c.expectedHead.size() + 8);
    ASSERT_TRUE(stream->Read(head.data(), static_cast<DWORD>(head.size()))) << c.what;
    Bytes expected = c.expectedHead;
    expected.resize(head.size(), 0);
    EXPECT_EQ(head, expected) << c.what;
  }
}

// ---- storing ---------------------------------------------------------------------------------------

TEST_F(RegstreamTest, StreamThatWasOnlyReadStoresNothing) {
  SetChunk(0, Bytes{1, 2, 3, 4});  // no "Count": nothing is loaded either
  {
    auto stream = NewStream();
    ASSERT_TRUE(stream->Open());
    stream->Close();
  }
  // A Close that stored regardless would have written a count here, so the missing value shows
  // that a stream without writes leaves the registry alone.
  EXPECT_EQ(Count(), 0xDEADu);  // still missing
  Bytes chunk;
  ASSERT_TRUE(GetChunk(0, chunk));
  EXPECT_EQ(chunk, (Bytes{1, 2, 3, 4}));
}

// Neither Flush nor Close is called, so leaving the block is what stores the value. The number
// 0x01020304 lies in the chunk with its low byte first: 4, 3, 2, 1.
TEST_F(RegstreamTest, DestructorStoresWhatWasWritten) {
  {
    auto stream = NewStream();
    ASSERT_TRUE(stream->Open());
    *stream << DWORD{0x01020304};
  }
  Bytes chunk;
  ASSERT_TRUE(GetChunk(0, chunk));
  EXPECT_EQ(chunk, (Bytes{4, 3, 2, 1}));
  EXPECT_EQ(Count(), 1u);
}

// Uses device 8, for which SetUp made no key. Open still succeeds, and the failure shows only in
// Flush.
TEST_F(RegstreamTest, MissingDeviceKeyStoresNoChunkAndReportsIt) {
  TRegstream stream(kDeviceId + 1, kProviderKey);
  ASSERT_TRUE(stream.Open());
  stream << DWORD{1};
  EXPECT_FALSE(stream.Flush());
  Bytes chunk(1);
  DWORD dwSize = static_cast<DWORD>(chunk.size());
  EXPECT_FALSE(profile_.GetBinary(kDeviceId + 1, u"Data0", chunk.data(), dwSize));
  // The result is 0 and not the 0xDEAD default, so "Count" was written after all, with the number
  // of chunks that were really stored. A later load then finds an empty stream.
  EXPECT_EQ(profile_.GetDWord(kDeviceId + 1, u"Count", 0xDEAD), 0u);
  // The failed Flush does not leave the data pending, so a caller sees the failure once and gets
  // no second attempt by flushing again.
  EXPECT_TRUE(stream.Flush());  // nothing new to store
}

}  // namespace
