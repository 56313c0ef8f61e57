#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// What the server saw of one request.
struct Seen {
  int remotePort = 0;
  std::string body;
  std::string authorization;  // "(none)" when absent
  std::string soapAction;
  std::string contentType;
  std::string accept;
  bool hasExpect = false;
  bool hasInjected = false;  // an "X-Evil" header
};

// A loopback HTTP server for one test, on 127.0.0.1 and a free port (or a given one, to come
// back on the same port after going down).
class LoopbackServer {
 public:
  explicit LoopbackServer(int port = 0) {
    server_.set_keep_alive_max_count(1000);
    server_.set_keep_alive_timeout(1);  // so that stopping does not wait long for kept connections
    server_.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.set_header("X-Reply", "yes");
      res.set_content("echo:" + req.body, "text/xml");
    });
    server_.Post("/fault", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.status = 500;
      res.set_content("<fault>bad</fault>", "text/xml");
    });
    server_.Post("/slow", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      std::unique_lock lock(mutex_);
      released_.wait_for(lock, 10s, [this] { return release_; });  // bounded
      res.set_content("late", "text/plain");
    });
    server_.Post("/cut", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      // Announces 100 bytes, sends 10 and drops the connection.
      res.set_content_provider(100, "text/xml", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset == 0) sink.write("<partial/>", 10);
        return false;
      });
    });
    server_.Post("/big", [this](const httplib::Request& req, httplib::Response& res) {
      Record(req);
      res.set_content(std::string(5000, 'x'), "text/plain");
    });
    port_ = port == 0 ? server_.bind_to_any_port("127.0.0.1") : (server_.bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ > 0) thread_ = std::thread([this] { server_.listen_after_bind(); });
  }

  ~LoopbackServer() { Stop(); }

  void Stop() {
    ReleaseSlow();
    if (!thread_.joinable()) return;
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(10ms);
    server_.stop();
    thread_.join();
  }

  void ReleaseSlow() {
    std::lock_guard lock(mutex_);
    release_ = true;
    released_.notify_all();
  }

  int port() const { return port_; }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  std::vector<Seen> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void Record(const httplib::Request& req) {
    Seen s;
    s.remotePort = req.remote_port;
    s.body = req.body;
    s.authorization = req.has_header("Authorization") ? req.get_header_value("Authorization") : "(none)";
    s.soapAction = req.get_header_value("SOAPAction");
    s.contentType = req.get_header_value("Content-Type");
    s.accept = req.get_header_value("Accept");
    s.hasExpect = req.has_header("Expect");
    s.hasInjected = req.has_header("X-Evil");
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(s));
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  std::vector<Seen> seen_;
};

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(server_.port(), 0);
    client_ = HttpClient::Create();
    ASSERT_NE(client_, nullptr);
  }

  const HttpExchange& Post(const std::string& path, std::string_view body = "<x/>", DWORD timeoutMs = 5000) {
    HttpRequest request;
    const std::string url = server_.Url(path);
    request.url = url;
    request.body = body;
    request.timeoutMs = timeoutMs;
    return client_->Post(request);
  }

  LoopbackServer server_;
  std::unique_ptr<HttpClient> client_;
};

TEST_F(HttpClientTest, PostRoundTripCarriesHeadersBodyAndBasicAuth) {
  const HttpHeader headers[] = {
      {"Content-Type", "text/xml; charset=utf-8"},
      {"SOAPAction", "\"urn:pbx#Echo\""},
      {"Accept", "text/xml"},
  };
  const std::string url = server_.Url("/echo");
  HttpRequest request;
  request.url = url;
  request.headers = headers;
  request.body = "<Echo>1</Echo>";
  request.basicAuth = HttpBasicAuth{"Aladdin", "open sesame"};

  const HttpExchange& answer = client_->Post(request);
  ASSERT_TRUE(answer.Complete()) << answer.errorText;
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.requestSent);
  EXPECT_EQ(answer.body, "echo:<Echo>1</Echo>");
  EXPECT_EQ(answer.Header("x-reply"), "yes");  // header names are case-insensitive
  EXPECT_EQ(answer.Header("content-type"), "text/xml");
  EXPECT_FALSE(answer.Header("X-Missing").has_value());
  EXPECT_EQ(&client_->Last(), &answer);

  const std::vector<Seen> seen = server_.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, "<Echo>1</Echo>");
  EXPECT_EQ(seen[0].authorization, "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(seen[0].soapAction, "\"urn:pbx#Echo\"");
  EXPECT_EQ(seen[0].contentType, "text/xml; charset=utf-8");
  EXPECT_FALSE(seen[0].hasExpect);
}

TEST_F(HttpClientTest, BasicAuthIsSentExactlyAsGiven) {
  struct Case {
    const char* name;
    std::optional<HttpBasicAuth> auth;
    const char* expected;
  };
  const std::string longUser(47, 'a'), longPassword(47, 'b');
  const Case cases[] = {
      {"no credentials", std::nullopt, "(none)"},
      {"user and password", HttpBasicAuth{"u", "p"}, "Basic dTpw"},
      {"empty user and password", HttpBasicAuth{"", ""}, "Basic Og=="},
      {"one padding character", HttpBasicAuth{"ab", "cd"}, "Basic YWI6Y2Q="},
      {"no padding", HttpBasicAuth{"abc", "de"}, "Basic YWJjOmRl"},
      {"UTF-8 password", HttpBasicAuth{"zor-admin", "P\xc3\xa4ss\xe2\x82\xac"}, "Basic em9yLWFkbWluOlDDpHNz4oKs"},
      // longer than the line's first memory block
      {"longest credentials", HttpBasicAuth{longUser, longPassword},
       "Basic YWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWFhYWE6YmJiYmJiYmJiYmJiYmJiYmJiYmJiYmJi"
       "YmJiYmJiYmJiYmJiYmJiYmJiYmJiYmI="},
      {"none after some", std::nullopt, "(none)"},
  };
  const std::string url = server_.Url("/echo");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    request.url = url;
    request.body = "b";
    request.basicAuth = c.auth;
    ASSERT_TRUE(client_->Post(request).Complete());
    EXPECT_EQ(server_.seen().back().authorization, c.expected);
  }
}

// The client keeps its header lines from request to request: each request still carries its
// own headers and no others, whichever came before it; a zero inside a value ends that line and
// starts no other.
TEST_F(HttpClientTest, EachRequestCarriesItsOwnHeaders) {
  struct Case {
    const char* name;
    std::vector<HttpHeader> headers;
    std::optional<HttpBasicAuth> auth;
    const char* soapAction;
    const char* contentType;
    const char* accept;
    const char* authorization;
  };
  const std::string longAction = "\"urn:pbx#" + std::string(300, 'a') + "\"";
  const Case cases[] = {
      {"three headers and credentials",
       {{"Content-Type", "text/xml"}, {"Accept", "text/xml"}, {"SOAPAction", "\"urn:pbx#Admin\""}},
       HttpBasicAuth{"u", "p"}, "\"urn:pbx#Admin\"", "text/xml", "text/xml", "Basic dTpw"},
      {"another action, no credentials", {{"SOAPAction", "\"urn:pbx#Poll\""}}, std::nullopt, "\"urn:pbx#Poll\"", "",
       "*/*", "(none)"},  // curl's own Accept where the caller gives none
      {"no headers at all", {}, HttpBasicAuth{"ab", "cd"}, "", "", "*/*", "Basic YWI6Y2Q="},
      {"a long line", {{"SOAPAction", longAction}, {"Accept", "*/*"}}, std::nullopt, longAction.c_str(), "", "*/*",
       "(none)"},
      {"a zero inside a value", {{"SOAPAction", std::string_view("\"a\"\0X-Evil: 1", 13)}, {"Accept", "text/xml"}},
       HttpBasicAuth{"u", "p"}, "\"a\"", "", "text/xml", "Basic dTpw"},
  };
  const std::string url = server_.Url("/echo");
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
      HttpRequest request;
      request.url = url;
      request.headers = c.headers;
      request.body = "b";
      request.basicAuth = c.auth;
      ASSERT_TRUE(client_->Post(request).Complete());
      const Seen seen = server_.seen().back();
      EXPECT_EQ(seen.soapAction, c.soapAction);
      EXPECT_EQ(seen.contentType, c.contentType);
      EXPECT_EQ(seen.accept, c.accept);
      EXPECT_EQ(seen.authorization, c.authorization);
      EXPECT_FALSE(seen.hasExpect);
      EXPECT_FALSE(seen.hasInjected);
    }
  }
}

TEST_F(HttpClientTest, ReusesOneConnectionForSeveralRequests) {
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(Post("/echo", std::to_string(i)).Complete());
  }
  std::set<int> ports;
  for (const Seen& s : server_.seen()) ports.insert(s.remotePort);
  EXPECT_EQ(ports.size(), 1u);
}

TEST_F(HttpClientTest, ReconnectsWhenTheServerClosedTheConnection) {
  ASSERT_TRUE(Post("/echo").Complete());
  const int port = server_.port();
  server_.Stop();  // closes the kept connection
  LoopbackServer again(port);
  ASSERT_EQ(again.port(), port);

  HttpRequest request;
  const std::string url = again.Url("/echo");
  request.url = url;
  request.body = "after";
  const HttpExchange& answer = client_->Post(request);
  ASSERT_TRUE(answer.Complete()) << answer.errorText;
  EXPECT_EQ(answer.body, "echo:after");
  EXPECT_EQ(again.seen().size(), 1u);
  client_->Disconnect();  // before `again` stops
}

TEST_F(HttpClientTest, DisconnectMakesTheNextRequestUseANewConnection) {
  ASSERT_TRUE(Post("/echo").Complete());
  client_->Disconnect();
  ASSERT_TRUE(Post("/echo").Complete());
  const std::vector<Seen> seen = server_.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].remotePort, seen[1].remotePort);
}

TEST_F(HttpClientTest, TimeOutIsReportedAndTheClientStaysUsable) {
  const HttpExchange& late = Post("/slow", "<Poll/>", 300);
  EXPECT_EQ(late.error, HttpError::Timeout);
  EXPECT_EQ(late.status, 0);
  EXPECT_TRUE(late.requestSent);
  EXPECT_FALSE(late.errorText.empty());
  server_.ReleaseSlow();

  const HttpExchange& next = Post("/echo", "again");
  ASSERT_TRUE(next.Complete()) << next.errorText;
  EXPECT_EQ(next.body, "echo:again");
}

TEST_F(HttpClientTest, ServerErrorStatusIsACompleteExchangeWithItsBody) {
  const HttpExchange& answer = Post("/fault");
  EXPECT_TRUE(answer.Complete());
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, "<fault>bad</fault>");
}

TEST_F(HttpClientTest, CutOffBodyIsReportedWithWhatArrived) {
  const HttpExchange& answer = Post("/cut");
  EXPECT_EQ(answer.error, HttpError::ResponseCutOff);
  EXPECT_EQ(answer.status, 200);
  EXPECT_TRUE(answer.requestSent);
  EXPECT_EQ(answer.body, "<partial/>");

  ASSERT_TRUE(Post("/echo").Complete());  // a new connection after the broken one
}

TEST_F(HttpClientTest, ResponseLongerThanTheLimitIsRefused) {
  const std::string url = server_.Url("/big");
  HttpRequest request;
  request.url = url;
  request.maxResponseBytes = 4096;
  EXPECT_EQ(client_->Post(request).error, HttpError::BadResponse);
  request.maxResponseBytes = 5000;
  const HttpExchange& answer = client_->Post(request);
  ASSERT_TRUE(answer.Complete());
  EXPECT_EQ(answer.body.size(), 5000u);
}

TEST_F(HttpClientTest, EmptyBodyIsPostedAsEmpty) {
  ASSERT_TRUE(Post("/echo", "").Complete());
  EXPECT_EQ(server_.seen().back().body, "");
  EXPECT_EQ(client_->Last().body, "echo:");
}

TEST(HttpClient, RefusedConnectionIsAConnectFailure) {
  int port = 0;
  {
    LoopbackServer gone;
    port = gone.port();
  }  // nothing listens there any more
  auto client = HttpClient::Create();
  HttpRequest request;
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/echo";
  request.url = url;
  request.timeoutMs = 2000;
  const HttpExchange& answer = client->Post(request);
  EXPECT_EQ(answer.error, HttpError::ConnectFailed);
  EXPECT_EQ(answer.status, 0);
  EXPECT_FALSE(answer.requestSent);
}

TEST(HttpClient, UnusableRequestsAreRefusedBeforeAnythingIsSent) {
  LoopbackServer server;
  const std::string url = server.Url("/echo");
  const HttpHeader injected[] = {{"SOAPAction", "\"a\"\r\nX-Evil: 1"}};
  const HttpHeader unnamed[] = {{"", "value"}};
  struct Case {
    const char* name;
    std::function<void(HttpRequest&)> spoil;  // applied to a good request
  };
  const Case cases[] = {
      {"ftp URL", [](HttpRequest& r) { r.url = "ftp://127.0.0.1/x"; }},
      {"file URL", [](HttpRequest& r) { r.url = "file:///etc/passwd"; }},
      {"empty URL", [](HttpRequest& r) { r.url = ""; }},
      {"no scheme", [](HttpRequest& r) { r.url = "127.0.0.1:80/x"; }},
      {"no host", [](HttpRequest& r) { r.url = "http://"; }},
      {"line break in a header", [&](HttpRequest& r) { r.headers = injected; }},
      {"header without a name", [&](HttpRequest& r) { r.headers = unnamed; }},
      {"line break in the user", [](HttpRequest& r) { r.basicAuth = HttpBasicAuth{"u\r\nX: 1", "p"}; }},
      {"no time-out", [](HttpRequest& r) { r.timeoutMs = 0; }},
  };
  auto client = HttpClient::Create();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpRequest request;
    request.url = url;
    c.spoil(request);
    const HttpExchange& answer = client->Post(request);
    EXPECT_EQ(answer.error, HttpError::BadRequest);
    EXPECT_FALSE(answer.requestSent);
  }
  EXPECT_TRUE(server.seen().empty());
}

TEST(HttpClient, ConcurrentClientsRunIndependently) {
  // One server per client: the clients race each other here, not the servers' workers.
  constexpr int kClients = 6;
  constexpr int kRequests = 10;
  std::vector<std::unique_ptr<LoopbackServer>> servers;
  for (int c = 0; c < kClients; ++c) {
    servers.push_back(std::make_unique<LoopbackServer>());
    ASSERT_GT(servers.back()->port(), 0);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int c = 0; c < kClients; ++c) {
    threads.emplace_back([&, c] {
      auto client = HttpClient::Create();
      const std::string url = servers[c]->Url("/echo");
      for (int i = 0; i < kRequests; ++i) {
        const std::string body = std::to_string(c) + "/" + std::to_string(i);
        HttpRequest request;
        request.url = url;
        request.body = body;
        const HttpExchange& answer = client->Post(request);
        if (!answer.Complete() || answer.body != "echo:" + body) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (const auto& server : servers) {
    std::set<int> ports;
    for (const Seen& s : server->seen()) ports.insert(s.remotePort);
    EXPECT_EQ(server->seen().size(), static_cast<size_t>(kRequests));
    EXPECT_EQ(ports.size(), 1u);  // each client kept its connection
  }
}

}  // namespace
