// The memory manager's classes and the buffer manager's pools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "bufman.h"
#include "memman.h"
#include "stack_test_host.h"

namespace {

using sdk_testing::StackTestHost;

// The sizes sit on both sides of the pool limits: 64 still fits the first pool, 65 goes to the
// next. The capacity is reported through the second argument, while length() stays at the size
// requested.
TEST(BufferPools, RequestSizeChoosesTheSmallestPoolThatHoldsIt) {
  const struct {
    int bytes;
    int capacity;
  } cases[] = {{1, 64}, {64, 64}, {65, 128}, {128, 128}, {129, 256}, {1024, 1024}, {1025, 2048},
               {2048, 2048}};
  for (const auto& c : cases) {
    int capacity = 0;
    uint8_t* data = buffer_manager.alloc(c.bytes, &capacity);
    EXPECT_EQ(capacity, c.capacity) << c.bytes;
    EXPECT_EQ(buffer_manager.length(data), c.bytes);
    // The count is of holders beyond the first, so a new buffer has 0.
    EXPECT_EQ(buffer_manager.ref_count(data), 0);
    buffer_manager.free(data);
  }
}

// With one extra holder the first free only lowers the count from 1 to 0; the second puts the
// buffer back in its pool.
TEST(BufferPools, FreedBufferIsReusedLastAndSharedOneSurvivesItsFirstRelease) {
  uint8_t* a = buffer_manager.alloc(100);
  uint8_t* b = buffer_manager.alloc(100);
  buffer_manager.inc_ref(a);
  EXPECT_EQ(buffer_manager.ref_count(a), 1);
  buffer_manager.free(a);
  EXPECT_EQ(buffer_manager.ref_count(a), 0);
  // Pool 1 holds the 128-byte buffers. Its free count is read, not assumed to be 0, since earlier
  // tests in the same process may have left free buffers there.
  const int32_t free_before = buffer_manager.pools[1].free_count;
  buffer_manager.free(a);
  buffer_manager.free(b);
  EXPECT_EQ(buffer_manager.pools[1].free_count, free_before + 2);
  // The pool's free list is first in, first out: every older free buffer comes before a.
  for (int32_t i = 0; i < free_before; ++i) buffer_manager.alloc(100);
  EXPECT_EQ(buffer_manager.alloc(100), a);
  EXPECT_EQ(buffer_manager.alloc(100), b);
}

// 50 + 10 = 60 bytes fit the 64-byte buffer, so the pointer stays. 60 + 10 = 70 do not, so the
// data moves to pool 1 and the old buffer is freed by append itself. Callers must go on with the
// returned pointer.
TEST(BufferPools, AppendStaysInPlaceWhileItFitsElseMovesToALargerPool) {
  uint8_t* fifty = buffer_manager.alloc(50);
  EXPECT_EQ(buffer_manager.append(fifty, "0123456789", 10), fifty);
  EXPECT_EQ(buffer_manager.length(fifty), 60);
  EXPECT_EQ(std::memcmp(fifty + 50, "0123456789", 10), 0);

  uint8_t* sixty = buffer_manager.alloc(60);
  std::memset(sixty, 'x', 60);
  uint8_t* moved = buffer_manager.append(sixty, "abcdefghij", 10);
  EXPECT_NE(moved, sixty);
  EXPECT_EQ(buffer_manager.length(moved), 70);
  EXPECT_EQ(bufman::buffer::of(moved)->pool, 1);
  EXPECT_EQ(std::memcmp(moved + 60, "abcdefghij", 10), 0);
  EXPECT_EQ(bufman::buffer::of(sixty)->ref_count, bufman::FREE);

  // No bytes: the room is reserved without a copy.
  EXPECT_EQ(buffer_manager.append(moved, nullptr, 5), moved);
  // 70 + 5 = 75 is still below 128, so the length grows in place.
  EXPECT_EQ(buffer_manager.length(moved), 75);
  // No buffer yet: a copy.
  uint8_t* fresh = buffer_manager.append(nullptr, "ab", 2);
  EXPECT_EQ(buffer_manager.length(fresh), 2);
  // The buffer named sixty is left out: append has already freed it, and a second free would be
  // fatal.
  for (uint8_t* data : {fifty, moved, fresh}) buffer_manager.free(data);
}

// Trimming 2 of 6 bytes keeps the buffer; trimming the other 4 frees it and returns null, so the
// old pointer must not be used as a buffer after that. A null source or a length of 0 gives no
// buffer at all.
TEST(BufferPools, TrimShortensAndFreesWhenNothingIsLeft) {
  uint8_t* data = buffer_manager.copy("abcdef", 6);
  EXPECT_EQ(buffer_manager.trim(data, 2), data);
  EXPECT_EQ(buffer_manager.length(data), 4);
  EXPECT_EQ(buffer_manager.trim(data, 4), nullptr);
  EXPECT_EQ(bufman::buffer::of(data)->ref_count, bufman::FREE);
  EXPECT_EQ(buffer_manager.trim(nullptr, 1), nullptr);
  EXPECT_EQ(buffer_manager.copy(nullptr, 3), nullptr);
  EXPECT_EQ(buffer_manager.copy("a", 0), nullptr);
  char* text = buffer_manager.strdup("hello");
  EXPECT_STREQ(text, "hello");
  // The length includes the terminating zero: 5 + 1.
  EXPECT_EQ(buffer_manager.length(text), 6);
  EXPECT_EQ(buffer_manager.strdup(nullptr), nullptr);
  buffer_manager.free(text);
}

// 700 and 900 bytes both land in the 1024-byte pool, which 1000 also selects. Other buffers may
// already be in use there, so they are counted first and the two new ones are expected at the end.
TEST(BufferPools, NthBufferCountsFromTheOldest) {
  uint8_t* older = buffer_manager.alloc(700);
  uint8_t* newer = buffer_manager.alloc(900);
  int in_use = 0;
  while (buffer_manager.nth_buffer(1000, in_use) != nullptr) ++in_use;
  // Keeps in_use - 2 from going negative below.
  ASSERT_GE(in_use, 2);
  EXPECT_EQ(buffer_manager.nth_buffer(1000, in_use - 2), bufman::buffer::of(older));
  EXPECT_EQ(buffer_manager.nth_buffer(1000, in_use - 1), bufman::buffer::of(newer));
  // A size that no pool serves gives null here, whereas alloc(2049) is fatal.
  EXPECT_EQ(buffer_manager.nth_buffer(0, 0), nullptr);
  EXPECT_EQ(buffer_manager.nth_buffer(2049, 0), nullptr);
  buffer_manager.free(older);
  buffer_manager.free(newer);
}

using BufferPoolsDeathTest = ::testing::Test;

TEST(BufferPoolsDeathTest, OversizedRequestIsFatal) {
  EXPECT_DEATH(buffer_manager.alloc(2049), "assertion <size<=2048> failed: alloc-size");
}

// The copy is the first holder with a count of 0, and holders 2 to 255 raise it to 254, printed as
// fe. One more would make it 255, the value that marks a free buffer.
TEST(BufferPoolsDeathTest, The256thHolderIsFatal) {
  StackTestHost& host = StackTestHost::instance();
  uint8_t* data = buffer_manager.copy("shared", 6);
  for (int holder = 2; holder <= 255; ++holder) buffer_manager.inc_ref(data);
  EXPECT_EQ(buffer_manager.ref_count(data), 254);
  // The statement runs in a child process, so the echo setting and the failed call leave the
  // parent's state alone.
  EXPECT_DEATH(
      {
        host.echo_trace(true);
        buffer_manager.inc_ref(data);
      },
      "NULL inc ref count error [0-9a-f]+, ref_count=fe\ncreator=NULL len=6\n"
      "data=73 68 61 72  65 64 +shared *\n.*assertion <false> failed: INC_REF_COUNT");
}

// The only holder's release already frees the buffer, so the next one finds it marked free. The
// trace names the buffer and shows its length and bytes before the assertion ends the process.
TEST(BufferPoolsDeathTest, SecondReleaseIsFatalAfterItsThreeTraceLines) {
  StackTestHost& host = StackTestHost::instance();
  uint8_t* data = buffer_manager.copy("hello", 5);
  buffer_manager.release(data);
  EXPECT_DEATH(
      {
        // The hex dump goes to standard output: show it where the death test looks.
        dup2(STDERR_FILENO, STDOUT_FILENO);
        host.echo_trace(true);
        buffer_manager.release(data);
      },
      "NULL free error [0-9a-f]+\ncreator=NULL len=5\n +\\| 68 65 6c 6c 6f .*\\| h e l l o .*"
      "assertion <false> failed: BUFFER-FREE");
}

// A free buffer's count reads 255, which is a mark and not a number of holders, so asking for it
// is refused.
TEST(BufferPoolsDeathTest, CountOfAFreeBufferIsFatal) {
  uint8_t* data = buffer_manager.alloc(10);
  buffer_manager.free(data);
  EXPECT_DEATH(buffer_manager.ref_count(data), "assertion <r!=255> failed: REF_COUNT");
}

struct Thing {
  char bytes[40];
};

// Unlike the buffer pools, a class hands out its last freed block first. The block keeps its
// number, so c gets number 2 and the total stays at 3 blocks.
TEST(MemoryClasses, FreedBlockIsHandedOutFirstWithItsNumber) {
  memman_class* things = memory_manager.add_class("thing", sizeof(Thing), nullptr);
  void* a = things->alloc(sizeof(Thing));
  void* b = things->alloc(sizeof(Thing));
  EXPECT_EQ(things->index_of(a), 0);
  EXPECT_EQ(things->index_of(b), 1);
  things->free(a);
  void* again = things->alloc(sizeof(Thing));
  EXPECT_EQ(again, a);
  EXPECT_EQ(things->index_of(again), 0);
  void* c = things->alloc(sizeof(Thing));
  EXPECT_EQ(things->index_of(c), 2);
  EXPECT_EQ(things->blocks_total(), 3);
  // find_object counts objects in use from the oldest allocation, not by block number: b comes
  // first although its number is 1, because block 0 was allocated again after it.
  EXPECT_EQ(memory_manager.find_object("thing", 0), b);
  EXPECT_EQ(memory_manager.find_object("thing", 2), c);
  EXPECT_EQ(memory_manager.find_object("thing", 3), nullptr);
  EXPECT_EQ(memory_manager.find_object("nothing", 0), nullptr);
  // Names are matched as keywords: lower case in the keyword also matches upper case.
  memman_class* perf = memory_manager.add_class("PERF", 8, nullptr);
  void* counter = perf->alloc(8);
  EXPECT_EQ(memory_manager.find_object("perf", 0), counter);
  EXPECT_EQ(memory_manager.find_object("PERf", 0), counter);
  perf->free(counter);
  for (void* object : {b, again, c}) things->free(object);
}

// The size goes 100, 300, then stays 300 when 200 is asked for. All three callers share one class,
// so its blocks must fit the largest object.
TEST(MemoryClasses, RegisteringANameTwiceKeepsOneClassWithTheLargerSize) {
  memman_class* first = memory_manager.add_class("telnet", 100, nullptr);
  memman_class* second = memory_manager.add_class("telnet", 300, nullptr);
  memman_class* third = memory_manager.add_class("telnet", 200, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, third);
  EXPECT_EQ(first->object_size(), 300);
  // A capital letter makes this a different name, so a separate class results.
  EXPECT_EQ(memory_manager.add_class("Telnet", 10, nullptr) == first, false);
}

// 16 bytes is the limit itself and is accepted; 17 is refused. The second free is caught by the
// block's allocated mark, and the message carries the class name.
TEST(MemoryClassesDeathTest, OversizedObjectAndDoubleFreeAreFatal) {
  memman_class* small = memory_manager.add_class("small", 16, nullptr);
  EXPECT_DEATH(small->alloc(17), "assertion <size<=this->size> failed: mem size");
  void* object = small->alloc(16);
  small->free(object);
  EXPECT_DEATH(small->free(object), "assertion <e->allocated!=0> failed: small");
}

}  // namespace
