// Packets and queues: segment layout, the put/get/copy operations, searches, queue order,
// and a long random run against std::deque.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "bufman.h"
#include "memman.h"
#include "packet.h"
#include "queue.h"

namespace {

// Tests packets, which are chains of segments over pooled buffers, and the queues that link them.
// Layout, LayoutOf() and ExpectConsistent() look at the segments, while Bytes() looks at the
// contents alone, so a test can tell a wrong layout from wrong data. Copies share buffers with
// their source, and many cases check that changing one packet leaves the other as it was. The last
// part applies random operations to a set of packets and to a deque for each, and compares them
// all after every step.
struct Layout {
  int len;
  int head_room;
  int tail_room;
  bool operator==(const Layout&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Layout& l) {
  return out << "{" << l.len << "," << l.head_room << "," << l.tail_room << "}";
}

// Lists the segments from first to last; a packet without segments gives an empty vector, unlike
// one with an empty segment, which gives {0, ...}.
std::vector<Layout> LayoutOf(const packet& p) {
  std::vector<Layout> layout;
  for (const segment* s = p.first; s != nullptr; s = s->next) {
    layout.push_back({s->len, s->head_room, s->tail_room});
  }
  return layout;
}

// look_head copies without consuming, so a test can call this between operations.
std::vector<uint8_t> Bytes(packet& p) {
  std::vector<uint8_t> bytes(static_cast<size_t>(p.length));
  EXPECT_EQ(p.look_head(bytes.data(), p.length), p.length);
  return bytes;
}

// The values wrap after 255. A different start value makes two blocks distinguishable when they
// end up in one packet.
std::vector<uint8_t> Counting(int n, int from = 0) {
  std::vector<uint8_t> bytes(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(from + i);
  return bytes;
}

int Capacity(const segment* s) {
  // The data pointer minus the head room is the start of the buffer, from which its pool is found.
  // Each pool doubles the size: pool 0 holds 64 bytes, pool 5 holds 64 << 5 = 2048.
  return 64 << bufman::buffer::of(s->data - s->head_room)->pool;
}

// The structure every packet keeps: links both ways, rooms filling their buffers, the length
// the sum of the segments'.
void ExpectConsistent(const packet& p) {
  // The ASSERT macros leave only this helper, not the test that called it; a caller that must stop
  // has to ask for a fatal failure itself.
  int sum = 0;
  const segment* previous = nullptr;
  for (const segment* s = p.first; s != nullptr; previous = s, s = s->next) {
    ASSERT_EQ(s->prev, previous);
    ASSERT_GE(s->len, 0);
    ASSERT_EQ(s->head_room + s->len + s->tail_room, Capacity(s));
    sum += s->len;
  }
  // Without segments previous is still null and the sum 0, so an empty packet must have no last
  // segment and length 0.
  ASSERT_EQ(p.last, previous);
  ASSERT_EQ(sum, p.length);
}

int32_t PacketsInUse() {
  memman_class* packets = memory_manager.find_class("packet");
  // Counts the records handed out. Other packets may be alive, so tests compare two readings and
  // not one absolute number.
  return packets->blocks_total() - packets->blocks_free();
}

TEST(PacketLayout, DataConstructorCutsRestThenLargestPieces) {
  // The rest comes first, at the end of its buffer, so that a header fits ahead of it: 3000 - 2048
  // - 512 - 256 - 128 = 56, which leaves 8 of 64 bytes as head room. Data that fits one small
  // buffer, like the 10 bytes, starts at the front and leaves its room at the tail.
  const struct {
    int len;
    std::vector<Layout> layout;
  } cases[] = {
      {0, {}},
      {10, {{10, 0, 54}}},
      {64, {{64, 0, 0}}},
      {65, {{1, 63, 0}, {64, 0, 0}}},
      {3000, {{56, 8, 0}, {2048, 0, 0}, {512, 0, 0}, {256, 0, 0}, {128, 0, 0}}},
      {4096 + 64, {{2048, 0, 0}, {2048, 0, 0}, {64, 0, 0}}},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> data = Counting(c.len);
    packet p(data.data(), c.len);
    EXPECT_EQ(LayoutOf(p), c.layout) << c.len;
    EXPECT_EQ(p.length, c.len);
    EXPECT_EQ(Bytes(p), data);
    ExpectConsistent(p);
  }
  // With a length alone the packet gets one buffer that is large enough: 128 bytes for 100, so 28
  // are left.
  packet sized(100);
  EXPECT_EQ(LayoutOf(sized), (std::vector<Layout>{{100, 0, 28}}));
}

TEST(PacketPut, HeaderFillsTheHeadRoomOfAnUnsharedFirstSegment) {
  const std::vector<uint8_t> body = Counting(65, 100);
  packet p(body.data(), 65);
  const std::vector<uint8_t> header = Counting(10);
  p.put_head(header.data(), 10);
  EXPECT_EQ(p.length, 75);
  // The single byte had 63 free bytes ahead of it. The 10 header bytes go there, giving length 11
  // and head room 53, with no new segment.
  EXPECT_EQ(LayoutOf(p), (std::vector<Layout>{{11, 53, 0}, {64, 0, 0}}));
  std::vector<uint8_t> expected = header;
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(Bytes(p), expected);
}

TEST(PacketPut, SharedBufferGetsANewSegmentAndTheCopyStaysUnchanged) {
  const std::vector<uint8_t> body = Counting(65);
  packet p(body.data(), 65);
  // The copy shares both buffers, so from here on p may not extend into them.
  packet copy(p);
  p.put_head("hdr", 3);
  p.put_tail("trl", 3);
  EXPECT_EQ(LayoutOf(p).size(), 4u);
  // The header sits at the end of a fresh 64-byte buffer, leaving 61 bytes for further headers.
  EXPECT_EQ(LayoutOf(p)[0], (Layout{3, 61, 0}));
  EXPECT_EQ(Bytes(copy), body);
  EXPECT_EQ(p.length, 71);
  ExpectConsistent(p);
}

TEST(PacketPut, RestAboveOneBufferIsChainedOverSeveralSegments) {
  const std::vector<uint8_t> tail = Counting(3000);
  packet p(64);
  p.put_tail(tail.data(), 3000);
  // The 64-byte buffer is full, so 3000 is split into 2048 and 952; the latter takes a 1024-byte
  // buffer and leaves 72.
  EXPECT_EQ(LayoutOf(p), (std::vector<Layout>{{64, 0, 0}, {2048, 0, 0}, {952, 0, 72}}));
  const std::vector<uint8_t> head = Counting(5000, 7);
  p.put_head(head.data(), 5000);
  EXPECT_EQ(p.length, 8064);
  ExpectConsistent(p);
  std::vector<uint8_t> all(8064);
  p.look_head(all.data(), 8064);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), all.begin()));
  // The old tail now starts behind 5000 new bytes and the 64 of the first segment.
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.begin() + 5064));

  packet empty;
  empty.put_head(head.data(), 5000);
  // 5000 - 2 * 2048 = 904, placed first and at the end of a 1024-byte buffer: 120 bytes of head
  // room.
  EXPECT_EQ(LayoutOf(empty).front(), (Layout{904, 120, 0}));
  EXPECT_EQ(Bytes(empty), head);
}

TEST(PacketGet, TailEndsAtTheEndOfTheCallersBuffer) {
  packet p("abcd", 4);
  uint8_t buf[10];
  std::memset(buf, '.', sizeof buf);
  // The four bytes are right-aligned in the ten, and the six bytes ahead of them stay untouched.
  EXPECT_EQ(p.get_tail(buf, 10), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "......abcd");
  EXPECT_EQ(p.length, 0);
  EXPECT_EQ(p.first, nullptr);
  EXPECT_EQ(p.last, nullptr);
}

TEST(PacketGet, AcrossSegmentsBothEnds) {
  const std::vector<uint8_t> data = Counting(3000);
  packet p(data.data(), 3000);
  std::vector<uint8_t> back(1000);
  EXPECT_EQ(p.get_tail(back.data(), 1000), 1000);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 2000));
  std::vector<uint8_t> front(100);
  EXPECT_EQ(p.get_head(front.data(), 100), 100);
  EXPECT_TRUE(std::equal(front.begin(), front.end(), data.begin()));
  // 3000 - 1000 - 100 leaves 1900; a larger request is cut to that, and the result tells how much
  // was really removed.
  EXPECT_EQ(p.rem_head(5000), 1900);
  EXPECT_EQ(p.rem_tail(1), 0);
  EXPECT_EQ(p.first, nullptr);
  ExpectConsistent(p);
}

TEST(PacketCopy, CopyHeadTrimsTheLastSharedSegment) {
  packet p("abc", 3);
  // Adding nothing must not add a segment; the count of two below would show it.
  p.put_tail(nullptr, 0);
  packet second("defg", 4);
  // join takes over the packet it is given, so that must be a heap object of its own. The copy
  // still shares its buffer with second.
  p.join(new packet(second));
  ASSERT_EQ(LayoutOf(p).size(), 2u);
  packet* head = p.copy_head(5);
  EXPECT_EQ(head->length, 5);
  // Five bytes are the whole first segment and two of the four in the next. Only the copy's
  // segment is shortened, so p keeps its 7 bytes.
  EXPECT_EQ(LayoutOf(*head)[1].len, 2);
  EXPECT_EQ(Bytes(*head), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
  ExpectConsistent(*head);
  delete head;
  packet* none = p.copy_head(0);
  // A copy of zero bytes still has one empty segment with 64 bytes of room, whereas copy_part at
  // the end of the data gives none.
  EXPECT_EQ(LayoutOf(*none), (std::vector<Layout>{{0, 0, 64}}));
  delete none;
  EXPECT_EQ(p.length, 7);
}

TEST(PacketCopy, CopyPartFollowsTheCursor) {
  const std::vector<uint8_t> data = Counting(200);
  packet p(data.data(), 200);  // 8 bytes, then 128 and 64
  packet_ptr cursor;
  // Without a destination, read only moves the cursor on.
  EXPECT_EQ(p.read(cursor, nullptr, 5), 5);
  packet* part = p.copy_part(cursor, 10);
  EXPECT_EQ(Bytes(*part), std::vector<uint8_t>(data.begin() + 5, data.begin() + 15));
  ExpectConsistent(*part);
  delete part;
  part = p.copy_part(cursor, 1000);
  EXPECT_EQ(Bytes(*part), std::vector<uint8_t>(data.begin() + 15, data.end()));
  delete part;
  // A null segment marks a cursor at the end, which is different from unbound, the state before
  // the first read. The next copy_part is therefore empty and does not start over.
  EXPECT_EQ(cursor.seg, nullptr);
  part = p.copy_part(cursor, 10);
  EXPECT_EQ(part->length, 0);
  EXPECT_EQ(part->first, nullptr);
  delete part;
}

TEST(PacketCopy, ModesTakeCreatorTagAndChain) {
  packet* a = new packet("a", 1);
  a->tag = 7;
  a->creator = "MAKER";
  packet* b = new packet("bb", 2);
  packet* c = new packet("ccc", 3);
  a->next = b;
  b->next = c;
  // a, b and c are already counted here, so copying the chain adds three and deleting both chains
  // ends three below.
  const int32_t before = PacketsInUse();
  packet* copy = new packet(*a, packet::COPY_CREATOR | packet::COPY_TAG | packet::COPY_CHAIN);
  EXPECT_EQ(PacketsInUse(), before + 3);
  EXPECT_STREQ(copy->creator, "MAKER");
  EXPECT_EQ(copy->tag, 7);
  ASSERT_NE(copy->next, nullptr);
  EXPECT_EQ(Bytes(*copy->next->next), (std::vector<uint8_t>{'c', 'c', 'c'}));
  EXPECT_EQ(copy->context, nullptr);
  // Without mode flags only the contents are copied: no creator, tag or successor.
  packet plain(*a);
  EXPECT_STREQ(plain.creator, "NULL");
  EXPECT_EQ(plain.tag, 0);
  EXPECT_EQ(plain.next, nullptr);
  // Deleting the head of a detached chain deletes the whole chain.
  delete copy;
  delete a;
  EXPECT_EQ(PacketsInUse(), before - 3);
}

TEST(PacketCursor, ReadWriteAndFragments) {
  const std::vector<uint8_t> data = Counting(130);
  packet p(data.data(), 130);
  packet shared(p);
  packet_ptr cursor;
  EXPECT_EQ(p.read(cursor, nullptr, 0), 0);
  // Reading zero bytes does not bind the cursor, so the next read still begins at the first byte.
  EXPECT_EQ(cursor.seg, packet_ptr::unbound);
  bool end = true;
  // The first data byte is itself 0, which is also the result at the end; only the flag tells them
  // apart.
  EXPECT_EQ(p.read_byte(cursor, end), 0);
  EXPECT_FALSE(end);
  packet_ptr writer;
  p.write(writer, "XY", 2);
  // Written in place: the packet that shares the buffer sees it too.
  EXPECT_EQ(Bytes(shared)[0], 'X');
  // The cursor stores a position and no data, so it sees the byte that the other cursor has just
  // written.
  EXPECT_EQ(p.read_byte(cursor, end), 'Y');
  uint8_t rest[200];
  EXPECT_EQ(p.read(cursor, rest, 200), 128);
  EXPECT_EQ(p.read_byte(cursor, end), 0);
  EXPECT_TRUE(end);

  // The unbound marker starts the walk at the first segment; a null result ends it.
  segment* fragment = packet_ptr::unbound;
  int len = -1;
  std::vector<int> lengths;
  while (p.next_fragment(fragment, len) != nullptr) lengths.push_back(len);
  EXPECT_EQ(lengths, (std::vector<int>{2, 128}));
}

TEST(PacketCompare, EqualsAcrossDifferentSegmentations) {
  const std::vector<uint8_t> data = Counting(300);
  packet whole(data.data(), 300);
  packet pieces;
  // 300 is 42 * 7 + 6, so the last piece is cut to 6 bytes.
  for (int at = 0; at < 300; at += 7) pieces.put_tail(data.data() + at, std::min(7, 300 - at));
  packet shared(whole);
  shared.put_head("x", 1);
  EXPECT_TRUE(whole.equals(&pieces));
  EXPECT_FALSE(whole.equals(&shared));
  shared.rem_head(1);
  shared.rem_tail(1);
  // The length is 300 again and only the last byte differs, so the contents have to be compared to
  // the very end.
  shared.put_tail("?", 1);
  EXPECT_FALSE(whole.equals(&shared));
}

TEST(PacketSearch, HeaderEndAndCrlf) {
  // A header ends at two line ends in a row, each either CR LF or a lone LF, so the length is 2, 3
  // or 4. The CR LF search reports a position even when it fails: in these rows that of the last
  // lone LF, or 0 for empty text.
  const struct {
    std::string text;
    bool header_found;
    int header_pos;
    int header_len;
    bool crlf_found;
    int crlf_pos;
  } cases[] = {
      {"a\r\n\r\nb", true, 1, 4, true, 1},
      {"a\nb\n", false, 0, 0, false, 3},
      {"a\n\nb", true, 1, 2, false, 2},
      {"a\n\r\nb", true, 1, 3, true, 2},
      {"a\nb\r\n", false, 0, 0, true, 3},
      {"", false, 0, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    packet p(c.text.data(), static_cast<int>(c.text.size()));
    int pos = 0;
    int len = 0;
    EXPECT_EQ(p.find_header_end(pos, len), c.header_found);
    if (c.header_found) {
      EXPECT_EQ(pos, c.header_pos);
      EXPECT_EQ(len, c.header_len);
    }
    // Cleared so that the values checked below come from the second search and not from the first.
    pos = 0;
    len = 0;
    EXPECT_EQ(p.find_crlf(pos, len), c.crlf_found);
    EXPECT_EQ(pos, c.crlf_pos);
    if (c.crlf_found) {
      EXPECT_EQ(len, 2);
    }
  }
}

TEST(PacketText, LinesAndEscapes) {
  auto* p = new packet("one\r\n\r\ntwo\nthree", 16);
  std::vector<std::string> lines;
  for (int i = 0; i < 4 && p != nullptr; ++i) {
    // The line is cut from the front of p and belongs to the caller. A null line means an empty
    // one, not the end; the end shows when p itself becomes null, which also stops the loop.
    packet* line = packet_get_line(&p);
    if (line == nullptr) {
      lines.push_back("<none>");
      continue;
    }
    const std::vector<uint8_t> bytes = Bytes(*line);
    lines.emplace_back(bytes.begin(), bytes.end());
    delete line;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "<none>", "two", "three"}));
  EXPECT_EQ(p, nullptr);

  packet escaped;
  // A length of -1 takes the text up to its terminator.
  escaped.put_escaped("a b%+<>{}\r\nz", -1);
  const std::vector<uint8_t> bytes = Bytes(escaped);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "a+b%25%2b%3c%3e%7b%7d%0d%0az");
  packet cut;
  cut.put_escaped(std::string(600, ' ').c_str(), 300);
  // Each blank becomes a single plus sign, so 300 of the 600 give 300 bytes.
  EXPECT_EQ(cut.length, 300);
}

TEST(PacketReport, PrintsCreatorLastUserAndLength) {
  packet p("abc", 3);
  p.touch();
  packet report;
  packet_report(&p, &report);
  const std::vector<uint8_t> bytes = Bytes(report);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "NULL,NULL len=3");
}

std::vector<int32_t> Tags(queue& q) {
  std::vector<int32_t> tags;
  for (packet* p = q.head; p != nullptr; p = p->next) tags.push_back(p->tag);
  return tags;
}

TEST(PacketQueue, SortedInsertKeepsEqualTagsInOrder) {
  queue q;
  std::vector<packet*> made;
  for (int32_t tag : {5, 3, 5, 1}) {
    made.push_back(new packet());
    made.back()->tag = tag;
    // The second 5 goes behind the first, so packets with equal tags leave in the order they came.
    q.insert_sorted(made.back());
  }
  EXPECT_EQ(Tags(q), (std::vector<int32_t>{1, 3, 5, 5}));
  EXPECT_EQ(q.head->next->next, made[0]);
  EXPECT_EQ(q.tail, made[2]);
  // Of two equal tags the one nearer the head is found.
  EXPECT_EQ(q.find_tag(5), made[0]);
  EXPECT_EQ(q.find_tag(4), nullptr);
  q.flush();
  EXPECT_EQ(q.head, nullptr);
}

TEST(PacketQueue, EveryInsertAndRemoval) {
  queue q;
  auto* a = new packet();
  auto* b = new packet();
  auto* c = new packet();
  auto* d = new packet();
  a->tag = 1;
  b->tag = 2;
  c->tag = 3;
  d->tag = 4;
  q.put(b);
  q.put_head(a);
  q.insert_after(b, d);
  // c goes between b and d: 1, 2, 4 becomes 1, 2, 3, 4.
  q.insert_after(b, c);
  EXPECT_EQ(Tags(q), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(a->queue, &q);
  int context_key = 0;
  c->context = &context_key;
  // The context is compared as an address, so any distinct object will do as the key.
  EXPECT_EQ(q.find_context(&context_key), c);
  q.remove(c);
  EXPECT_EQ(c->queue, nullptr);
  EXPECT_EQ(q.get_tail(), d);
  EXPECT_EQ(q.get(), a);
  EXPECT_EQ(Tags(q), (std::vector<int32_t>{2}));
  // Behind none means the head, so a goes ahead of b again; c then follows at the tail.
  q.insert_after(nullptr, a);
  q.put(c);
  // The packets stay linked through next but no longer belong to the queue. Without that, deleting
  // them would fail the assertion against deleting a queued packet.
  packet* chain = q.take_all();
  EXPECT_EQ(q.head, nullptr);
  EXPECT_EQ(q.tail, nullptr);
  EXPECT_EQ(chain, a);
  EXPECT_EQ(chain->next->next, c);
  EXPECT_EQ(c->queue, nullptr);
  const int32_t before = PacketsInUse();
  delete chain;
  delete d;
  // The chain counts three and d, taken out earlier, is the fourth.
  EXPECT_EQ(PacketsInUse(), before - 4);
  EXPECT_EQ(q.get(), nullptr);
  EXPECT_EQ(q.get_tail(), nullptr);
}

// The finders take a plain function pointer, so the predicates count their calls in a global.
int g_predicate_calls = 0;

bool StartsWith(const uint8_t* bytes, void* argument) {
  ++g_predicate_calls;
  return std::memcmp(bytes, argument, 3) == 0;
}

// The argument points to the width of the window; its last byte is the one tested.
bool EndsWithZ(const uint8_t* bytes, void* argument) {
  ++g_predicate_calls;
  return bytes[*static_cast<int*>(argument) - 1] == 'z';
}

TEST(PacketQueue, MatchFindersLookAtMostSixteenBytes) {
  queue q;
  g_predicate_calls = 0;
  EXPECT_EQ(q.find_head_match(3, StartsWith, const_cast<char*>("abc")), nullptr);
  // On an empty queue the predicate must not run at all.
  EXPECT_EQ(g_predicate_calls, 0);
  auto* first = new packet("xyz...", 6);
  // The temporary string lives until the end of this statement, which is enough because the packet
  // copies the bytes.
  auto* second = new packet(std::string(40, 'a').append("z").data(), 41);
  q.put(first);
  q.put(second);
  EXPECT_EQ(q.find_head_match(3, StartsWith, const_cast<char*>("aaa")), second);
  int width = 16;
  // n far above the scratch: clamped to its 16 bytes.
  EXPECT_EQ(q.find_tail_match(1000, EndsWithZ, &width), second);
  EXPECT_EQ(q.find_tail_match(1, StartsWith, const_cast<char*>("zzz")), nullptr);
  q.flush();
}

using PacketQueueDeathTest = ::testing::Test;

TEST(PacketQueueDeathTest, QueuedPacketCannotBeDeletedOrQueuedTwice) {
  queue q;
  queue other;
  auto* p = new packet("x", 1);
  q.put(p);
  // The deletion runs in a child process. Here p stays alive and queued for the checks below and
  // for the flush.
  EXPECT_DEATH(delete p, "@@\\*\\*\\* ERROR \\*\\*\\* \\(packet.cpp [0-9]+\\) assertion <!queue> "
                         "failed: ~packet");
  EXPECT_DEATH(other.put(p), "assertion <!data->queue> failed: queue");
  EXPECT_DEATH(other.remove(p), "assertion <data->queue==this> failed: queue");
  q.flush();
}

TEST(PacketAllocation, PacketRecordsComeFromTheirClass) {
  memman_class* packets = memory_manager.find_class("packet");
  ASSERT_NE(packets, nullptr);
  EXPECT_EQ(packets->object_size(), static_cast<int>(sizeof(packet)));
  void* memory = mem_alloc(sizeof(packet));
  const int32_t in_use = PacketsInUse();
  mem_free(memory);
  // The count falls by one, which shows that a plain allocation of this size is served from the
  // packet class.
  EXPECT_EQ(PacketsInUse(), in_use - 1);
  EXPECT_DEATH(mem_alloc(sizeof(packet) + 1), "assertion <size<=this->size> failed: mem size");
  // The block was already given back above, so its allocated mark is clear and a second release
  // aborts.
  EXPECT_DEATH(mem_free(memory), "assertion <e->allocated!=0> failed: packet");
}

// A model of each packet's bytes, checked after every step of a long random run: every
// operation on one packet must leave the others (which may share its buffers) unchanged.
class PacketModel {
 public:
  explicit PacketModel(uint32_t seed) : random_(seed) {}

  // Picks one packet and applies the same operation to it and to its deque. Nothing is compared
  // beyond the returned counts and bytes; Check() does the rest.
  void Step() {
    const size_t i = Pick(packets_.size());
    packet& p = *packets_[i];
    // This reference points into the vector, so it is dead once the vector grows or loses an
    // element. In each case, adding to models_ or calling Forget must come after its last use.
    std::deque<uint8_t>& model = models_[i];
    // Appending has two of the twelve numbers, so it is drawn twice as often as any other
    // operation.
    switch (Pick(12)) {
      case 0: {  // put_head
        const std::vector<uint8_t> bytes = Fresh(Size());
        p.put_head(bytes.data(), static_cast<int>(bytes.size()));
        model.insert(model.begin(), bytes.begin(), bytes.end());
        break;
      }
      case 1:
      case 2: {  // put_tail
        const std::vector<uint8_t> bytes = Fresh(Size());
        p.put_tail(bytes.data(), static_cast<int>(bytes.size()));
        model.insert(model.end(), bytes.begin(), bytes.end());
        break;
      }
      case 3: {  // get_head
        const int n = Size();
        std::vector<uint8_t> got(static_cast<size_t>(n));
        const int taken = p.get_head(got.data(), n);
        ASSERT_EQ(taken, std::min<int>(n, static_cast<int>(model.size())));
        ASSERT_TRUE(std::equal(got.begin(), got.begin() + taken, model.begin()));
        model.erase(model.begin(), model.begin() + taken);
        break;
      }
      case 4: {  // get_tail
        const int n = Size();
        std::vector<uint8_t> got(static_cast<size_t>(n));
        const int taken = p.get_tail(got.data(), n);
        ASSERT_EQ(taken, std::min<int>(n, static_cast<int>(model.size())));
        // get_tail right-aligns its bytes, so the comparison starts at the end of the buffer minus
        // the count, not at its beginning.
        ASSERT_TRUE(std::equal(got.end() - taken, got.end(), model.end() - taken));
        model.erase(model.end() - taken, model.end());
        break;
      }
      case 5: {  // a sharing copy, kept beside the others
        // At twelve packets the step does nothing, which bounds the memory and the time of each
        // Check().
        if (packets_.size() >= 12) break;
        packets_.push_back(new packet(p));
        models_.push_back(model);
        break;
      }
      case 6: {  // copy_head
        if (packets_.size() >= 12) break;
        const int n = Size();
        packets_.push_back(p.copy_head(n));
        models_.emplace_back(model.begin(), model.begin() + std::min<size_t>(n, model.size()));
        break;
      }
      case 7: {  // copy_part from a read position
        if (packets_.size() >= 12) break;
        packet_ptr cursor;
        // The result is the distance really skipped, which is smaller than requested when the
        // packet ends first.
        const int skip = p.read(cursor, nullptr, Size());
        const int n = Size();
        packets_.push_back(p.copy_part(cursor, n));
        // With 100 bytes, a skip of 80 and n = 50, the end is cut to 100 and the copy holds 20.
        const size_t end = std::min<size_t>(static_cast<size_t>(skip) + n, model.size());
        models_.emplace_back(model.begin() + skip, model.begin() + static_cast<long>(end));
        break;
      }
      case 8: {  // join another one onto this
        if (packets_.size() < 2) break;
        size_t j = Pick(packets_.size());
        if (j == i) break;
        // After the join the other packet belongs to p, so it is only forgotten and must not be
        // deleted here.
        p.join(packets_[j]);
        model.insert(model.end(), models_[j].begin(), models_[j].end());
        Forget(j);
        break;
      }
      case 9: {  // delete one
        // The last packet is never deleted: Pick() divides by the number of packets, which must
        // not become zero.
        if (packets_.size() < 2) break;
        delete packets_[i];
        Forget(i);
        break;
      }
      case 10: {  // rem_head / rem_tail
        // Quarter sizes keep these removals from emptying the packets too often.
        const int n = Size() / 4;
        const bool at_head = (random_() & 1) != 0;
        const int removed = at_head ? p.rem_head(n) : p.rem_tail(n);
        ASSERT_EQ(removed, std::min<int>(n, static_cast<int>(model.size())));
        if (at_head) {
          model.erase(model.begin(), model.begin() + removed);
        } else {
          model.erase(model.end() - removed, model.end());
        }
        break;
      }
      default: {  // the data constructor
        if (packets_.size() >= 12) break;
        // Twice the usual size reaches up to 5998 bytes, enough for several of the 2048-byte
        // buffers.
        const std::vector<uint8_t> bytes = Fresh(Size() * 2);
        packets_.push_back(new packet(bytes.data(), static_cast<int>(bytes.size())));
        models_.emplace_back(bytes.begin(), bytes.end());
        break;
      }
    }
  }

  // Looks at all packets, not just the one that was changed, because a write into a shared buffer
  // shows up in another packet.
  void Check() {
    ASSERT_EQ(packets_.size(), models_.size());
    for (size_t i = 0; i < packets_.size(); ++i) {
      ExpectConsistent(*packets_[i]);
      // The lengths must agree before the bytes are read, since the buffer below is sized by the
      // model.
      ASSERT_EQ(static_cast<size_t>(packets_[i]->length), models_[i].size());
      std::vector<uint8_t> bytes(models_[i].size());
      packets_[i]->look_head(bytes.data(), packets_[i]->length);
      ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), models_[i].begin())) << "packet " << i;
    }
  }

  ~PacketModel() {
    for (packet* p : packets_) delete p;
  }

  // Both vectors run in parallel: packet i is described by deque i. They start with one empty pair
  // so that the first step has something to pick.
  std::vector<packet*> packets_{new packet()};
  std::vector<std::deque<uint8_t>> models_{std::deque<uint8_t>()};

 private:
  size_t Pick(size_t n) { return static_cast<size_t>(random_() % n); }
  // Mostly small, sometimes above one buffer.
  int Size() {
    // 60 in 100 sizes are below 80, 35 below 700 and 5 below 3000; only the last group can exceed
    // a 2048-byte buffer.
    const uint32_t r = random_() % 100;
    if (r < 60) return static_cast<int>(random_() % 80);
    if (r < 95) return static_cast<int>(random_() % 700);
    return static_cast<int>(random_() % 3000);
  }
  std::vector<uint8_t> Fresh(int n) {
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    // The counter runs on from call to call, so neighbouring blocks differ and a misplaced piece
    // is noticed; it wraps after 256 values.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(next_byte_++);
    return bytes;
  }
  // Removes the pair at j and frees nothing: the packet must already be deleted or joined to
  // another. Higher indices move down by one.
  void Forget(size_t j) {
    packets_.erase(packets_.begin() + static_cast<long>(j));
    models_.erase(models_.begin() + static_cast<long>(j));
  }

  std::mt19937 random_;
  uint32_t next_byte_ = 0;
};

TEST(PacketModelTest, HundredThousandRandomStepsAgreeWithADeque) {
  // The fixed seed repeats the same sequence, so a reported step number can be reached again.
  PacketModel model(24);
  for (int step = 0; step < 100000; ++step) {
    model.Step();
    // A failed ASSERT leaves only Step() or Check(). Without this question the loop would go on
    // with a packet and a model that no longer match.
    if (::testing::Test::HasFatalFailure()) FAIL() << "at step " << step;
    model.Check();
    if (::testing::Test::HasFatalFailure()) FAIL() << "at step " << step;
  }
}

}  // namespace
