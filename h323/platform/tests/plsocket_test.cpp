// The stack's platform sockets on loopback: addresses and print forms, interest masks, reads
// and gather writes with their failures, accepting, the select set, and the host facts.
#include "plsocket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plconnect.h"
#include "plhost.h"
#include "plselect.h"
#include "report_log.h"
#include "socket_test_support.h"

namespace {

using socket_test::ChildProcess;
using socket_test::readable_within;
using std::chrono::milliseconds;
using PlSocketReports = ReportLog;
using PlSelectSetReports = ReportLog;

// Port 0 lets the system choose a free port; the tests read the chosen one from the socket's
// `local`.
const plSocketAddress loopback_any_port(127, 0, 0, 1, 0);

std::string Printed(const plSocketAddress& address) {
  char text[FORMAT_BUFFER_SIZE];
  return address.print(text);
}

std::string Printed(const plSocket& socket) {
  char text[FORMAT_BUFFER_SIZE];
  return socket.print(text);
}

// Compares the start alone, since these reports go on with the printed socket, which contains its
// address in memory. rfind with position 0 does not search further into the text.
bool HasReportStartingWith(const std::vector<std::string>& reports, const std::string& start) {
  for (const std::string& r : reports) {
    if (r.rfind(start, 0) == 0) return true;
  }
  return false;
}

// A UDP socket bound to an ephemeral loopback port.
std::unique_ptr<plSocket> BoundUdp(const char* name = "udp") {
  auto s = std::make_unique<plSocket>(plSocket::TYPE_UDP, name, nullptr, 1);
  EXPECT_TRUE(s->bind(loopback_any_port, false, false));
  return s;
}

// A connected TCP pair: the client, and the accepted end.
struct TcpPair {
  plSocket listener{plSocket::TYPE_TCP, "listener", nullptr, 1};
  plSocket client{plSocket::TYPE_TCP, "client", nullptr, 1};
  plSocket accepted{plSocket::TYPE_NONE, "accepted", nullptr, 1};

  // The listener must listen before the client connects, or the connection is refused. The
  // client's connect can finish while nobody has accepted, as the system completes the handshake
  // for the queue. Waiting for readability makes sure that accept finds the connection, because
  // with none pending it returns true and leaves `accepted` without one.
  TcpPair() {
    EXPECT_TRUE(listener.bind(loopback_any_port, false, false));
    EXPECT_TRUE(listener.listen(true));
    EXPECT_TRUE(client.connect(listener.local));
    EXPECT_TRUE(readable_within(listener.descriptor.fd(), 2000));
    EXPECT_TRUE(listener.accept(&accepted));
  }
};

TEST(PlSocketAddress, PrintsOctetsAndHostOrderPortOrNull) {
  struct Case {
    plSocketAddress address;
    const char* text;
  };
  // Each octet keeps its low 8 bits: 266 - 256 = 10.
  for (const Case& c : {Case{plSocketAddress(10, 0, 0, 1, 1720), "pla(10.0.0.1:1720)"},
                        Case{plSocketAddress(266, 1, 2, 3, 65535), "pla(10.1.2.3:65535)"},
                        Case{plSocketAddress(), "pla(null)"}}) {
    EXPECT_EQ(Printed(c.address), c.text);
  }
  EXPECT_EQ(plSocketAddress(10, 0, 0, 1, 1720).port(), 1720);
  EXPECT_EQ(plSocketAddress("127.0.0.1", 5), plSocketAddress(127, 0, 0, 1, 5));
}

TEST_F(PlSocketReports, AddressOfAnUnknownHostIsTheAnyAddress) {
  const plSocketAddress address("no-such-host.invalid", 80);
  // A failed lookup clears just the address; the port given is kept.
  EXPECT_EQ(address.ip(), 0u);
  EXPECT_EQ(address.port(), 80);
  EXPECT_EQ(Taken(), std::vector<std::string>{"Could not resolve no-such-host.invalid"});
}

TEST(PlSocketPrint, ShowsANewSocketAsNullAndUnnamed) {
  plSocket socket(plSocket::TYPE_NONE, nullptr, nullptr, 1);
  char expected[FORMAT_BUFFER_SIZE];
  std::snprintf(expected, sizeof expected,
                "plS%lx(id=plsid(null):t=none:l=pla(null):r=pla(null):e=0:n=.)",
                reinterpret_cast<unsigned long>(&socket));
  EXPECT_EQ(Printed(socket), expected);

  const plSocketVectorElement element("a\x01", 2);
  char text[FORMAT_BUFFER_SIZE];
  // The length counts both bytes, and the unprintable one appears as a backslash with three octal
  // digits.
  EXPECT_STREQ(element.print(text), "plsve(2:a\\001");
}

// Bit 1 of the mask is reading, bit 2 writing. Requests 2 and 5 add one of them, 3 and 6 take it
// away, 1 and 4 leave that one alone, and 0 clears both. So from an empty mask 2 gives 1, 5 gives
// 3, and 3 leaves 2. The unknown 7 keeps the mask at 2 but is still recorded as the last request.
TEST_F(PlSocketReports, SelecteventSetsTheInterestMask) {
  plSocket socket(plSocket::TYPE_NONE, "s", nullptr, 1);
  struct Step {
    int request;
    uint16_t mask;
  };
  for (const Step& s : {Step{2, 1}, Step{5, 3}, Step{3, 2}, Step{7, 2}, Step{1, 1}, Step{4, 2},
                        Step{6, 0}, Step{5, 2}, Step{0, 0}}) {
    socket.selectevent(s.request);
    EXPECT_EQ(socket.interest, s.mask) << s.request;
    EXPECT_EQ(socket.last_request, s.request);
  }
  EXPECT_EQ(Taken(), std::vector<std::string>{"Unknown event at plSocket::selectevent() : 7"});
}

// Type 3 is neither UDP nor TCP. Both refusals leave the socket closed, so the same object can be
// opened with a proper type afterwards, and closing it sets the type back to none.
TEST_F(PlSocketReports, OpenRefusesNoneAndUnknownTypes) {
  plSocket socket(plSocket::TYPE_NONE, "s", nullptr, 1);
  EXPECT_FALSE(socket.open(plSocket::TYPE_NONE));
  EXPECT_FALSE(socket.open(3));
  EXPECT_EQ(Taken(), (std::vector<std::string>{"open(): cannot open with none type",
                                               "plSocket(): unsupported socket type"}));
  EXPECT_TRUE(socket.open(plSocket::TYPE_UDP));
  EXPECT_TRUE(socket.open(plSocket::TYPE_TCP));  // closes the UDP descriptor first
  EXPECT_STREQ(socket.type_name(), "tcp");
  EXPECT_TRUE(socket.close());
  EXPECT_FALSE(socket.descriptor.valid());
  EXPECT_STREQ(socket.type_name(), "none");
}

TEST_F(PlSocketReports, UdpWriteWithNowhereToGoSendsNothing) {
  const uint16_t port = socket_test::free_port(SOCK_DGRAM);
  ChildProcess sink(
      {"socat", "-u", "UDP-RECV:" + std::to_string(port) + ",bind=127.0.0.1", "STDOUT"});
  ASSERT_TRUE(sink.started()) << "socat is missing (scripts/setup installs it)";
  plSocket sender(plSocket::TYPE_UDP, "sender", nullptr, 1);
  const plSocketAddress sink_address(127, 0, 0, 1, port);
  // The sink may not be listening yet: repeat the closing marker until it shows.
  ASSERT_TRUE(sender.write("unconnected", 11, plSocketAddress()));
  ASSERT_TRUE(sender.write("any-address", 11, plSocketAddress(uint32_t{0}, port)));
  ASSERT_TRUE(socket_test::eventually(
      [&] {
        // Each round sends one marker and allows 50 ms for it to show, for up to 5 seconds in all;
        // the output may thus hold several markers.
        return sender.write("end", 3, sink_address) && sink.await_output("end", milliseconds(50));
      },
      milliseconds(5000)));
  // The two earlier texts were sent first, so one that arrived would stand before the marker.
  EXPECT_EQ(sink.output().substr(0, 3), "end");
  EXPECT_EQ(sink.output().find("unconnected"), std::string::npos);
  EXPECT_EQ(sink.output().find("any-address"), std::string::npos);
  EXPECT_TRUE(Taken().empty());
}

TEST_F(PlSocketReports, ConnectedUdpCarriesDatagramsWithTheirSource) {
  auto receiver = BoundUdp("receiver");
  auto sender = BoundUdp("sender");
  // Connecting fixes the destination, which lets the write below pass a null address and still
  // send.
  ASSERT_TRUE(sender->connect(receiver->local));
  ASSERT_TRUE(sender->write("hello", 5, plSocketAddress()));
  ASSERT_TRUE(readable_within(receiver->descriptor.fd(), 2000));
  char buffer[64];
  int32_t count = 0;
  plSocketAddress source, arrival;
  ASSERT_TRUE(receiver->read(buffer, sizeof buffer, &count, &source, &arrival));
  EXPECT_EQ(std::string(buffer, count), "hello");
  EXPECT_EQ(source, sender->local);
  // With a fourth address given, read also tells where the datagram arrived, here the receiver's
  // own address and port.
  EXPECT_EQ(arrival, receiver->local);
  EXPECT_TRUE(Taken().empty());
}

TEST_F(PlSocketReports, TcpWriteWithADestinationFails) {
  TcpPair pair;
  // A stream goes to its connected peer, so a write that names a destination is refused even
  // though the pair is connected.
  EXPECT_FALSE(pair.client.write("x", 1, plSocketAddress(127, 0, 0, 1, 9)));
  EXPECT_EQ(Taken(), std::vector<std::string>{"write: cannot sendto on a tcp socket"});
}

TEST_F(PlSocketReports, GatherWriteOfMoreThan128PiecesFailsAndSendsNothing) {
  auto receiver = BoundUdp("receiver");
  auto sender = BoundUdp("sender");
  ASSERT_TRUE(sender->connect(receiver->local));
  std::vector<plSocketVectorElement> pieces(129, plSocketVectorElement("ab", 2));

  // The limit is checked for the whole list: 129 pieces are refused together, not cut to the first
  // 128.
  EXPECT_FALSE(sender->writev(pieces.data(), 129, plSocketAddress()));
  const std::vector<std::string> reports = Taken();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("writev: cant write 129 vector, max 128 on plS", 0), 0u) << reports[0];
  EXPECT_FALSE(readable_within(receiver->descriptor.fd(), 0));

  // 128 go out as one datagram, in the list's order.
  pieces[0] = plSocketVectorElement("xy", 2);
  ASSERT_TRUE(sender->writev(pieces.data(), 128, plSocketAddress()));
  ASSERT_TRUE(readable_within(receiver->descriptor.fd(), 2000));
  char buffer[512];
  int32_t count = 0;
  ASSERT_TRUE(receiver->read(buffer, sizeof buffer, &count, nullptr));
  // 128 pieces of 2 bytes make 256. The buffer holds 512, so a longer datagram would show in the
  // count instead of being cut to the expected size.
  EXPECT_EQ(count, 256);
  EXPECT_EQ(std::string(buffer, 4), "xyab");
}

// A true result from accept does not mean that there is a connection. With none pending it
// succeeds and leaves the client's type as none, so callers have to look at the type.
TEST_F(PlSocketReports, AcceptWithNonePendingLeavesTheClientOfTypeNone) {
  plSocket listener(plSocket::TYPE_TCP, "listener", nullptr, 1);
  ASSERT_TRUE(listener.bind(loopback_any_port, false, false));
  ASSERT_TRUE(listener.listen(true));
  plSocket client(plSocket::TYPE_NONE, "client", nullptr, 1);
  EXPECT_TRUE(listener.accept(&client));
  EXPECT_EQ(client.type, plSocket::TYPE_NONE);
  EXPECT_TRUE(Taken().empty());

  plSocket opened(plSocket::TYPE_UDP, "opened", nullptr, 1);
  // The socket that is to take the connection must not be open already; one that is makes accept
  // fail with a report.
  EXPECT_FALSE(listener.accept(&opened));
  EXPECT_EQ(Taken().size(), 1u);
}

TEST_F(PlSocketReports, AcceptedSocketIsNonBlockingWithBothAddresses) {
  TcpPair pair;
  ASSERT_EQ(pair.accepted.type, plSocket::TYPE_TCP);
  // Asked of the system itself: the accepted descriptor is non-blocking although the test did not
  // request it.
  EXPECT_NE(fcntl(pair.accepted.descriptor.fd(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_EQ(pair.accepted.local, pair.listener.local);
  EXPECT_EQ(pair.accepted.remote, pair.client.local);
  EXPECT_TRUE(Taken().empty());
}

TEST_F(PlSocketReports, BindOfAPortInUse) {
  auto first = BoundUdp("first");
  plSocket second(plSocket::TYPE_UDP, "second", nullptr, 1);
  // Both binds fail on the used port. With the second argument true the failure is silent, for
  // callers that go on to try another port; with false it is reported.
  EXPECT_FALSE(second.bind(first->local, true, false));
  EXPECT_TRUE(Taken().empty());
  EXPECT_FALSE(second.bind(first->local, false, false));
  const std::vector<std::string> reports = Taken();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("failed binding plS"), std::string::npos) << reports[0];
}

TEST_F(PlSocketReports, DatagramTooLongIsDroppedAndTheNextArrivesWhole) {
  auto receiver = BoundUdp("receiver");
  auto sender = BoundUdp("sender");
  const std::string big(3000, 'b'), small(100, 's');
  ASSERT_TRUE(sender->write(big.data(), big.size(), receiver->local));
  ASSERT_TRUE(sender->write(small.data(), small.size(), receiver->local));
  ASSERT_TRUE(readable_within(receiver->descriptor.fd(), 2000));
  char buffer[2048];
  // Starts at -1, so that the 0 expected below must have been written by the failed read.
  int32_t count = -1;
  // 3000 bytes do not fit into 2048: the read fails and gives no part of the datagram. It is
  // consumed all the same, so the next read gets the 100 bytes behind it.
  EXPECT_FALSE(receiver->read(buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(count, 0);
  const std::vector<std::string> reports = Taken();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("failed read 2048 bytes from plS", 0), 0u) << reports[0];

  ASSERT_TRUE(receiver->read(buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), small);
}

TEST_F(PlSocketReports, EmptyDatagramIsConsumedAndReceptionGoesOn) {
  auto receiver = BoundUdp("receiver");
  auto sender = BoundUdp("sender");
  ASSERT_TRUE(sender->write("", 0, receiver->local));
  ASSERT_TRUE(sender->write("next", 4, receiver->local));
  char buffer[64];
  int32_t count = -1;
  ASSERT_TRUE(readable_within(receiver->descriptor.fd(), 2000));
  // An empty datagram is a success with count 0. On TCP a read of nothing means that the peer has
  // closed and gives false, so the two kinds must not be treated alike.
  EXPECT_TRUE(receiver->read(buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(receiver->read(buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(std::string(buffer, count), "next");
  EXPECT_TRUE(Taken().empty());
}

TEST_F(PlSocketReports, TcpReadGivesDataThenFalseWhenThePeerCloses) {
  TcpPair pair;
  ASSERT_TRUE(pair.client.write("abc", 3, plSocketAddress()));
  ASSERT_TRUE(readable_within(pair.accepted.descriptor.fd(), 2000));
  char buffer[16];
  int32_t count = 0;
  plSocketAddress source;
  ASSERT_TRUE(pair.accepted.read(buffer, sizeof buffer, &count, &source));
  EXPECT_EQ(std::string(buffer, count), "abc");
  // A TCP read has no sender per message; the source it gives is the peer of the connection.
  EXPECT_EQ(source, pair.client.local);
  pair.client.close();
  // The end of the stream also makes a descriptor readable, so the owner learns of the close by
  // reading.
  ASSERT_TRUE(readable_within(pair.accepted.descriptor.fd(), 2000));
  EXPECT_FALSE(pair.accepted.read(buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(Taken().empty());
}

TEST_F(PlSocketReports, WritingToAClosedPeerFailsWithoutSigpipe) {
  TcpPair pair;
  pair.accepted.close();
  // The first write may still be taken; the reset makes a later one fail (a SIGPIPE would end
  // the test program here).
  bool failed = false;
  // At most 100 tries with pauses of 5 ms, about half a second, for the peer's reset to arrive.
  for (int i = 0; i < 100 && !failed; ++i) {
    failed = !pair.client.write("data", 4, plSocketAddress());
    if (!failed) std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_TRUE(failed);
  // A plain write reports a failed send under the name writev, with the number of bytes asked for.
  EXPECT_TRUE(HasReportStartingWith(Taken(), "writev: failed write 4b on plS"));
}

TEST_F(PlSocketReports, WriteThatTheSystemTakesInPartSaysHowMuchWent) {
  TcpPair pair;
  const std::string chunk(1 << 20, 'w');
  // Set to the full size so that the loop below starts; it ends at the first write that takes
  // less.
  uint32_t sent = chunk.size();
  // Nobody reads: the buffers fill, and a write comes back short without blocking.
  for (int i = 0; i < 256 && sent == chunk.size(); ++i) {
    // Passing &sent makes a short write a success whose count the caller has to check. The loop's
    // bound of 256 writes of 1 MiB lies far above what loopback buffers usually hold.
    ASSERT_TRUE(pair.client.write(chunk.data(), chunk.size(), plSocketAddress(), &sent));
  }
  EXPECT_LT(sent, chunk.size());
  // Without a count to report, a short write is a failure.
  EXPECT_FALSE(pair.client.write(chunk.data(), chunk.size(), plSocketAddress()));
  // 1048576 is 1 << 20, the size of the chunk asked for, not of the part that went out.
  EXPECT_TRUE(HasReportStartingWith(Taken(), "writev: failed write 1048576b on plS"));
}

// A UDP socket with a datagram waiting, in a set, wanting to read and to write: one poll finds
// it readable and writable.
struct ReadableAndWritable {
  std::unique_ptr<plSocket> receiver = BoundUdp("receiver");
  std::unique_ptr<plSocket> sender = BoundUdp("sender");
  // Declared last, so that it is destroyed before the sockets that were added to it.
  plSelectSet set;

  // The datagram has to be there before the first wait, or the poll would find the socket merely
  // writable. Requests 2 and 5 add up to the mask 3, reading and writing.
  ReadableAndWritable() {
    EXPECT_TRUE(sender->write("x", 1, receiver->local));
    EXPECT_TRUE(readable_within(receiver->descriptor.fd(), 2000));
    set.add(receiver.get());
    receiver->selectevent(2);
    receiver->selectevent(5);
  }
};

TEST_F(PlSelectSetReports, SelectSetHandsOutReadThenWriteFromOnePoll) {
  ReadableAndWritable both;
  auto& [receiver, sender, set] = both;
  set.add(sender.get());  // no interest: never polled
  int event = 0;
  // This wait polls and finds two events on one socket. It hands out the read and keeps the write
  // for the next call.
  EXPECT_EQ(set.wait(&event), receiver.get());
  EXPECT_EQ(event, plSelectSet::EVENT_READ);
  // Nothing is of interest any more: only what the first poll left can come back.
  receiver->selectevent(0);
  EXPECT_EQ(set.wait(&event), receiver.get());
  EXPECT_EQ(event, plSelectSet::EVENT_WRITE);
  // With nothing left over and no member of interest, the wait returns null instead of blocking.
  EXPECT_EQ(set.wait(&event), nullptr);
  set.remove(receiver.get());
  set.remove(sender.get());
  EXPECT_TRUE(Taken().empty());
}

// The owner closes a member and opens it again between two waits: the system gives the same
// descriptor number back, but what the poll saw was of the old descriptor and is not handed out.
TEST_F(PlSelectSetReports, SelectSetForgetsWhatItSawOfADescriptorClosedMeanwhile) {
  ReadableAndWritable both;
  auto& [receiver, sender, set] = both;
  int event = 0;
  plSocketId polled;
  // The second argument receives the identity of the descriptor that was polled, which an owner
  // can compare with the socket's present one before acting on the event.
  ASSERT_EQ(set.wait(&event, &polled), receiver.get());
  EXPECT_EQ(event, plSelectSet::EVENT_READ);
  EXPECT_EQ(polled, receiver->descriptor);
  const int fd = receiver->descriptor.fd();
  receiver->close();
  ASSERT_TRUE(receiver->open(plSocket::TYPE_UDP));
  ASSERT_TRUE(receiver->bind(loopback_any_port, false, false));
  // The case depends on the number being reused: the system gives out the lowest free one, and
  // just this one was freed.
  ASSERT_EQ(receiver->descriptor.fd(), fd);
  // Same number, different identity: comparing plain descriptor numbers would not tell the old
  // socket from the new one.
  EXPECT_FALSE(polled == receiver->descriptor);
  // The write readiness left over from the poll was the old descriptor's.
  EXPECT_EQ(set.wait(&event), nullptr);
  // The next wait polls the new one.
  receiver->selectevent(4);
  EXPECT_EQ(set.wait(&event), receiver.get());
  EXPECT_EQ(event, plSelectSet::EVENT_WRITE);
  set.remove(receiver.get());
  EXPECT_TRUE(Taken().empty());
}

// Interest is in reading alone. The peer's close has to come back as a read event, so that the
// owner reads, gets false and can close its end.
TEST_F(PlSelectSetReports, SelectSetTreatsAHangUpAsReadable) {
  TcpPair pair;
  plSelectSet set;
  set.add(&pair.accepted);
  pair.accepted.selectevent(1);
  pair.client.close();
  int event = 0;
  EXPECT_EQ(set.wait(&event), &pair.accepted);
  EXPECT_EQ(event, plSelectSet::EVENT_READ);
  set.remove(&pair.accepted);
}

TEST_F(PlSelectSetReports, SelectSetOf1500SocketsCarriesDataAboveDescriptor1024) {
  constexpr int sockets = 1500;
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  // Raises the soft limit to 4096, or to the hard limit if that is lower, and does not reduce a
  // higher one: 1024 with a hard limit of 524288 becomes 4096.
  limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, std::min<rlim_t>(limit.rlim_max, 4096));
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  // 64 descriptors are allowed for the sender, the standard streams and whatever else the program
  // has open.
  ASSERT_GE(limit.rlim_cur, rlim_t{sockets + 64}) << "the descriptor limit is too low";

  std::vector<std::unique_ptr<plSocket>> receivers;
  plSelectSet set;
  for (int i = 0; i < sockets; ++i) {
    receivers.push_back(BoundUdp("many"));
    receivers.back()->selectevent(1);
    set.add(receivers.back().get());
  }
  // Makes sure that the case reaches the range meant: an fd_set, as select() uses it, ends at
  // descriptor 1023.
  EXPECT_GT(receivers.back()->descriptor.fd(), 1024);
  auto sender = BoundUdp("sender");
  for (int i = 0; i < sockets; ++i) {
    // Each socket is sent its own index, which shows below whether the set handed out the socket
    // that the data really went to.
    const uint32_t tag = i;
    ASSERT_TRUE(sender->write(&tag, sizeof tag, receivers[i]->local));
  }
  std::vector<bool> seen(sockets, false);
  for (int received = 0; received < sockets;) {
    int event = 0;
    plSocket* ready = set.wait(&event);
    ASSERT_NE(ready, nullptr);
    ASSERT_EQ(event, plSelectSet::EVENT_READ);
    uint32_t tag = 0;
    int32_t count = 0;
    plSocketAddress source;
    // Reading takes the datagram off the socket; otherwise the socket would stay readable and be
    // handed out again.
    ASSERT_TRUE(ready->read(&tag, sizeof tag, &count, &source));
    // 1500 ephemeral ports on the shared loopback: a stray datagram another program sent to a
    // port it had just given up may land on one of them.
    if (!(source == sender->local)) continue;
    ++received;
    ASSERT_LT(tag, static_cast<uint32_t>(sockets));
    EXPECT_EQ(ready, receivers[tag].get());
    seen[tag] = true;
  }
  // Exactly 1500 datagrams of the sender were counted, so 1500 different tags mean that none came
  // twice and none was lost.
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), sockets);
  for (auto& r : receivers) set.remove(r.get());
  EXPECT_TRUE(Taken().empty());
}

// A select set guarded as its owner guards it: by a lock that the wait gives up while it polls.
class LockedSelectSet : public plSelectSet {
 public:
  // The set calls these overrides around its poll; the guard is a public member so that a test can
  // hold it while it changes the members.
  void lock() override { guard.lock(); }
  void unlock() override { guard.unlock(); }
  std::mutex guard;
};

// The waiter may be polling `wake` alone when `added` joins the set, and that poll does not see
// the new member. The datagram to `wake` ends it, and the following wait has to include `added`.
// Two waits are therefore enough, whichever socket comes first.
TEST(PlSelectSetConcurrent, MemberAddedDuringAPollIsPolledAfterTheWakeUp) {
  LockedSelectSet set;
  auto wake = BoundUdp("wake");
  auto added = BoundUdp("added");
  auto sender = BoundUdp("sender");
  wake->selectevent(1);
  added->selectevent(1);
  set.add(wake.get());

  std::promise<std::vector<plSocket*>> handed;
  std::thread waiter([&] {
    std::vector<plSocket*> got;
    for (int i = 0; i < 2; ++i) {
      plSocket* ready = set.wait(nullptr);
      got.push_back(ready);
      char buffer[16];
      int32_t count = 0;
      // Without this read `wake` would stay readable and could be handed out in both rounds.
      if (ready != nullptr) ready->read(buffer, sizeof buffer, &count, nullptr);  // as owners do
    }
    handed.set_value(got);
  });
  std::this_thread::sleep_for(milliseconds(20));  // most likely in the poll by now
  {
    std::lock_guard<std::mutex> held(set.guard);
    set.add(added.get());
  }
  // Sent before the wake-up, so that the data is already waiting when the set polls again.
  ASSERT_TRUE(sender->write("data", 4, added->local));
  ASSERT_TRUE(sender->write("", 0, wake->local));
  auto result = handed.get_future();
  if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // One datagram for each of the waiter's two rounds. A failure then shows as an expectation
    // below and not as a join that hangs.
    for (int i = 0; i < 2; ++i) sender->write("", 0, wake->local);  // let the waiter end
  }
  waiter.join();
  const std::vector<plSocket*> got = result.get();
  // Searched in both places, because `added` comes first if the waiter had not begun to poll when
  // it was added.
  EXPECT_NE(std::find(got.begin(), got.end(), added.get()), got.end());
  set.remove(added.get());
  set.remove(wake.get());
}

TEST(PlHost, LocalAddressTowardLoopbackIsLoopback) {
  const plSocketAddress local = getlocaladdr(plSocketAddress(127, 0, 0, 1, 1720));
  // Compares addresses without ports, since the port of the result is not part of what is promised
  // here.
  EXPECT_EQ(local.ip(), plSocketAddress(127, 0, 0, 1, 0).ip());
}

TEST(PlHost, HostNameAndMacPrint) {
  char name[256];
  ASSERT_TRUE(pl_host_name(name, sizeof name));
  char expected[256];
  // The system's own answer serves as the expected value, as the name differs from host to host.
  ASSERT_EQ(gethostname(expected, sizeof expected), 0);
  EXPECT_STREQ(name, expected);

  char text[FORMAT_BUFFER_SIZE];
  EXPECT_STREQ(pl_mac_print(text, pl_mac{{0x00, 0x1a, 0x2b, 0xc3, 0xd4, 0xff}}),
               "mac(00:1a:2b:c3:d4:ff)");
  // The host's own address is not known here, so just the length of the printed form is compared.
  EXPECT_EQ(std::string(pl_mac_print(text)).size(), std::string("mac(00:00:00:00:00:00)").size());
}

// A connect that hangs (the listener's queue is full, so the handshake is dropped): the wait
// for it ends at its bound or at once when cancelled, and an aborted connect ends as failed.
TEST_F(PlSocketReports, ConnectWaitIsBoundedCancellableAndAbortable) {
  plSocket listener(plSocket::TYPE_TCP, "full", nullptr, 1);
  ASSERT_TRUE(listener.bind(plSocketAddress(127, 0, 0, 1, 0), false, false));
  // Calls the system directly to get a queue length of 0, which on Linux still admits one
  // connection; the four fillers take that place and more.
  ASSERT_EQ(::listen(listener.descriptor.fd(), 0), 0);
  std::vector<std::unique_ptr<plSocket>> fillers;
  for (int i = 0; i < 4; ++i) {
    fillers.push_back(std::make_unique<plSocket>(plSocket::TYPE_TCP, "filler", nullptr, 1));
    // Non-blocking, because a filler that finds the queue full would otherwise hang in its
    // connect.
    fillers.back()->set_blocking(false);
    fillers.back()->connect(listener.local);
  }
  plSocket client(plSocket::TYPE_TCP, "client", nullptr, 1);
  ASSERT_TRUE(client.set_blocking(false));
  // On a non-blocking socket true means that the connect has begun; its outcome comes from
  // pl_await_connect.
  ASSERT_TRUE(client.connect(listener.local));
  const int fd = client.descriptor.fd();
  plCancel cancel;
  // Raised before the wait begins: a cancel that comes early is kept until reset() and ends the
  // wait at once, not after 5000 ms.
  cancel.raise();
  EXPECT_EQ(pl_await_connect(fd, cancel, 5000), pl_connect_result::cancelled);
  cancel.reset();
  EXPECT_FALSE(cancel.raised());
  // A timeout leaves the connect pending, so the same descriptor can be waited for again or
  // aborted.
  EXPECT_EQ(pl_await_connect(fd, cancel, 50), pl_connect_result::timed_out);
  pl_abort_connect(fd);
  // The abort has settled the connect, so this wait ends as failed instead of running to its
  // bound.
  EXPECT_EQ(pl_await_connect(fd, cancel, 5000), pl_connect_result::failed);
  EXPECT_FALSE(pl_connect_succeeded(fd));
}

}  // namespace
