// The decoder's array memory: blocks kept by size for the link's next answer, bounded, and safe
// to let go of on any thread after the link is gone.
#include "array_pool.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "pbx_proxy.h"
#include "pbx_soap_types.h"
#include "scripted_http.h"

namespace {

using pbxsoap::ArrayPool;
using pbxsoap::Info;
using pbxsoap::No;
using pbxsoap::SharedArray;

// Under the address sanitizer every block goes back to the heap, so that misuse is seen.
constexpr bool kKeeps = ArrayPool::kMaxBytesKept > 0;

TEST(ArrayPool, AnArrayLetGoLeavesItsBlockForTheNextOfItsSize) {
  if (!kKeeps) GTEST_SKIP() << "the pool keeps nothing under the address sanitizer";
  auto pool = std::make_shared<ArrayPool>();
  // Kept only to compare addresses; it is not read through once the array is gone.
  const No* first = nullptr;
  {
    SharedArray<No> numbers(3, pool);
    first = numbers.begin();
  }
  // Strictly greater, because the block holds more than the three items.
  EXPECT_GT(pool->BytesKept(), 3 * sizeof(No));
  SharedArray<No> again(3, pool);
  EXPECT_EQ(again.begin(), first);
  // Handing a block out again takes its bytes off the pool's count.
  EXPECT_EQ(pool->BytesKept(), 0u);
  // Reused memory must not show through: the items have to be as empty as in a new block.
  for (const No& number : again.Items()) EXPECT_FALSE(number.cn.has_value()) << "items start empty";
}

TEST(ArrayPool, KeepsOnlySmallBlocksAndOnlyUpToItsBound) {
  // The array below has one item more than fits into kLargestKept bytes, so its block is over the
  // limit whatever the size of Info.
  auto pool = std::make_shared<ArrayPool>();
  { SharedArray<Info> large(ArrayPool::kLargestKept / sizeof(Info) + 1, pool); }
  EXPECT_EQ(pool->BytesKept(), 0u) << "a large array's block goes back to the heap";

  // All blocks are taken before any is given back, otherwise the pool could hand out the same one
  // repeatedly. Together they exceed kMaxBytesKept by more than one block; with a bound of 0 the
  // loop takes two.
  std::vector<void*> blocks;
  for (size_t kept = 0; kept <= ArrayPool::kMaxBytesKept + ArrayPool::kLargestKept; kept += ArrayPool::kLargestKept)
    blocks.push_back(pool->Take(ArrayPool::kLargestKept));
  for (void* block : blocks) pool->Give(block, ArrayPool::kLargestKept);
  EXPECT_LE(pool->BytesKept(), ArrayPool::kMaxBytesKept);
  // Without this check a pool that keeps nothing would pass the upper bound as well.
  if (kKeeps) EXPECT_GT(pool->BytesKept(), 0u);
  pool->Release();
  EXPECT_EQ(pool->BytesKept(), 0u);
}

TEST(ArrayPool, AnArrayMayOutliveItsLinkAndBeLetGoOnAnotherThread) {
  SharedArray<No> numbers;
  {
    auto pool = std::make_shared<ArrayPool>();
    // The local pool pointer ends with this scope, so from then on the array itself has to keep
    // the pool usable.
    numbers = SharedArray<No>(4, pool);
    numbers.Filling()[3].cn = u"4711";
  }
  // Moving the array in makes the thread its only holder, and `mutable` allows the lambda to
  // reassign it.
  std::thread([held = std::move(numbers)]() mutable {
    EXPECT_EQ(held[3].cn, u"4711");
    held = SharedArray<No>();  // the last holder: the block goes back to the pool it names
  }).join();
}

// Calls with arrays of their own, as a poll answer brings them.
std::string CallsWithOwnArrays(int count) {
  std::string calls;
  // The index goes into each text, so call 49 carries u49, 4949 and {C49}, and a mix-up between
  // calls would show.
  for (int i = 0; i < count; ++i)
    calls += "<item><user>5</user><call>" + std::to_string(i) +
             "</call><active>1</active><state>389</state><No><item><type>this</type><cn>u" + std::to_string(i) +
             "</cn></item><item><type>peer</type><e164>49" + std::to_string(i) +
             "</e164></item></No><info><item><type>conf</type><vals>{C" + std::to_string(i) + "}</vals></item></info></item>";
  return pbxtest::Envelope(pbxtest::ResponseElement("Poll", "<return><call>" + calls + "</call></return>"));
}

// Identifies each array by the address of its first item; a set leaves out the order in which
// blocks are handed out.
std::set<const void*> ArraysOf(const pbxsoap::AnyInfo& any) {
  std::set<const void*> blocks;
  for (const pbxsoap::CallInfo& call : any.call) {
    blocks.insert(call.no.begin());
    blocks.insert(call.info.begin());
  }
  return blocks;
}

TEST(ArrayPool, ALinkDecodesItsNextAnswerIntoTheBlocksOfTheLast) {
  if (!kKeeps) GTEST_SKIP() << "the pool keeps nothing under the address sanitizer";
  pbxtest::HttpScript script;
  // Fifty calls with a No and an info array each make 100 arrays per answer.
  const std::string body = CallsWithOwnArrays(50);
  script.Answer([exchange = pbxtest::Answer(200, body)](const pbxtest::SeenRequest&) { return exchange; });
  pbxsoap::PBXProxy proxy(script.NewClient());

  pbxsoap::AnyInfo first;
  ASSERT_EQ(proxy.Poll(1, &first), pbxsoap::kSoapOk);
  ASSERT_EQ(first.call.size(), 50u);
  const std::set<const void*> firstBlocks = ArraysOf(first);
  // Lets go of every array before the second poll; blocks still held could not be used again.
  first = {};

  pbxsoap::AnyInfo second;
  ASSERT_EQ(proxy.Poll(1, &second), pbxsoap::kSoapOk);
  ASSERT_EQ(second.call.size(), 50u);
  // The last call's values show that the reused blocks hold properly decoded items.
  EXPECT_EQ(second.call[49].no[0].cn, u"u49");
  EXPECT_EQ(second.call[49].no[1].e164, u"4949");
  EXPECT_EQ(second.call[49].info[0].vals, u"{C49}");
  // Equal sets mean that every block was used again and no new one was added.
  EXPECT_EQ(ArraysOf(second), firstBlocks);
}

}  // namespace
