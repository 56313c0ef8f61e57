// BlockRecycler: a freed block serves the next object, the store never holds more than its cap,
// and concurrent takers never share a block.
#include "block_recycler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

namespace {

TEST(BlockRecycler, AGivenBlockServesTheNextTake) {
  BlockRecycler blocks(64, 4);
  void* pFirst = blocks.Take();
  void* pSecond = blocks.Take();
  ASSERT_NE(pFirst, pSecond);
  // Whole blocks: the memory is writable to its last byte.
  std::memset(pFirst, 0xA5, blocks.BlockSize());
  blocks.Give(pFirst);
  EXPECT_EQ(blocks.KeptCount(), 1u);
  EXPECT_EQ(blocks.Take(), pFirst);
  EXPECT_EQ(blocks.KeptCount(), 0u);
  blocks.Give(pFirst);
  blocks.Give(pSecond);
  blocks.Give(nullptr);  // like delete of null: nothing kept
  EXPECT_EQ(blocks.KeptCount(), 2u);
}

TEST(BlockRecycler, KeepsNoMoreThanItsCap) {
  struct Case {
    size_t nCap;
    size_t nGiven;
    size_t nKept;
  };
  const Case cases[] = {{0, 3, 0}, {2, 1, 1}, {2, 2, 2}, {2, 5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "cap " << c.nCap << ", given " << c.nGiven);
    BlockRecycler blocks(32, c.nCap);
    std::vector<void*> taken;
    for (size_t i = 0; i < c.nGiven; ++i) taken.push_back(blocks.Take());
    // The blocks above the cap go back to the heap (the sanitizers' leak check sees them).
    for (void* pBlock : taken) blocks.Give(pBlock);
    EXPECT_EQ(blocks.KeptCount(), c.nKept);
  }
}

TEST(BlockRecycler, CloseGivesTheKeptBlocksBackAndKeepsNoneAfter) {
  BlockRecycler blocks(48, 4);
  void* pKept = blocks.Take();
  void* pLate = blocks.Take();
  blocks.Give(pKept);
  ASSERT_EQ(blocks.KeptCount(), 1u);
  // The kept block is freed here, the late one by Give: the sanitizers' leak check sees either
  // one if it is not.
  blocks.Close();
  EXPECT_EQ(blocks.KeptCount(), 0u);
  blocks.Give(pLate);
  EXPECT_EQ(blocks.KeptCount(), 0u);
  // Still usable for new objects, straight from the heap.
  void* pNew = blocks.Take();
  ASSERT_NE(pNew, nullptr);
  blocks.Give(pNew);
  EXPECT_EQ(blocks.KeptCount(), 0u);
}

TEST(BlockRecycler, ConcurrentTakersNeverShareABlock) {
  BlockRecycler blocks(sizeof(uint64_t) * 4, 8);
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::atomic<int> nShared{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const uint64_t qwMark = 0x1000 + static_cast<uint64_t>(t);
      for (int i = 0; i < kRounds; ++i) {
        auto* pBlock = static_cast<uint64_t*>(blocks.Take());
        for (int w = 0; w < 4; ++w) pBlock[w] = qwMark;
        std::this_thread::yield();
        for (int w = 0; w < 4; ++w)
          if (pBlock[w] != qwMark) nShared.fetch_add(1);
        blocks.Give(pBlock);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(nShared.load(), 0);
  EXPECT_LE(blocks.KeptCount(), 8u);
}

}  // namespace
