// The scheduler: immediate and queued delivery, timers, moves, budgets, the busy watchdog.
// Every case runs in a process of its own (the kernel cannot be reset).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "event.h"
#include "idebug.h"
#include "kernel.h"
#include "kernel_level.h"
#include "kernel_trace.h"
#include "memman.h"
#include "module.h"
#include "recording_serial.h"
#include "stack_test_host.h"
#include "test_event.h"
#include "timer.h"
#include "trace_format.h"

namespace {

using sdk_testing::RecordingSerial;
using sdk_testing::StackTestHost;
using sdk_testing::test_event;
using sdk_testing::test_event_fields;

// Drives the scheduler by hand and compares the order, tick and content of deliveries with what is
// expected. A case puts recording serials on the host's levels and kicks one from outside; that
// serial's handler then sends, starts timers or moves serials while its level is running, which is
// what brings the queues into play. Time advances through host.tick and host.spend_ms, so ticks
// and charged milliseconds can be compared exactly. Cases that deliver events need host.init, as
// events sent earlier wait for it.
constexpr int kIdle = -1;  // a sender while no level runs (a thread from outside the kernel)

// A bare module that answers null for its serial. Cases use it as an owner, to read the account
// its serials' time is charged to or to see the owner a move sets.
struct module_with_serial : module {
  using module::module;
  serial* get_serial() override { return nullptr; }
};

class KernelScenario : public ::testing::Test {
 protected:
  StackTestHost& host = StackTestHost::instance();
  kernel_level* level(int index) { return host.level(index); }
  // An event from a thread outside the kernel (while no level runs): delivered at once.
  void Kick(serial* to) {
    // The level given here does not delay the event, since no level is running. When send_event
    // returns, the queues filled by the receiver's handler have been run as well, so cases can
    // check results after Kick without a tick.
    RecordingSerial outside(level(4), "OUT");
    test_event kick(0);
    outside.send_event(to, &kick);
  }
};

struct SendCase {
  int sender_level;
  int receiver_level;
  // What the log holds afterwards: "R" the receiver's delivery, "S2" a second event sent
  // right after to a peer on the sender's level, "end" the sender's handler returning.
  std::vector<std::string> order;
};

// Sender S sends to R, then to S2 on its own level. Delivered at once: R before S returns;
// queued on S's level: after S's handler; queued below: after S's level has run.
TEST_F(KernelScenario, ImmediateOrQueuedByLevelsTable) {
  // A lower index goes first. From level 2, an event to level 1 interrupts the sender's handler;
  // one to level 2 waits behind it in sending order; one to level 3 also lets S2 on level 2 go
  // ahead.
  const SendCase cases[] = {
      {kIdle, 0, {"R", "end"}},
      {kIdle, 4, {"R", "end"}},
      {2, 1, {"R", "end", "S2"}},
      {2, 2, {"end", "R", "S2"}},
      {2, 3, {"end", "S2", "R"}},
      {0, 0, {"end", "R", "S2"}},
      {4, 0, {"R", "end", "S2"}},
      {1, 4, {"end", "S2", "R"}},
  };
  host.init();
  for (const SendCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "sender " << c.sender_level << " receiver "
                                      << c.receiver_level);
    std::vector<std::string> log;
    RecordingSerial receiver(level(c.receiver_level), "R");
    receiver.on_event = [&](serial*, event*) { log.push_back("R"); };
    if (c.sender_level == kIdle) {
      RecordingSerial outside(level(4), "OUT");
      test_event e(1);
      outside.send_event(&receiver, &e);
      log.push_back("end");
    } else {
      RecordingSerial peer(level(c.sender_level), "S2");
      peer.on_event = [&](serial*, event*) { log.push_back("S2"); };
      RecordingSerial sender(level(c.sender_level), "S");
      sender.on_event = [&](serial*, event*) {
        test_event e(2);
        sender.send_event(&receiver, &e);
        // The same record goes to both receivers, which works because a queued event is a copy.
        sender.send_event(&peer, &e);
        log.push_back("end");
      };
      Kick(&sender);
    }
    EXPECT_EQ(log, c.order);
    ASSERT_EQ(receiver.deliveries().size(), 1u);
    EXPECT_FALSE(receiver.deliveries()[0].payload.empty());
  }
}

TEST_F(KernelScenario, EventsSentBeforeInitWaitForIt) {
  RecordingSerial a(level(0), "A");
  RecordingSerial b(level(3), "B");
  test_event e(7);
  a.send_event(&b, &e);
  b.send_event(&a, &e);
  EXPECT_TRUE(a.deliveries().empty());
  EXPECT_TRUE(b.deliveries().empty());
  EXPECT_TRUE(kernel().starting());
  host.clear_captures();
  host.init();
  EXPECT_FALSE(kernel().starting());
  EXPECT_EQ(host.trace_lines().at(0), "interrupt_disable_count = 1");
  // A comes first although the event to B was sent first: level 0 is run before level 3.
  EXPECT_EQ(sdk_testing::journal_lines(), (std::vector<std::string>{"A:2101", "B:2101"}));
}

// The sender may change and reuse its record at once: each queued event is a copy.
TEST_F(KernelScenario, QueuedCopiesKeepTheirOrderAndPayload) {
  host.init();
  RecordingSerial peer(level(2), "P");
  RecordingSerial sender(level(2), "S");
  sender.on_event = [&](serial*, event*) {
    test_event e(10);
    sender.send_event(&peer, &e);
    e.value = 11;
    sender.send_event(&peer, &e);
  };
  Kick(&sender);
  ASSERT_EQ(peer.deliveries().size(), 2u);
  for (int i = 0; i < 2; ++i) {
    test_event_fields fields;
    // The payload is kept as plain bytes, so it is copied into the struct rather than cast, which
    // avoids any question of alignment.
    std::memcpy(&fields, peer.deliveries()[i].payload.data(), sizeof fields);
    EXPECT_EQ(fields.value, 10u + i);
    EXPECT_EQ(peer.deliveries()[i].from, &sender);
  }
}

TEST_F(KernelScenario, QueuedEventCarriesItsPacketToTheReceiver) {
  host.init();
  RecordingSerial peer(level(1), "P");
  RecordingSerial sender(level(1), "S");
  sender.on_event = [&](serial*, event*) {
    test_event e(1, new packet("abc", 3));
    sender.send_event(&peer, &e);
  };
  // The receiver has to dispose of the packet it was handed. The recorder took its own copy of the
  // bytes before, so they can still be compared afterwards.
  peer.on_event = [&](serial*, event* e) { e->discard(); };
  Kick(&sender);
  ASSERT_EQ(peer.deliveries().size(), 1u);
  EXPECT_EQ(peer.deliveries()[0].packet_bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST_F(KernelScenario, SendUserWithoutUserDiscardsTheEvent) {
  host.init();
  memman_class* packets = memory_manager.find_class("packet");
  const int32_t free_before = packets->blocks_free();
  RecordingSerial lonely(level(2), "L");
  test_event e(1, new packet("x", 1));
  lonely.send_user(&e);
  EXPECT_EQ(e.data, nullptr);
  // The count was read before the packet was made. One more free block than then means that the
  // pool grew by a block for this packet and got it back when the event was discarded.
  EXPECT_EQ(packets->blocks_free(), free_before + 1);

  RecordingSerial user(level(3), "U");
  EXPECT_TRUE(lonely.set_user(&user, 9));
  // A serial that has a user refuses another, and the id 9 from the first call stays.
  EXPECT_FALSE(lonely.set_user(&lonely, 10));
  EXPECT_EQ(lonely.user_id, 9u);
  test_event second(2);
  lonely.send_user(&second);
  ASSERT_EQ(user.deliveries().size(), 1u);
  EXPECT_EQ(user.deliveries()[0].from, &lonely);
}

TEST_F(KernelScenario, RunningNameIsIdleBetweenTicksAndTheSerialInItsHandler) {
  host.init();
  EXPECT_STREQ(kernel().running_name(), "IDLE");
  RecordingSerial s(level(1), "WORKER");
  std::string inside;
  s.on_timeout = [&](uintptr_t) { inside = kernel().running_name(); };
  timer t(&s, 1);
  t.start(1);
  host.tick();
  EXPECT_EQ(inside, "WORKER");
  EXPECT_STREQ(kernel().running_name(), "IDLE");
}

TEST_F(KernelScenario, ZeroTickTimerFiresAtTheNextTick) {
  host.init();
  RecordingSerial s(level(2), "S");
  timer t(&s, 5);
  // A count of 0 does not call the handler from within start; the timeout comes with tick 1.
  t.start(0);
  EXPECT_TRUE(s.deliveries().empty());
  host.tick();
  ASSERT_EQ(s.codes(), std::vector<uint32_t>{5});
  EXPECT_EQ(s.deliveries()[0].tick, 1u);
  EXPECT_FALSE(t.running);
}

TEST_F(KernelScenario, TimersStartedTogetherForTheSameCountExpireInReverse) {
  host.init();
  RecordingSerial s(level(1), "S");
  timer first(&s, 1);
  timer second(&s, 2);
  timer later(&s, 3);
  RecordingSerial starter(level(1), "ST");
  starter.on_event = [&](serial*, event*) {
    // Started in one handler, so both calls see the same tick. Both are due at tick 3, where the
    // one started last is delivered first; the third, due at tick 4, is not affected.
    first.start(3);
    second.start(3);
    later.start(4);
  };
  Kick(&starter);
  host.tick(2);
  EXPECT_TRUE(s.deliveries().empty());
  host.tick();
  // For a timeout, codes() lists the context value given to the timer.
  EXPECT_EQ(s.codes(), (std::vector<uint32_t>{2, 1}));
  host.tick();
  EXPECT_EQ(s.codes(), (std::vector<uint32_t>{2, 1, 3}));
}

TEST_F(KernelScenario, RestartMovesATimerAndStopCountsFromTheLastStart) {
  host.init();
  RecordingSerial s(level(3), "S");
  timer t(&s, 1);
  t.start(5);
  host.tick(3);
  t.start(5);  // running: moved, now due at tick 8
  // Tick 7 is past the first due time, 5, so silence here shows that the old entry is gone.
  host.tick(4);
  EXPECT_TRUE(s.deliveries().empty());
  host.tick();
  ASSERT_EQ(s.deliveries().size(), 1u);
  EXPECT_EQ(s.deliveries()[0].tick, 8u);
  host.tick(2);
  // Expired two ticks ago, started seven ticks ago: stop still answers the ticks since start.
  EXPECT_EQ(t.stop(), 7u);
  // A second stop changes nothing: the start mark is kept and no tick has passed.
  EXPECT_EQ(t.stop(), 7u);
}

TEST_F(KernelScenario, StoppedTimerLeavesTheOthersDue) {
  host.init();
  RecordingSerial s(level(0), "S");
  timer a(&s, 1);
  timer b(&s, 2);
  timer c(&s, 3);
  a.start(2);
  b.start(4);
  c.start(6);
  host.tick();
  // Due at tick 4, b lies between a and c, so it leaves from the middle of the order. The others
  // must still expire at 2 and 6, neither early nor late.
  EXPECT_EQ(b.stop(), 1u);
  host.tick(5);
  EXPECT_EQ(s.codes(), (std::vector<uint32_t>{1, 3}));
  EXPECT_EQ(s.deliveries()[0].tick, 2u);
  EXPECT_EQ(s.deliveries()[1].tick, 6u);
}

TEST_F(KernelScenario, MovedTimerFiresWhenItWouldHave) {
  host.init();
  RecordingSerial media(level(3), "MEDIA");
  timer t(&media, 42);
  t.start(100);
  host.tick(30);
  // No level is running, so the restart event reaches the serial within this call. It stands for
  // the 70 ticks left of 100; the timeout must therefore come at tick 100 and not at 130.
  level(1)->move_serial(&media, nullptr);
  EXPECT_EQ(media.level, level(1));
  ASSERT_EQ(media.deliveries().size(), 1u);
  EXPECT_EQ(media.deliveries()[0].code, SERIAL_RESTART_TIMER_CODE);
  // Up to tick 99 the restart event remains the only delivery.
  host.tick(69);
  EXPECT_EQ(media.deliveries().size(), 1u);
  host.tick();
  ASSERT_EQ(media.deliveries().size(), 2u);
  EXPECT_TRUE(media.deliveries()[1].timeout);
  EXPECT_EQ(media.deliveries()[1].tick, 100u);
}

// Moved from inside a handler of a higher level: the serial's queued events and two timers
// travel to the new level; each restart carries the ticks that timer had left.
TEST_F(KernelScenario, MoveTakesQueuedEventsAlongAndQueuesARestartPerTimer) {
  host.init();
  RecordingSerial media(level(4), "MEDIA");
  RecordingSerial other(level(4), "OTHER");
  timer short_timer(&media, 1);
  timer long_timer(&media, 2);
  timer others_timer(&other, 3);
  short_timer.start(10);
  long_timer.start(25);
  others_timer.start(10);
  // Leaves the timers of 10 and 25 ticks with 6 and 21 to go, the values the restarts must carry.
  host.tick(4);
  std::vector<std::vector<uint8_t>> restarts;
  media.on_event = [&](serial*, event* e) {
    if (e->code == SERIAL_RESTART_TIMER_CODE) {
      // The recorder stores a delivery before it calls on_event, so the last entry is the event
      // being handled.
      restarts.push_back(media.deliveries().back().payload);
    }
  };
  module_with_serial group(nullptr, "group");
  RecordingSerial mover(level(0), "MOVER");
  // MOVER runs on level 0, so its events to level 4 are still queued when the move takes place.
  mover.on_event = [&](serial*, event*) {
    test_event first(1);
    test_event second(2);
    mover.send_event(&media, &first);
    mover.send_event(&other, &first);
    mover.send_event(&media, &second);
    level(2)->move_serial(&media, &group);
  };
  Kick(&mover);

  EXPECT_EQ(media.owner_module, &group);
  ASSERT_EQ(restarts.size(), 2u);
  const uint32_t expected_left[] = {6, 21};
  for (size_t i = 0; i < restarts.size(); ++i) {
    serial_restart_timer_fields fields;
    std::memcpy(&fields, restarts[i].data(), sizeof fields);
    EXPECT_EQ(fields.ticks, expected_left[i]);
  }
  // The two events sent before the move come ahead of the two restarts. OTHER stayed on level 4
  // and is served after level 2, although its event was sent second.
  EXPECT_EQ(sdk_testing::journal_lines(),
            (std::vector<std::string>{"MOVER:2101", "MEDIA:2101", "MEDIA:2101", "MEDIA:101",
                                      "MEDIA:101", "OTHER:2101"}));
  // Reaches tick 10, where the moved short timer and the one left on level 4 are both due; the
  // long timer is not due before tick 25.
  host.tick(6);
  EXPECT_EQ(media.deliveries().back().context, 1u);
  EXPECT_EQ(other.deliveries().back().context, 3u);
  EXPECT_EQ(media.deliveries().back().tick, 10u);
}

// A serial destroyed while events to it and from it wait in a queue: those go (with what they
// carry), the others keep their order, and the queue takes new events behind them.
TEST_F(KernelScenario, ForgottenSerialsQueuedEventsAreDiscarded) {
  host.init();
  RecordingSerial gone(level(2), "GONE");
  RecordingSerial keeper(level(2), "KEEP");
  RecordingSerial sender(level(0), "S");
  sender.on_event = [&](serial*, event*) {
    test_event to_gone(1, new packet("abc", 3));
    sender.send_event(&gone, &to_gone);
    test_event kept(2);
    sender.send_event(&keeper, &kept);
    test_event from_gone(3);
    gone.send_event(&keeper, &from_gone);
    test_event last_to_gone(4);
    sender.send_event(&gone, &last_to_gone);
    // The queue holds values 1, 2, 3 and 4 at this point; 1 and 4 go to the forgotten serial and 3
    // comes from it. That takes out the first, an inner and the last entry, so the event sent next
    // must be linked behind value 2 to arrive.
    kernel().forget_serial(&gone);
    test_event after(5);
    sender.send_event(&keeper, &after);
  };
  Kick(&sender);
  EXPECT_TRUE(gone.deliveries().empty());
  std::vector<uint32_t> values;
  for (const sdk_testing::Delivery& d : keeper.deliveries()) {
    test_event_fields fields;
    std::memcpy(&fields, d.payload.data(), sizeof fields);
    values.push_back(fields.value);
  }
  EXPECT_EQ(values, (std::vector<uint32_t>{2, 5}));
}

// A module that deletes itself in its own handler takes its account with it: the time the
// handler still takes afterwards is charged to nobody.
TEST_F(KernelScenario, AForgottenRunningSerialsAccountIsNotChargedAfterwards) {
  host.init();
  module_with_serial owner(nullptr, "owner");
  RecordingSerial worker(level(2), "W", 0, false, &owner);
  uint32_t at_forget = 0;
  worker.on_event = [&](serial*, event*) {
    host.spend_ms(5);
    kernel().forget_serial(&worker);
    // Read after the forget call, which has already booked the first 5 ms; the 5 ms spent next
    // must not change the total.
    at_forget = owner.account.total_ms;
    host.spend_ms(5);
  };
  Kick(&worker);
  EXPECT_GE(at_forget, 5u);
  EXPECT_EQ(owner.account.total_ms, at_forget);
}

TEST_F(KernelScenario, LevelOverItsBudgetKeepsTheRestForTheNextTick) {
  host.init();
  module_with_serial busy_module(nullptr, "busy");
  RecordingSerial worker(level(2), "W", 0, false, &busy_module);
  worker.on_event = [&](serial*, event* e) {
    // Only value 1 uses up the whole budget, so values 2 and 3 are still queued when the level is
    // stopped.
    if (static_cast<test_event*>(e)->value == 1) host.spend_ms(StackTestHost::BUDGET_MS);
  };
  // On the worker's own level, so that its three events are queued together instead of
  // interrupting the handler.
  RecordingSerial feeder(level(2), "F");
  feeder.on_timeout = [&](uintptr_t) {
    for (uint32_t value = 1; value <= 3; ++value) {
      test_event e(value);
      feeder.send_event(&worker, &e);
    }
  };
  timer t(&feeder, 0);
  t.start(1);
  host.tick();
  ASSERT_EQ(worker.deliveries().size(), 1u);
  // Tells which level was cut short. Its remaining two events are delivered at tick 2, without
  // being sent again.
  EXPECT_EQ(kernel().budget_stopped_level(), 2u);
  EXPECT_GE(busy_module.account.total_ms, StackTestHost::BUDGET_MS);
  host.tick();
  EXPECT_EQ(worker.deliveries().size(), 3u);
  EXPECT_EQ(worker.deliveries()[1].tick, 2u);
}

TEST_F(KernelScenario, HandlerTimeIsChargedToTheModuleAndIdleTimeToTheIdleTask) {
  host.init();
  module_with_serial owner(nullptr, "owner");
  RecordingSerial s(level(1), "S", 0, false, &owner);
  s.on_timeout = [&](uintptr_t) { host.spend_ms(30); };
  timer t(&s, 0);
  t.start(1);
  // The qualified name picks the module's account object; a serial has a member of the same name,
  // which is a pointer to the account it is charged to.
  const uint64_t idle_before = idle_task_of(0).module::account.total_ms;
  host.tick(3);
  EXPECT_EQ(owner.account.total_ms, 30u);
  // Three ticks of 20 ms go to the idle task in full, and the 30 ms of the handler come on top of
  // them.
  EXPECT_EQ(idle_task_of(0).module::account.total_ms - idle_before, 60u);
  EXPECT_EQ(s.account, &owner.account);
  RecordingSerial unowned(level(1), "U");
  // A serial without an owner is charged to the idle task of its own level, here level 1.
  EXPECT_EQ(unowned.account, &idle_task_of(1).module::account);
}

TEST_F(KernelScenario, ATwoMinuteTimerNeedsOnly6000HandTicks) {
  host.init();
  RecordingSerial engine(level(2), "ENGINE");
  timer t(&engine, 120);
  const uint32_t start_ms = host.now_ms();
  t.start(6000);
  host.tick(5999);
  EXPECT_TRUE(engine.deliveries().empty());
  host.tick();
  ASSERT_EQ(engine.deliveries().size(), 1u);
  // 6000 ticks of 20 ms each are 120000 ms, passed without any real waiting.
  EXPECT_EQ(host.now_ms() - start_ms, 120000u);
}

// Counts the interrupts it is handed, on top of what the recorder keeps.
class IrqSerial : public RecordingSerial {
 public:
  using RecordingSerial::RecordingSerial;
  void serial_irq_handler() override { ++interrupts; }
  int interrupts = 0;
};

TEST_F(KernelScenario, IrqReachesTheSerialsOfMatchingLevelsAndRunsTheirQueues) {
  host.init();
  IrqSerial on_two(level(2), "I2");
  IrqSerial on_three(level(3), "I3");
  level(2)->add_irq_serial(&on_two);
  level(3)->add_irq_serial(&on_three);
  // These bits concern level 2 and not level 3, so one serial counts an interrupt and the other
  // none.
  kernel().irq(4 | 16);
  EXPECT_EQ(on_two.interrupts, 1);
  EXPECT_EQ(on_three.interrupts, 0);
  EXPECT_EQ(level(2)->irq_mask, 4u | 16u);
  // An index equal to the number of levels, one past the last, means that none is running.
  EXPECT_EQ(kernel().running_level(), kernel().levels_registered());
  EXPECT_EQ(kernel().busy(), 0u);
}

TEST_F(KernelScenario, DefaultHandlersTraceTheSerial) {
  host.init();
  // A plain serial rather than a recording one, as the base class's own handlers are under test.
  serial plain(level(1), "PLAIN", 0, false, nullptr);
  RecordingSerial outside(level(4), "OUT");
  test_event e(0);
  host.clear_captures();
  outside.send_event(&plain, &e);
  timer t(&plain, 0);
  t.start(0);
  host.tick();
  // Addresses as the stack's formatter prints them: whole, in hex.
  char expected[128];
  str_nprintf(expected, sizeof expected, "PLAIN default(%p): serial_event(2101)",
              static_cast<void*>(&plain));
  ASSERT_EQ(host.trace_lines().size(), 2u);
  EXPECT_EQ(host.trace_lines()[0], expected);
  str_nprintf(expected, sizeof expected, "PLAIN default(%p): serial_timeout",
              static_cast<void*>(&plain));
  EXPECT_EQ(host.trace_lines()[1], expected);
}

// Global because the tracer is a plain function and cannot capture a local list.
std::vector<std::string> g_traced_events;

void RecordTrace(serial* from, serial* to, event* e) {
  g_traced_events.push_back(std::string(from->name) + "->" + to->name);
}

TEST_F(KernelScenario, EitherTraceFlagTracesTheDelivery) {
  host.init();
  set_event_tracer(RecordTrace);
  RecordingSerial quiet(level(2), "Q");
  RecordingSerial loud(level(2), "L", 0, true);
  test_event e(0);
  // Neither end has its flag set, so this delivery must leave no entry; in the next two, one
  // flagged end is enough, be it receiver or sender.
  quiet.send_event(&quiet, &e);
  quiet.send_event(&loud, &e);
  loud.send_event(&quiet, &e);
  set_event_tracer(nullptr);
  EXPECT_EQ(g_traced_events, (std::vector<std::string>{"Q->L", "L->Q"}));
}

// The debug object's serial is shown a copy of a packet that the maintenance commands find; its
// delivery trace dumps the copy, then the serial deletes it.
TEST_F(KernelScenario, FoundPacketIsShownToTheDebugSerial) {
  host.init();
  RecordingSerial debug(level(0), "DEBUG", 0, true);
  // The shown packet is a copy that belongs to the receiver, which has to delete it.
  debug.on_event = [&](serial*, event* e) { delete *e->packet_ref(); };
  debug_packet_receiver = &debug;
  memman_class* packets = memory_manager.find_class("packet");
  packet* p = new packet("dump me", 7);
  // Index of the newest live packet, counted from 0: total less free blocks gives the live ones,
  // so a single live packet has index 0.
  int newest = packets->blocks_total() - packets->blocks_free() - 1;
  host.clear_captures();
  EXPECT_EQ(memory_manager.find_object("packet", newest), p);
  EXPECT_EQ(host.trace_lines(), std::vector<std::string>{"creator=IDLE"});
  ASSERT_EQ(debug.deliveries().size(), 1u);
  EXPECT_EQ(debug.deliveries()[0].code, DEBUG_PACKET::CODE);
  EXPECT_EQ(debug.deliveries()[0].packet_bytes,
            (std::vector<uint8_t>{'d', 'u', 'm', 'p', ' ', 'm', 'e'}));
  // Reset before the local serial goes out of scope, as the global pointer would otherwise outlive
  // it.
  debug_packet_receiver = nullptr;
  delete p;
  // One live packet fewer than before, which holds only if the shown copy was deleted as well as
  // p.
  EXPECT_EQ(packets->blocks_total() - packets->blocks_free() - 1, newest - 1);
}

TEST_F(KernelScenario, HostCapturesReportsAndDebugOutput) {
  host.clear_captures();
  error_print(error_location("sockets.cpp", 12, false, false), "bind failed %d", 5);
  ASSERT_EQ(host.reports().size(), 1u);
  EXPECT_EQ(host.reports()[0].file, "sockets.cpp");
  EXPECT_EQ(host.reports()[0].text, "bind failed 5");
  EXPECT_FALSE(host.reports()[0].fatal);
  // The debug output ends the text with a newline, while the report holds it without one.
  EXPECT_EQ(host.debug_output(), std::vector<std::string>{"bind failed 5\n"});
}

TEST_F(KernelScenario, FiveHundredBusyTicksPassTheNextOneEndsTheProcess) {
  host.init();
  host.busy_tick(500);
  EXPECT_EQ(kernel().busy(), 500u);
  // The death check runs its statement in a child process, so the count here stays at 500 and the
  // case can go on.
  EXPECT_DEATH(host.busy_tick(), "assertion <false> failed: MAX_BUSY_TICKS");
  // Going idle sets the count back to zero, so the next busy tick counts as the first.
  kernel().idle();
  host.busy_tick();
  EXPECT_EQ(kernel().busy(), 1u);
}

TEST_F(KernelScenario, SeventeenthLevelIsFatal) {
  // Starts from the number of levels the host has already registered and fills the table to
  // exactly 16.
  for (int i = StackTestHost::LEVELS; i < 16; ++i) new kernel_level(0, 500);
  EXPECT_EQ(kernel().levels_registered(), 16u);
  EXPECT_DEATH(new kernel_level(0, 500), "assertion <level_count<MAX_LEVELS> failed: "
                                         "Kernel::add_level");
}

// A start line's level word: configuration, so a level never registered refuses the module
// with a report instead of ending the process.
TEST_F(KernelScenario, ConfiguredLevelOfAStartLineWord) {
  // Valid indexes end at LEVELS - 1, so this is the first one refused.
  const std::string beyond = std::to_string(StackTestHost::LEVELS);
  // Words that give no usable number, and -1, fall back to level 0, while a number beyond the
  // registered levels is refused. 4294967295 has the same 32 bits as -1 but must be refused, not
  // taken for it.
  struct Row {
    const char* word;
    int level;  // -1: refused
  } rows[] = {{nullptr, 0}, {"0", 0}, {"3", 3}, {"0x2", 2}, {"x", 0},
              {"-1", 0},    {"", 0},  {beyond.c_str(), -1}, {"4294967295", -1}};
  for (const Row& row : rows) {
    // Reports pile up over the rows, so each row compares with the count before its own call.
    const size_t reports = host.reports().size();
    kernel_level* found = kernel().configured_level(row.word);
    const char* shown = row.word != nullptr ? row.word : "(none)";
    if (row.level < 0) {
      EXPECT_EQ(found, nullptr) << shown;
      ASSERT_EQ(host.reports().size(), reports + 1) << shown;
      EXPECT_EQ(host.reports().back().text, std::string("level ") + row.word + " not registered");
    } else {
      EXPECT_EQ(found, level(row.level)) << shown;
      EXPECT_EQ(host.reports().size(), reports) << shown;
    }
  }
}

// Here the index comes from code and not from configuration, so one past the last level ends the
// process instead of returning null.
TEST_F(KernelScenario, LevelNeverRegisteredIsFatal) {
  EXPECT_EQ(kernel().level(4), level(4));
  EXPECT_DEATH(kernel().level(StackTestHost::LEVELS), "assertion <index<level_count> failed: "
                                                      "Kernel::level");
}

}  // namespace
