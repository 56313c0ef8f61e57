// The sockets' fixed ports and multicast, inside a network namespace of their own (the program
// runs through scripts/netns-run): only loopback, with the multicast range routed over it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "plhost.h"
#include "plsocket.h"
#include "report_log.h"
#include "socket_test_support.h"

namespace {

using socket_test::ChildProcess;
using socket_test::readable_within;

// The multicast group and port on which H.323 gatekeepers are discovered.
const plSocketAddress ras_group(224, 0, 1, 41, 1718);
const plSocketAddress loopback(127, 0, 0, 1, 0);

// Fails, never skips, outside the namespace: these cases would bind the host's real ports.
class InNamespace : public ReportLog {
 protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so no port is bound
  // outside the namespace.
  void SetUp() override {
    const char* inside = std::getenv("BRENMOOR_IN_NETNS");
    ASSERT_TRUE(inside != nullptr && std::string(inside) == "1") << "run through scripts/netns-run";
    ReportLog::SetUp();
  }
};

// The groups /proc/net/igmp lists under the interface `device`.
std::string GroupsOf(const std::string& device) {
  // An interface's line starts with its index in the first column and is followed by indented
  // lines, one per group. A line that is not indented therefore decides whether the groups below
  // it belong to the device.
  std::ifstream igmp("/proc/net/igmp");
  std::string line, groups;
  bool under = false;
  while (std::getline(igmp, line)) {
    if (!line.empty() && line[0] != '\t' && line[0] != ' ') {
      under = line.find("\t" + device) != std::string::npos ||
              line.find(" " + device) != std::string::npos;
    } else if (under) {
      groups += line + "\n";
    }
  }
  return groups;
}

TEST_F(InNamespace, MulticastBindJoinsTheGroupAndGivesSourceAndArrival) {
  plSocket ras(plSocket::TYPE_UDP, "ras", nullptr, 1);
  ASSERT_TRUE(ras.bind(ras_group, false, true, loopback.ip()));
  EXPECT_EQ(ras.local.port(), 1718);
  EXPECT_NE(GroupsOf("lo").find("290100E0"), std::string::npos) << GroupsOf("lo");

  ChildProcess peer({"sh", "-c", "echo ping | socat - UDP-DATAGRAM:224.0.1.41:1718"});
  ASSERT_TRUE(peer.started());
  ASSERT_TRUE(readable_within(ras.descriptor.fd(), 5000)) << "is socat installed?";
  char buffer[64];
  int32_t count = 0;
  plSocketAddress source, arrival;
  ASSERT_TRUE(ras.read(buffer, sizeof buffer, &count, &source, &arrival));
  EXPECT_EQ(std::string(buffer, count), "ping\n");
  EXPECT_EQ(source.ip(), loopback.ip());
  EXPECT_NE(source.port(), 0);
  EXPECT_NE(source.port(), 1718);
  EXPECT_EQ(arrival.ip(), loopback.ip());
  EXPECT_TRUE(Taken().empty());
}

TEST_F(InNamespace, MulticastSendsLeaveByTheGivenInterface) {
  plSocket member(plSocket::TYPE_UDP, "member", nullptr, 1);
  ASSERT_TRUE(member.bind(ras_group, false, true, loopback.ip()));
  plSocket sender(plSocket::TYPE_UDP, "sender", nullptr, 1);
  // The sender is neither bound nor a member of the group; this setting alone names the interface,
  // and the source address checked below follows from it.
  ASSERT_TRUE(sender.set_multicast_interface(loopback.ip()));
  ASSERT_TRUE(sender.write("gk?", 3, ras_group));
  ASSERT_TRUE(readable_within(member.descriptor.fd(), 5000));
  char buffer[16];
  int32_t count = 0;
  plSocketAddress source;
  ASSERT_TRUE(member.read(buffer, sizeof buffer, &count, &source));
  EXPECT_EQ(std::string(buffer, count), "gk?");
  EXPECT_EQ(source.ip(), loopback.ip());
  EXPECT_TRUE(Taken().empty());
}

TEST_F(InNamespace, LocalAddressDiscoverySendsNothingToPort178) {
  plSocket watcher(plSocket::TYPE_UDP, "port178", nullptr, 1);
  // Bound before the lookup, so that a datagram sent to this port would be queued and make the
  // descriptor readable within the 100 ms below.
  ASSERT_TRUE(watcher.bind(plSocketAddress(127, 0, 0, 1, 178), false, false));
  EXPECT_EQ(getlocaladdr(plSocketAddress(127, 0, 0, 1, 1720)).ip(), loopback.ip());
  EXPECT_FALSE(readable_within(watcher.descriptor.fd(), 100));
  EXPECT_TRUE(Taken().empty());

  // Only loopback here: the host's address toward nobody in particular is loopback's.
  EXPECT_EQ(getlocaladdr(plSocketAddress()).ip(), loopback.ip());
  EXPECT_TRUE(Taken().empty());
  // The OR is 0 when both the first and the last octet are 0, as in loopback's all-zero hardware
  // address.
  EXPECT_EQ(pl_mac_address().octet[0] | pl_mac_address().octet[5], 0);
}

TEST_F(InNamespace, LocalAddressOfAHostWithoutNetworkIsNull) {
  // A namespace of its own for a child, where not even loopback is up.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child leaves the namespace alone, so the parent keeps its loopback. It answers by exit
    // status, because failed expectations in a child would not reach the parent's result: 0 for a
    // null address with the report, 1 for anything else, 2 when no namespace could be made.
    if (unshare(CLONE_NEWNET) != 0) _exit(2);
    const bool null = getlocaladdr(plSocketAddress(10, 1, 2, 3, 0)).is_null();
    const std::vector<std::string> reports = Taken();
    const bool reported = !reports.empty() && reports.back() == "Error in getlocaladdr (0.0.0.0)";
    _exit(null && reported ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status to compare.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
