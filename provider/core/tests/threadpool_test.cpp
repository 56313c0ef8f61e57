// The worker pool: per-key order, parallel keys, the worker bound, stopping, ownership.
#include "threadpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "connection.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/sync.h"
#include "tracelog.h"

namespace {

constexpr auto kBound = std::chrono::seconds(10);  // every wait in these tests
constexpr DWORD kBoundMs = 10000;

// A gate items can wait at; opening it lets every waiter through.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(m_mtx);
    m_open = true;
    m_cv.notify_all();
  }
  bool Pass() {
    std::unique_lock lock(m_mtx);
    return m_cv.wait_for(lock, kBound, [&] { return m_open; });
  }

 private:
  std::mutex m_mtx;
  std::condition_variable m_cv;
  bool m_open = false;
};

// What the items did: start and end marks, per-key concurrency, peak concurrency.
class Journal {
 public:
  void Start(DWORD key, const std::string& name) {
    std::lock_guard lock(m_mtx);
    m_started.push_back(name);
    if (++m_runningPerKey[key] > 1) m_keyOverlap = true;
    m_peak = std::max(m_peak, ++m_running);
    m_cv.notify_all();
  }
  void End(DWORD key, const std::string& name) {
    std::lock_guard lock(m_mtx);
    --m_runningPerKey[key];
    --m_running;
    m_ended.push_back(name);
    m_order[key].push_back(name);
    m_cv.notify_all();
  }
  bool WaitStarted(size_t count) {
    std::unique_lock lock(m_mtx);
    return m_cv.wait_for(lock, kBound, [&] { return m_started.size() >= count; });
  }
  bool WaitEnded(size_t count) {
    std::unique_lock lock(m_mtx);
    return m_cv.wait_for(lock, kBound, [&] { return m_ended.size() >= count; });
  }
  bool HasStarted(const std::string& name) {
    std::lock_guard lock(m_mtx);
    return std::find(m_started.begin(), m_started.end(), name) != m_started.end();
  }
  std::vector<std::string> Started() {
    std::lock_guard lock(m_mtx);
    return m_started;
  }
  std::vector<std::string> Ended() {
    std::lock_guard lock(m_mtx);
    return m_ended;
  }
  std::vector<std::string> OrderOf(DWORD key) {
    std::lock_guard lock(m_mtx);
    return m_order[key];
  }
  bool KeyOverlapSeen() {
    std::lock_guard lock(m_mtx);
    return m_keyOverlap;
  }
  int Peak() {
    std::lock_guard lock(m_mtx);
    return m_peak;
  }

 private:
  std::mutex m_mtx;
  std::condition_variable m_cv;
  std::vector<std::string> m_started, m_ended;
  std::map<DWORD, int> m_runningPerKey;
  std::map<DWORD, std::vector<std::string>> m_order;
  bool m_keyOverlap = false;
  int m_running = 0, m_peak = 0;
};

// An item that journals itself, optionally waits at a gate, then runs an optional body.
class TestEvent : public CPBXEvent {
 public:
  TestEvent(Journal& journal, DWORD key, std::string name, Gate* gate = nullptr,
            std::function<void()> body = nullptr, std::atomic<int>* destroyed = nullptr)
      : CPBXEvent(CPBXEvent::RunRequest),
        m_journal(journal),
        m_key(key),
        m_name(std::move(name)),
        m_gate(gate),
        m_body(std::move(body)),
        m_destroyed(destroyed) {}
  ~TestEvent() override {
    if (m_destroyed) ++*m_destroyed;
  }
  void Run() const {
    m_journal.Start(m_key, m_name);
    if (m_gate) m_gate->Pass();
    m_journal.End(m_key, m_name);
    if (m_body) m_body();
  }

 private:
  Journal& m_journal;
  DWORD m_key;
  std::string m_name;
  Gate* m_gate;
  std::function<void()> m_body;
  std::atomic<int>* m_destroyed;
};

// A connection that runs the items handed to it.
class TestConnection : public CTSPIConnection {
 public:
  bool ReceiveData(LPCVOID lpData) override {
    static_cast<const TestEvent*>(lpData)->Run();
    return true;
  }
};

// A connection the test holds one reference on for its life.
struct ConnectionRef {
  ConnectionRef() : p(new TestConnection) {}
  ~ConnectionRef() { p->DecRef(); }
  TestConnection* p;
};

std::string Name(const char* prefix, int key, int index) {
  return std::string(prefix) + std::to_string(key) + "." + std::to_string(index);
}

// ---- order and parallelism ------------------------------------------------------------------

struct OrderCase {
  DWORD workers;
  int keys;
  int itemsPerKey;
};

class PoolOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PoolOrder, ItemsOfOneKeyRunOneAtATimeInQueueOrder) {
  const OrderCase c = GetParam();
  Journal journal;
  ConnectionRef conn;
  {
    CThreadPoolMgr pool(c.workers);
    // Interleaved keys, so that every key's items sit among other keys' items.
    for (int i = 0; i < c.itemsPerKey; ++i) {
      for (int k = 0; k < c.keys; ++k) ASSERT_TRUE(pool.Add(conn.p, k, new TestEvent(journal, k, Name("k", k, i))));
    }
    ASSERT_TRUE(journal.WaitEnded(size_t(c.keys) * c.itemsPerKey));
    EXPECT_LE(pool.GetWorkerCount(), c.workers);
  }
  EXPECT_FALSE(journal.KeyOverlapSeen());
  for (int k = 0; k < c.keys; ++k) {
    std::vector<std::string> expected;
    for (int i = 0; i < c.itemsPerKey; ++i) expected.push_back(Name("k", k, i));
    EXPECT_EQ(journal.OrderOf(k), expected) << "key " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PoolOrder,
                         ::testing::Values(OrderCase{1, 1, 20}, OrderCase{1, 4, 10}, OrderCase{4, 1, 30},
                                           OrderCase{4, 3, 15}, OrderCase{8, 8, 10}));

// A1 and A2 of key A, then B1 of key B, with two workers: B1 runs beside A1, A2 waits for A1.
TEST(Pool, OtherKeysOvertakeAnItemThatWaitsForItsBusyKey) {
  Journal journal;
  ConnectionRef conn;
  Gate gateA1, gateB1;
  CThreadPoolMgr pool(2);
  ASSERT_TRUE(pool.Add(conn.p, 0xA, new TestEvent(journal, 0xA, "A1", &gateA1)));
  ASSERT_TRUE(journal.WaitStarted(1));
  ASSERT_TRUE(pool.Add(conn.p, 0xA, new TestEvent(journal, 0xA, "A2")));
  ASSERT_TRUE(pool.Add(conn.p, 0xB, new TestEvent(journal, 0xB, "B1", &gateB1)));
  ASSERT_TRUE(journal.WaitStarted(2));
  EXPECT_EQ(journal.Started(), (std::vector<std::string>{"A1", "B1"}));
  EXPECT_EQ(pool.GetRunningCount(), 2);
  gateB1.Open();
  ASSERT_TRUE(journal.WaitEnded(1));
  // A free worker and a queued A2: still A2 must wait for A1.
  EXPECT_FALSE(journal.HasStarted("A2"));
  EXPECT_EQ(pool.GetQueueLength(), 1u);
  gateA1.Open();
  ASSERT_TRUE(journal.WaitEnded(3));
  EXPECT_EQ(journal.Ended(), (std::vector<std::string>{"B1", "A1", "A2"}));
}

// ---- traces ---------------------------------------------------------------------------------

// Trace lines reach the debugger output, all levels on.
class PoolTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceLogger::ResetForTests();
    ActivateTraceLogger();
    SetTraceLevel(0xFFFFFFFF);
    platform::ClearDebugOutput();
  }
  void TearDown() override {
    platform::ResetTickCountForTests();
    TraceLogger::ResetForTests();
  }
  static size_t LinesWith(std::u16string_view text) {
    size_t count = 0;
    for (const std::u16string& entry : platform::DebugOutputEntries())
      count += entry.find(text) != std::u16string::npos;
    return count;
  }
};

TEST_F(PoolTrace, AnItemThatThrowsIsTracedAndReleasesItsKey) {
  Journal journal;
  ConnectionRef conn;
  {
    CThreadPoolMgr pool(2);
    ASSERT_TRUE(pool.Add(conn.p, 7, new TestEvent(journal, 7, "throws", nullptr, [] {
      throw std::runtime_error("item failed");
    })));
    ASSERT_TRUE(pool.Add(conn.p, 7, new TestEvent(journal, 7, "next")));
    ASSERT_TRUE(journal.WaitEnded(2));
  }
  EXPECT_EQ(journal.OrderOf(7), (std::vector<std::string>{"throws", "next"}));
  EXPECT_EQ(LinesWith(u"CThreadPoolMgr::Runner exception occurred: item failed"), 1u);
}

// An item held behind its busy key is warned about once for each whole minute it has waited.
TEST_F(PoolTrace, AnItemWaitingAMinuteBehindItsKeyIsWarnedAboutOncePerMinute) {
  Journal journal;
  ConnectionRef conn;
  Gate gate;
  const DWORD start = 0x10000000;
  platform::SetTickCountForTests(start);
  CThreadPoolMgr pool(2);
  ASSERT_TRUE(pool.Add(conn.p, 0xA, new TestEvent(journal, 0xA, "A1", &gate)));
  ASSERT_TRUE(journal.WaitStarted(1));
  ASSERT_TRUE(pool.Add(conn.p, 0xA, new TestEvent(journal, 0xA, "A2")));
  const struct {
    DWORD waited;  // ms after A2 was queued
    const char* item;
    size_t warnings;  // lines about A2 so far
  } steps[] = {{59000, "B1", 0}, {60500, "B2", 1}, {61000, "B3", 1}, {120500, "B4", 2}};
  size_t done = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.item);
    // Another key's item makes a worker look at the queue.
    platform::SetTickCountForTests(start + step.waited);
    ASSERT_TRUE(pool.Add(conn.p, 0xB, new TestEvent(journal, 0xB, step.item)));
    ASSERT_TRUE(journal.WaitEnded(done++));
    EXPECT_EQ(LinesWith(u"queued against key 0xa for 0x"), step.warnings);
  }
  EXPECT_EQ(LinesWith(u"queued against key 0xa for 0x3c seconds!"), 1u);
  EXPECT_EQ(LinesWith(u"queued against key 0xa for 0x78 seconds!"), 1u);
  gate.Open();
  ASSERT_TRUE(journal.WaitEnded(done + 1));
}

// ---- workers --------------------------------------------------------------------------------

TEST(PoolWorkers, MaximumIsTwentyPerProcessorBoundedByMemory) {
  struct Case {
    DWORD processors;
    uint64_t memoryMB;
    DWORD expected;
  } cases[] = {{2, 4096, 40}, {1, 16, 16}, {8, 1u << 20, 160}, {4, 0, 1}, {0, 4096, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(CThreadPoolMgr::MaxWorkersFor(c.processors, c.memoryMB), c.expected)
        << c.processors << " processors, " << c.memoryMB << " MB";
  EXPECT_GE(CThreadPoolMgr::MachineMaxWorkers(), 1u);
  EXPECT_EQ(CThreadPoolMgr().GetMaxWorkers(), CThreadPoolMgr::MachineMaxWorkers());
}

TEST(PoolWorkers, FirstAddStartsExactlyOneWorker) {
  Journal journal;
  ConnectionRef conn;
  Gate gate;
  CThreadPoolMgr pool(8);
  EXPECT_EQ(pool.GetWorkerCount(), 0u);
  ASSERT_TRUE(pool.Add(conn.p, 1, new TestEvent(journal, 1, "one", &gate)));
  ASSERT_TRUE(journal.WaitStarted(1));
  EXPECT_EQ(pool.GetWorkerCount(), 1u);
  gate.Open();
}

// Ten blocked items of ten keys on a pool of three: three run, three workers, no more.
TEST(PoolWorkers, NeverMoreWorkersThanTheMaximum) {
  Journal journal;
  ConnectionRef conn;
  Gate gate;
  CThreadPoolMgr pool(3);
  for (int k = 0; k < 10; ++k) {
    ASSERT_TRUE(pool.Add(conn.p, k, new TestEvent(journal, k, Name("k", k, 0), &gate)));
    if (k < 3) {
      ASSERT_TRUE(journal.WaitStarted(k + 1));  // let the pool see its workers busy
    }
  }
  EXPECT_EQ(pool.GetWorkerCount(), 3u);
  EXPECT_EQ(pool.GetQueueLength(), 7u);
  gate.Open();
  ASSERT_TRUE(journal.WaitEnded(10));
  EXPECT_EQ(journal.Peak(), 3);
  EXPECT_EQ(pool.GetWorkerCount(), 3u);
}

// The worker hooks count threads across the cases of this program.
std::atomic<int> g_hookStarts{0}, g_hookEnds{0};
void HookStart() { ++g_hookStarts; }
void HookEnd() { ++g_hookEnds; }

// More workers than one wait can cover: all of them are waited for, and each ran its hooks.
TEST(PoolWorkers, SeventyWorkersAreAllWaitedForAtStop) {
  constexpr int kWorkers = 70;
  g_hookStarts = g_hookEnds = 0;
  Journal journal;
  ConnectionRef conn;
  Gate gate;
  CThreadPoolMgr pool(kWorkers, nullptr, {HookStart, HookEnd});
  for (int k = 0; k < kWorkers; ++k) {
    ASSERT_TRUE(pool.Add(conn.p, k, new TestEvent(journal, k, Name("k", k, 0), &gate)));
    ASSERT_TRUE(journal.WaitStarted(k + 1));
  }
  EXPECT_EQ(pool.GetWorkerCount(), DWORD(kWorkers));
  pool.Stop();
  gate.Open();
  EXPECT_EQ(pool.WaitForWorkers(kBoundMs), WAIT_OBJECT_0);
  EXPECT_EQ(g_hookStarts.load(), kWorkers);
  EXPECT_EQ(g_hookEnds.load(), kWorkers);
  EXPECT_EQ(pool.WaitForWorkers(0), WAIT_OBJECT_0);  // nothing left to wait for
}

// ---- refusing, stopping and ownership -------------------------------------------------------

TEST(PoolOwnership, RefusedItemsAreDeletedAndStartNothing) {
  struct Case {
    const char* what;
    bool nullConnection;
    bool stopFirst;
  } cases[] = {{"null connection", true, false}, {"stopped pool", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Journal journal;
    ConnectionRef conn;
    std::atomic<int> destroyed{0};
    CThreadPoolMgr pool(4);
    if (c.stopFirst) pool.Stop();
    EXPECT_FALSE(pool.Add(c.nullConnection ? nullptr : conn.p, 1,
                          new TestEvent(journal, 1, "refused", nullptr, nullptr, &destroyed)));
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_EQ(pool.GetWorkerCount(), 0u);
    EXPECT_EQ(pool.GetQueueLength(), 0u);
    EXPECT_EQ(conn.p->GetRefCount(), 1);
  }
}

TEST(PoolOwnership, ItemsQueuedAtDestructionAreDeletedUnrun) {
  Journal journal;
  ConnectionRef conn;
  Gate gate;
  std::atomic<int> destroyed{0};
  {
    CThreadPoolMgr pool(1);
    ASSERT_TRUE(pool.Add(conn.p, 1, new TestEvent(journal, 1, "running", &gate, nullptr, &destroyed)));
    ASSERT_TRUE(journal.WaitStarted(1));
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(pool.Add(conn.p, 1, new TestEvent(journal, 1, Name("q", 1, i), nullptr, nullptr, &destroyed)));
    }
    pool.Stop();
    gate.Open();
  }
  EXPECT_EQ(journal.Started(), (std::vector<std::string>{"running"}));
  EXPECT_EQ(destroyed.load(), 4);
  EXPECT_EQ(conn.p->GetRefCount(), 1);  // every queued item's reference was given back
}

TEST(PoolOwnership, TheConnectionLivesUntilItsItemRan) {
  Journal journal;
  Gate gate;
  CThreadPoolMgr pool(2);
  auto* conn = new TestConnection;
  ASSERT_TRUE(pool.Add(conn, 1, new TestEvent(journal, 1, "first", &gate)));
  ASSERT_TRUE(pool.Add(conn, 1, new TestEvent(journal, 1, "second")));
  ASSERT_TRUE(journal.WaitStarted(1));
  conn->DecRef();  // the producer's reference; the pool's keep it alive
  gate.Open();
  ASSERT_TRUE(journal.WaitEnded(2));
}

// Several pools: stopping one ends its workers in bounded time and leaves the others running.
TEST(PoolStop, EachPoolStopsWithoutTheOthers) {
  Journal journal;
  ConnectionRef conn;
  Gate gate;
  auto first = std::make_unique<CThreadPoolMgr>(4);
  auto second = std::make_unique<CThreadPoolMgr>(4);
  CThreadPoolMgr third(4);
  for (CThreadPoolMgr* pool : {first.get(), second.get(), &third}) {
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(pool->Add(conn.p, k, new TestEvent(journal, k, "warm-up")));
  }
  ASSERT_TRUE(journal.WaitEnded(9));

  first->Stop();
  EXPECT_EQ(first->WaitForWorkers(kBoundMs), WAIT_OBJECT_0);
  second.reset();  // the destructor stops and waits as well
  EXPECT_EQ(first->WaitForWorkers(kBoundMs), WAIT_OBJECT_0);
  first.reset();

  ASSERT_TRUE(third.Add(conn.p, 1, new TestEvent(journal, 1, "after")));
  ASSERT_TRUE(journal.WaitEnded(10));
  EXPECT_EQ(journal.Ended().back(), "after");
}

// The provider's shutdown event ends the workers of every pool that watches it.
TEST(PoolStop, TheProviderShutdownEndsEveryWatchingPool) {
  Journal journal;
  ConnectionRef conn;
  HANDLE shutdown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  {
    CThreadPoolMgr first(4, shutdown), second(4, shutdown);
    for (CThreadPoolMgr* pool : {&first, &second}) {
      for (int k = 0; k < 2; ++k) ASSERT_TRUE(pool->Add(conn.p, k, new TestEvent(journal, k, "item")));
    }
    ASSERT_TRUE(journal.WaitEnded(4));
    SetEvent(shutdown);
    EXPECT_EQ(first.WaitForWorkers(kBoundMs), WAIT_OBJECT_0);
    EXPECT_EQ(second.WaitForWorkers(kBoundMs), WAIT_OBJECT_0);
  }
  CloseHandle(shutdown);
}

// A worker still busy when the pool goes ends its item afterwards without touching the pool.
TEST(PoolStop, APoolGoneBeforeItsLastItemEndsLeavesTheWorkerSafe) {
  Journal journal;
  ConnectionRef conn;
  Gate gate;
  auto pool = std::make_unique<CThreadPoolMgr>(1);
  ASSERT_TRUE(pool->Add(conn.p, 1, new TestEvent(journal, 1, "long", &gate)));
  ASSERT_TRUE(journal.WaitStarted(1));
  pool->Stop();
  EXPECT_EQ(pool->WaitForWorkers(10), static_cast<DWORD>(WAIT_TIMEOUT));
  pool.reset();
  gate.Open();
  ASSERT_TRUE(journal.WaitEnded(1));
  // The worker gives its reference back after the item; wait (bounded) for that.
  for (int i = 0; i < 1000 && conn.p->GetRefCount() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(conn.p->GetRefCount(), 1);
}

// What the pool's owner hands over for a busy worker lives until that worker has ended, and no
// longer: the item may still use it after the pool is gone.
TEST(PoolStop, AnObjectKeptForABusyWorkerOutlivesThePoolConcurrent) {
  Journal journal;
  ConnectionRef conn;
  Gate gate;
  auto kept = std::make_shared<std::string>("pbx");
  const std::weak_ptr<std::string> watch = kept;
  std::atomic<size_t> seen{0};
  auto pool = std::make_unique<CThreadPoolMgr>(1);
  auto use = [&seen, p = kept.get()] { seen = p->size(); };
  ASSERT_TRUE(pool->Add(conn.p, 1, new TestEvent(journal, 1, "long", &gate, use)));
  ASSERT_TRUE(journal.WaitStarted(1));
  pool->KeepWhileWorkersRun(std::move(kept));
  pool->Stop();
  EXPECT_EQ(pool->WaitForWorkers(10), static_cast<DWORD>(WAIT_TIMEOUT));
  pool.reset();
  EXPECT_FALSE(watch.expired());
  gate.Open();
  for (int i = 0; i < 1000 && !watch.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(seen.load(), 3u);
}

// ---- stress ---------------------------------------------------------------------------------

// Producers on several threads and items that queue their successors from the workers: per key,
// everything runs in the order it was queued, one at a time.
TEST(PoolStress, ConcurrentProducersAndSelfQueuingItemsKeepPerKeyOrder) {
  constexpr int kProducers = 4, kKeysPerProducer = 3, kItems = 25, kChained = 5;
  Journal journal;
  ConnectionRef conn;
  CThreadPoolMgr pool(6);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kItems; ++i)
        for (int j = 0; j < kKeysPerProducer; ++j) {
          const DWORD key = p * kKeysPerProducer + j;
          pool.Add(conn.p, key, new TestEvent(journal, key, Name("p", key, i)));
        }
    });
  // A chain on its own key: each item queues the next from its worker.
  const DWORD chainKey = 1000;
  std::function<void(int)> queueChain = [&](int i) {
    pool.Add(conn.p, chainKey, new TestEvent(journal, chainKey, Name("c", chainKey, i), nullptr, [&, i] {
      if (i + 1 < kChained) queueChain(i + 1);
    }));
  };
  queueChain(0);
  for (std::thread& t : producers) t.join();
  ASSERT_TRUE(journal.WaitEnded(size_t(kProducers) * kKeysPerProducer * kItems + kChained));
  EXPECT_FALSE(journal.KeyOverlapSeen());
  for (DWORD key = 0; key < kProducers * kKeysPerProducer; ++key) {
    std::vector<std::string> expected;
    for (int i = 0; i < kItems; ++i) expected.push_back(Name("p", key, i));
    EXPECT_EQ(journal.OrderOf(key), expected) << "key " << key;
  }
  EXPECT_EQ(journal.OrderOf(chainKey).size(), size_t(kChained));
}

}  // namespace
