// The checked reader of a caller's LINEFORWARDLIST and the shared ForwardEntry records.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "forwardlist.h"

namespace {

// A caller's forward list built byte by byte, so tests can put any size and offset in it.
class ListBuilder {
 public:
  explicit ListBuilder(DWORD dwNumEntries) : m_bytes(8 + 24 * dwNumEntries, 0) {
    SetWord(4, dwNumEntries);
  }
  // Appends a text (with its terminator) and returns its offset.
  DWORD AddText(std::u16string_view text) {
    const DWORD dwOffset = static_cast<DWORD>(m_bytes.size());
    m_bytes.resize(m_bytes.size() + (text.size() + 1) * 2, 0);
    std::memcpy(m_bytes.data() + dwOffset, text.data(), text.size() * 2);
    return dwOffset;
  }
  void SetEntry(DWORD index, const LINEFORWARD& entry) { std::memcpy(&m_bytes[8 + 24 * index], &entry, 24); }
  // dwTotalSize is the byte count unless set explicitly.
  const LINEFORWARDLIST* Get(std::optional<DWORD> dwTotalSize = std::nullopt) {
    m_aligned.assign((m_bytes.size() + 3) / 4, 0);
    std::memcpy(m_aligned.data(), m_bytes.data(), m_bytes.size());
    m_aligned[0] = dwTotalSize.value_or(static_cast<DWORD>(m_bytes.size()));
    return reinterpret_cast<const LINEFORWARDLIST*>(m_aligned.data());
  }
  DWORD Size() const { return static_cast<DWORD>(m_bytes.size()); }

 private:
  void SetWord(size_t at, DWORD value) { std::memcpy(&m_bytes[at], &value, 4); }
  std::vector<BYTE> m_bytes;
  std::vector<DWORD> m_aligned;
};

TEST(ForwardListTest, ReadsEntriesAndTheirTexts) {
  ListBuilder builder(2);
  const DWORD caller = builder.AddText(u"201");
  const DWORD dest1 = builder.AddText(u"+49 30 1234");
  const DWORD dest2 = builder.AddText(u"555");
  builder.SetEntry(0, {LINEFORWARDMODE_UNCOND, 0, 0, 49, 24, dest1});
  builder.SetEntry(1, {LINEFORWARDMODE_BUSY, 8, caller, 1, 8, dest2});

  std::vector<ForwardListItem> items;
  ASSERT_EQ(ReadForwardList(builder.Get(), items), 0);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].dwForwardMode, LINEFORWARDMODE_UNCOND);
  EXPECT_EQ(items[0].strCallerAddress, u"");
  EXPECT_EQ(items[0].dwDestCountryCode, 49u);
  EXPECT_EQ(items[0].strDestAddress, u"+49 30 1234");
  EXPECT_EQ(items[1].strCallerAddress, u"201");
  EXPECT_EQ(items[1].strDestAddress, u"555");
}

TEST(ForwardListTest, NullOrEmptyListGivesNoItems) {
  std::vector<ForwardListItem> items{ForwardListItem{}};
  EXPECT_EQ(ReadForwardList(nullptr, items), 0);
  EXPECT_TRUE(items.empty());
  ListBuilder empty(0);
  EXPECT_EQ(ReadForwardList(empty.Get(), items), 0);
  EXPECT_TRUE(items.empty());
}

TEST(ForwardListTest, TextWithoutTerminatorEndsAtItsSize) {
  ListBuilder builder(1);
  const DWORD dest = builder.AddText(u"12345");
  builder.SetEntry(0, {LINEFORWARDMODE_UNCOND, 0, 0, 0, 7, dest});  // 3 characters and a stray byte
  std::vector<ForwardListItem> items;
  ASSERT_EQ(ReadForwardList(builder.Get(), items), 0);
  EXPECT_EQ(items[0].strDestAddress, u"123");
}

// Texts whose sizes or offsets reach outside the structure are refused before a byte of them
// is read (ASan would report a read past the buffer).
TEST(ForwardListTest, MalformedTextsAreRefused) {
  struct Case {
    const char* name;
    LINEFORWARD entry;  // non-zero offsets count from the one text at the end of the list
    LONG expected;
  };
  const Case cases[] = {
      {"destination past the end", {1, 0, 0, 0, 4, 2}, LINEERR_INVALPARAM},
      {"caller text whose end overflows 32 bits", {1, 0xFFFFFFF0u, 0x40, 0, 0, 0}, LINEERR_INVALPARAM},
      {"offset inside the fixed part", {1, 0, 0, 0, 4, 0xFFFFFFF0u}, LINEERR_INVALPARAM},
      {"text exactly at the end", {1, 0, 0, 0, 4, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListBuilder builder(1);
    const DWORD text = builder.AddText(u"7");  // the last 4 bytes
    LINEFORWARD entry = c.entry;
    if (entry.dwDestAddressSize != 0) entry.dwDestAddressOffset += text;
    if (entry.dwCallerAddressSize != 0) entry.dwCallerAddressOffset += text;
    builder.SetEntry(0, entry);
    std::vector<ForwardListItem> items;
    EXPECT_EQ(ReadForwardList(builder.Get(), items), c.expected);
    EXPECT_EQ(items.empty(), c.expected != 0);
  }
}

TEST(ForwardListTest, CountsThatDoNotFitTheTotalSizeAreRefused) {
  ListBuilder builder(1);
  builder.SetEntry(0, {LINEFORWARDMODE_UNCOND, 0, 0, 0, 0, 0});
  std::vector<ForwardListItem> items;
  EXPECT_EQ(ReadForwardList(builder.Get(31), items), LINEERR_STRUCTURETOOSMALL);
  // Too many for the size, and counts whose byte count would wrap round in 32 bits.
  for (DWORD dwCount : {2u, 0x0AAAAAABu, 0xFFFFFFFFu}) {
    auto* lpList = const_cast<LINEFORWARDLIST*>(builder.Get());
    lpList->dwNumEntries = dwCount;
    EXPECT_EQ(ReadForwardList(lpList, items), LINEERR_STRUCTURETOOSMALL) << dwCount;
    EXPECT_TRUE(items.empty());
  }
}

TEST(ForwardEntryTest, LastReleaseDeletesAndSharedHoldersKeepIt) {
  auto* pEntry = new ForwardEntry;
  EXPECT_EQ(pEntry->GetRefCount(), 0);
  pEntry->AddRef();  // the list's
  pEntry->AddRef();  // another holder's
  ForwardEntryList list{pEntry};
  ReleaseForwardEntries(list);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(pEntry->GetRefCount(), 1);
  EXPECT_EQ(pEntry->Release(), 0);  // deleted here; ASan reports a leak otherwise
}

}  // namespace
