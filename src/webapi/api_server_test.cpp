// The server and router over real sockets, in process: answer forms, the
// router's own answers, front-end files, the reader lock, bad input, stop.
#include "webapi/api_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "support/http_client.h"
#include "webapi/answer_forms.h"
#include "webapi/envelope.h"
#include "net/body_budget.h"
#include "net/http_date.h"
#include "device/devices.h"
#include "webapi/web_api_router.h"
#include "webapi/worker_pool.h"

namespace pelquin::webapi {
namespace {

using testing::FreePort;
using testing::Get;
using testing::HttpResult;
using testing::Request;

// The whole body of /api/Version, compared byte for byte, so the order of the fields counts as
// well.
const char kVersionJson[] = R"({"code":"0","retcode":"0","retmsg":"v3.3.4","errmsg":""})";

// A gate a test opens once: handlers wait on it.
class Latch {
 public:
  // The flag is set under the mutex, so a waiter cannot miss the wake-up between its check and its
  // sleep. It stays set: a Wait that comes after Open returns at once.
  void Open() {
    std::lock_guard<std::mutex> lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Gives each test the full router, a pool of eight workers and a temporary folder. The server is
// not started in SetUp, so that a test can first add routes, set a log sink or replace the router.
// Members are destroyed from the last to the first: the server goes before the router, then the
// pool, then the devices, and a new member has to be placed with that in mind.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_ = getWebApiRouter(&workers_, &devices_, [](std::string_view) {});
    auto* env = platform::Env::Default();
    ASSERT_TRUE(env->MakeTempFolder("pelquin-web-", &root_).ok());
  }
  void StartServer() {
    server_ = std::make_unique<ApiServer>(router_);
    // Port 0 lets the system pick a free port, so tests running side by side do not collide; the
    // number is known only after the start.
    ASSERT_TRUE(server_->Start("127.0.0.1:0").ok());
    port_ = server_->port();
  }
  void TearDown() override {
    // Empty in a test that runs a server of its own.
    if (server_) server_->Stop();
  }
  void WriteFile(const std::string& relative, const std::string& text) {
    auto* env = platform::Env::Default();
    std::string path = env->JoinPath(root_, relative);
    // The relative names are written with "/", so what stands before the last one is the folder to
    // make.
    env->CreateFolders(path.substr(0, path.rfind('/')));
    ASSERT_TRUE(env->WriteFile(path, text, platform::FileAccess::kEveryone).ok());
  }

  static constexpr size_t kWorkers = 8;
  device::Devices devices_;  // outlives the work queued for it
  WorkerPool workers_{kWorkers};  // outlives the server and the router
  std::shared_ptr<Router> router_;
  std::unique_ptr<ApiServer> server_;
  uint16_t port_ = 0;
  std::string root_;
};

TEST_F(ServerTest, AnswerFormsFollowCallbackAndIe) {
  StartServer();
  const std::string json = kVersionJson;
  struct Case {
    std::string query;
    std::string content_type;
    std::string body;
    bool allow_headers;  // Access-Control-Allow-Headers present
  };
  // One character more than IsSafeCallback takes.
  const std::string long_callback(129, 'a');
  // The last column follows whether a callback was given, not whether it was echoed: parseParam
  // sets the header only when the callback is empty, so a refused one gets plain JSON without it.
  // Escapes are decoded in names too: %62 is "b", which makes call%62ack=c%62 the same as
  // callback=cb. Of two callbacks the first counts, and ie has to be exactly "1".
  const Case cases[] = {
      {"", "application/json; charset=utf-8", json, true},
      {"?callback=cb", "application/javascript; charset=utf-8", "cb(" + json + ");", false},
      {"?ie=1", "text/html; charset=utf-8", json, true},
      {"?ie=true", "application/json; charset=utf-8", json, true},
      {"?ie=01", "application/json; charset=utf-8", json, true},
      {"?callback=cb&ie=1", "application/javascript; charset=utf-8", "cb(" + json + ");", false},
      {"?callback=&ie=1", "text/html; charset=utf-8", json, true},
      {"?callback=jQuery123_456.done$", "application/javascript; charset=utf-8",
       "jQuery123_456.done$(" + json + ");", false},
      {"?callback=cb&callback=other", "application/javascript; charset=utf-8",
       "cb(" + json + ");", false},
      {"?call%62ack=c%62", "application/javascript; charset=utf-8", "cb(" + json + ");", false},
      // Callbacks that are not plain identifiers are never echoed.
      {"?callback=alert(1)//", "application/json; charset=utf-8", json, false},
      {"?callback=%3Cscript%3E", "application/json; charset=utf-8", json, false},
      {"?callback=a..b", "application/json; charset=utf-8", json, false},
      {"?callback=1abc", "application/json; charset=utf-8", json, false},
      {"?callback=" + long_callback, "application/json; charset=utf-8", json, false},
      {"?callback=%ff%fe", "application/json; charset=utf-8", json, false},
      // A malformed escape drops only its own pair.
      {"?ie=1&x=%zz", "text/html; charset=utf-8", json, true},
      {"?callback=%zz&ie=1", "text/html; charset=utf-8", json, true},
  };
  for (const Case& c : cases) {
    HttpResult r = Get(port_, "/api/Version" + c.query);
    ASSERT_TRUE(r.ok) << c.query << ": " << r.error;
    EXPECT_EQ(r.status, 200) << c.query;
    EXPECT_EQ(r.Header("Content-Type"), c.content_type) << c.query;
    EXPECT_EQ(r.body, c.body) << c.query;
    EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "*") << c.query;
    EXPECT_EQ(r.HasHeader("Access-Control-Allow-Headers"), c.allow_headers) << c.query;
    if (c.allow_headers) EXPECT_EQ(r.Header("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff") << c.query;
  }
}

TEST_F(ServerTest, RouterAnswersUnknownPathsAndWrongMethods) {
  StartServer();
  struct Case {
    std::string method;
    std::string target;
    int status;
    std::string body;
  };
  // Paths match exactly, so a trailing slash or other letter case makes an unknown path and gives
  // 404, while a known path with the wrong method gives 405. HEAD is not served by a GET route: it
  // gets the same status as other wrong methods, only without the body.
  const Case cases[] = {
      {"GET", "/api/ReadMsg/", 404, "Not Found"},
      {"GET", "/api/readmsg", 404, "Not Found"},
      {"GET", "/api/version", 404, "Not Found"},
      {"GET", "/nothing/here?x=1", 404, "Not Found"},
      {"POST", "/api/Version", 405, "Method Not Allowed"},
      {"OPTIONS", "/api/Version", 405, "Method Not Allowed"},
      {"DELETE", "/", 405, "Method Not Allowed"},
      {"POST", "/static/app.js", 405, "Method Not Allowed"},
      {"HEAD", "/api/Version", 405, ""},
      {"HEAD", "/nothing", 404, ""},
  };
  for (const Case& c : cases) {
    HttpResult r = Request(port_, c.method, c.target);
    ASSERT_TRUE(r.ok) << c.method << " " << c.target << ": " << r.error;
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(r.body, c.body) << c.method << " " << c.target;
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8") << c.target;
    // The router gives these answers itself; no endpoint ran, so parseParam has not set its
    // header.
    EXPECT_FALSE(r.HasHeader("Access-Control-Allow-Origin")) << c.target;
  }
}

TEST_F(ServerTest, FrontEndFilesWithConditionalAndRangeRequests) {
  WriteFile("dist/index.html", "<html>demo</html>");
  WriteFile("dist/static/app.js", "0123456789");
  WriteFile("dist/static/sub/index.html", "sub index");
  // The hidden file only makes the folder exist; without an index.html there is nothing to serve
  // for it.
  WriteFile("dist/static/empty-dir/.keep", "");
  // Lies two levels above dist/static, where ../../secret.txt leads, so a traversal that got
  // through would find a real file.
  WriteFile("secret.txt", "must not be served");
  // A bare router with just the two routes below replaces the full one. This has to come before
  // StartServer, which hands router_ to the server.
  router_ = std::make_shared<Router>(&workers_, &devices_);
  router_->AddFile("/", root_ + "/dist/index.html");
  router_->AddFolder("/static", root_ + "/dist/static");
  StartServer();

  HttpResult index = Get(port_, "/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.body, "<html>demo</html>");
  EXPECT_EQ(index.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_FALSE(index.HasHeader("Access-Control-Allow-Origin"));

  HttpResult js = Get(port_, "/static/app.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.body, "0123456789");
  EXPECT_EQ(js.Header("Content-Type"), "text/javascript; charset=utf-8");
  const std::string modified = js.Header("Last-Modified");
  ASSERT_FALSE(modified.empty());

  // Sending the file's own date back is the edge of the rule: an equal time counts as not
  // modified.
  HttpResult not_modified = Get(port_, "/static/app.js", {"If-Modified-Since: " + modified});
  EXPECT_EQ(not_modified.status, 304);
  EXPECT_FALSE(not_modified.HasHeader("Content-Length"));
  EXPECT_TRUE(net::ParseHttpDate(not_modified.Header("Date")));
  EXPECT_EQ(not_modified.Header("X-Content-Type-Options"), "nosniff");
  // The same date in the two older forms HTTP allows (their weekday names
  // are not checked).
  const std::optional<int64_t> seconds = net::ParseHttpDate(modified);
  ASSERT_TRUE(seconds);
  // An HTTP date has fixed columns: in "Thu, 01 Jan 1970 00:00:00 GMT" the day starts at 5, the
  // month at 8, the year at 12 and the time at 17.
  const std::string weekday = modified.substr(0, 3);
  const std::string day = modified.substr(5, 2), month = modified.substr(8, 3);
  const std::string year = modified.substr(12, 4), time = modified.substr(17, 8);
  // For that same date the two forms would be "Sunday, 01-Jan-70 00:00:00 GMT" and "Thu Jan  1
  // 00:00:00 1970". The second pads a one-digit day with a space in place of the zero.
  for (const std::string& older :
       {"Sunday, " + day + "-" + month + "-" +
            year.substr(2) + " " + time + " GMT",
        weekday + " " + month + " " + (day[0] == '0' ? " " + day.substr(1) : day) + " " + time +
            " " + year}) {
    EXPECT_EQ(net::ParseHttpDate(older), seconds) << older;
    EXPECT_EQ(Get(port_, "/static/app.js", {"If-Modified-Since: " + older}).status, 304) << older;
  }
  testing::HttpOptions head;
  head.head = true;
  // The bare router has no /api/Version, hence 404 here and not the 405 of the full one. The
  // length given is that of the body left out.
  HttpResult head_answer = Request(port_, "HEAD", "/api/Version", {}, head);
  EXPECT_EQ(head_answer.status, 404);
  EXPECT_EQ(head_answer.Header("Content-Length"), "9");  // the size of "Not Found"
  EXPECT_EQ(head_answer.body, "");
  // A date before the file's last change brings the whole file again.
  HttpResult old = Get(port_, "/static/app.js", {"If-Modified-Since: Thu, 01 Jan 1970 00:00:00 GMT"});
  EXPECT_EQ(old.status, 200);
  EXPECT_EQ(old.body, "0123456789");

  struct RangeCase {
    std::string range;
    int status;
    std::string body;
    std::string content_range;
  };
  // The file's ten bytes are the digits of their own positions. Both ends of a range count, so 2-4
  // is "234"; "-2" means the last two bytes; an end past the file is cut to 9; a start at 10 is
  // already outside and gives 416. A unit other than bytes is ignored, and the whole file is sent
  // with 200.
  const RangeCase ranges[] = {
      {"bytes=2-4", 206, "234", "bytes 2-4/10"},
      {"bytes=7-", 206, "789", "bytes 7-9/10"},
      {"bytes=-2", 206, "89", "bytes 8-9/10"},
      {"bytes=5-100", 206, "56789", "bytes 5-9/10"},
      {"bytes=10-", 416, "Requested Range Not Satisfiable", "bytes */10"},
      {"bytes=0-1,4-5", 200, "0123456789", ""},  // several ranges: the whole file
      {"lines=1-2", 200, "0123456789", ""},
  };
  for (const RangeCase& c : ranges) {
    HttpResult r = Get(port_, "/static/app.js", {"Range: " + c.range});
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(r.body, c.body) << c.range;
    EXPECT_EQ(r.Header("Content-Range"), c.content_range) << c.range;
  }

  // A folder is answered with its index.html directly, with or without the trailing slash, and not
  // by a redirect.
  EXPECT_EQ(Get(port_, "/static/sub").body, "sub index");
  EXPECT_EQ(Get(port_, "/static/sub/").body, "sub index");
  // Traversal attempts, encoded or not, stay inside the folder.
  for (const char* target : {"/static/../../secret.txt", "/static/%2e%2e/%2e%2e/secret.txt",
                             "/static/..%2f..%2fsecret.txt", "/static/..\\..\\secret.txt",
                             "/static/empty-dir", "/static/missing.js", "/static/app.js%00.png",
                             "/static"}) {
    // The list holds more than climbing paths: app.js%00.png would become app.js if the name were
    // cut at the zero byte, and /static and empty-dir are folders without an index.html. Each gets
    // the same 404, so the answer does not tell a forbidden path from a missing one.
    HttpResult r = Get(port_, target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "Not Found") << target;
  }
  // A path that only starts like the folder is not inside it.
  EXPECT_EQ(Get(port_, "/staticfoo").status, 404);
}

TEST_F(ServerTest, VersionAndBusyAnswersComeWhileTheLockIsHeldAndAwaited) {
  Latch release;
  std::atomic<int> waiters_served{0};
  router_->Add("GET", "/test/hold", [&](RequestContext& c, device::ReaderHold&) {
    CallParams params = parseParam(c);
    release.Wait();
    RetMsg done;
    done.Code = "0";
    done.RetMssage = "held";
    returnWebCall(params, done, c);
    // Waiting, not trying: the loop below takes the lock for a moment to
    // look, and a trying holder arriving then would get the busy answer.
  }, ReaderTurn::kReaderWait);
  // Answers "0" with `text` once it runs.
  auto answer = [](RequestContext& c, const char* text) {
    CallParams params = parseParam(c);
    RetMsg done;
    done.Code = "0";
    done.RetMssage = text;
    returnWebCall(params, done, c);
  };
  router_->Add("GET", "/test/wait", [&](RequestContext& c, device::ReaderHold&) {
    waiters_served.fetch_add(1);
    answer(c, "waited");
  }, ReaderTurn::kReaderWait);
  router_->Add(
      "GET", "/test/try", [&](RequestContext& c, device::ReaderHold&) { answer(c, "tried"); },
      ReaderTurn::kReaderTry);
  StartServer();

  auto holder = std::async(std::launch::async, [&] { return Get(port_, "/test/hold"); });
  // Until the holder has the lock.
  for (;;) {
    // A hold won here is given back as soon as the condition has been evaluated, so the handler
    // can still get the lock; a failed try means that the handler has it.
    if (!devices_.TryHold()) break;
    // The wait of one millisecond paces the loop. It also ends the test, rather than looping
    // forever, when the holder is answered while the lock can still be taken.
    ASSERT_NE(holder.wait_for(std::chrono::milliseconds(1)), std::future_status::ready)
        << "the holder was answered before it held the lock";
  }
  std::vector<std::future<HttpResult>> waiters;
  for (int i = 0; i < 200; ++i) {
    waiters.push_back(std::async(std::launch::async, [&] {
      testing::HttpOptions options;
      // The answer can come only after release.Open() and the turns of those ahead in the queue,
      // hence the long limit.
      options.timeout_ms = 60000;
      return Request(port_, "GET", "/test/wait", {}, options);
    }));
  }

  // While one request holds the lock and two hundred wait for it:
  HttpResult version = Get(port_, "/api/Version");
  EXPECT_EQ(version.status, 200);
  EXPECT_EQ(version.body, kVersionJson);
  // A route that only tries the lock answers at once, and the busy answer takes the form the
  // caller asked for, here JSONP.
  HttpResult busy = Get(port_, "/test/try?callback=cb");
  EXPECT_EQ(busy.body, std::string("cb(") + ToJson(BusyAnswer()) + ");");
  // Still zero, which shows that the two answers above did not come after the lock had been let
  // go.
  EXPECT_EQ(waiters_served.load(), 0);
  // The waiting requests hold no worker: only the holder runs on one.
  EXPECT_EQ(workers_.threads(), 1u);

  release.Open();
  HttpResult held = holder.get();
  EXPECT_NE(held.body.find("held"), std::string::npos);
  // Each waiter gets its own answer once the holder has finished; none is turned away as busy.
  for (auto& w : waiters) {
    HttpResult r = w.get();
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_NE(r.body.find("waited"), std::string::npos);
  }
  EXPECT_EQ(waiters_served.load(), 200);
  // Two hundred requests queued on the lock never held more threads than
  // the pool's bound.
  EXPECT_LE(workers_.peak_threads(), kWorkers);
  // Released on every way out: the try-lock endpoint works again.
  EXPECT_NE(Get(port_, "/test/try").body.find("tried"), std::string::npos);
}

// The descriptors this process holds now; -1 where the system does not
// show them (/proc).
int DescriptorCount() {
  std::error_code ec;
  // The descriptor opened for this listing is counted too. It is in each count alike, so comparing
  // two counts still works.
  auto it = std::filesystem::directory_iterator("/proc/self/fd", ec);
  if (ec) return -1;
  int n = 0;
  // Server threads may close descriptors during the walk; with the error code a failed step ends
  // the loop instead of throwing.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

TEST_F(ServerTest, CallersWhoLeaveTheQueueAreDroppedUnlessTheRequestIsItsEffect) {
  Latch release;
  router_->Add("GET", "/test/hold", [&](RequestContext& c, device::ReaderHold&) {
    release.Wait();
    c.Send(200, "text/plain", "held");
  }, ReaderTurn::kReaderWait);
  std::atomic<int> dropped_runs{0}, effect_runs{0};
  // The limit of 1 MB lets in the bodies of 512 KB sent below, which the default limit for a route
  // would not.
  router_->Add("GET", "/test/read", [&](RequestContext& c, device::ReaderHold&) {
    dropped_runs.fetch_add(1);
    c.Send(200, "text/plain", "read");
  }, ReaderTurn::kReaderWait, 1024 * 1024);
  router_->Add("GET", "/test/effect", [&](RequestContext& c, device::ReaderHold&) {
    effect_runs.fetch_add(1);
    c.Send(200, "text/plain", "done");
  }, ReaderTurn::kReaderWait, kSmallBodyLimit, WhenCallerLeaves::kRunAnyway);
  StartServer();
  auto holder = std::async(std::launch::async, [&] {
    testing::HttpOptions options;
    options.timeout_ms = 120000;
    return Request(port_, "GET", "/test/hold", {}, options);
  });
  // Ends once the handler holds the lock. From then on each request for it has to queue, which the
  // counts below rely on.
  while (devices_.TryHold()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Taken while the holder's connection is already open, so only the callers that follow can raise
  // the number.
  const int descriptors_before = DescriptorCount();

  // Callers who send and leave at once: a request that only reads leaves
  // the queue with them, body and all; one run for its effect stays.
  const std::string body(512 * 1024, 'b');
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(testing::SendAndHangUp(
        port_, "GET /test/read HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body));
  }
  auto send_effects = [&](size_t count) {
    for (size_t i = 0; i < count; ++i) {
      ASSERT_TRUE(
          testing::SendAndHangUp(port_, "GET /test/effect HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
  };
  // Looks every 20 ms for up to 5 seconds and returns the last length seen, so that a failed check
  // shows the real number.
  auto wait_for_queue = [this](size_t length) {
    for (int i = 0; i < 250 && devices_.queued() != length; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return devices_.queued();
  };
  // Leaves twenty places free. An exact match with this number shows that the twenty reads sent
  // before have left the queue, since one still waiting would be counted as well.
  constexpr size_t kFirst = device::ReaderLock::kMaxQueued - 20;
  send_effects(kFirst);
  EXPECT_EQ(wait_for_queue(kFirst), kFirst);
  // The bodies of the dropped reads, 10 MB together, are given back before the lock is ever
  // released.
  EXPECT_EQ(net::BodyBytes::HeldByService(), 0u);
  // Their connections are closed, not kept until their turn.
  int descriptors = DescriptorCount();
  // Connections close in the background, so the number gets up to 2 seconds to fall, and a margin
  // of 5 is allowed. Where descriptors cannot be counted both values are -1, the loop does not
  // start and the check below is skipped.
  for (int i = 0; i < 100 && descriptors > descriptors_before + 5; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    descriptors = DescriptorCount();
  }
  if (descriptors_before >= 0) EXPECT_LE(descriptors, descriptors_before + 5);
  // Fills the twenty free places, so the queue is exactly at its bound.
  send_effects(20);
  EXPECT_EQ(wait_for_queue(device::ReaderLock::kMaxQueued), device::ReaderLock::kMaxQueued);
  // The queue is full: one more is told the reader is busy, at once.
  EXPECT_EQ(Get(port_, "/test/read").body, ToJson(BusyAnswer()));

  release.Open();
  EXPECT_EQ(holder.get().body, "held");
  // These callers have hung up, so no answer tells when their requests have run; the counter is
  // watched instead, for up to 5 seconds.
  for (int i = 0; i < 250 && effect_runs.load() < static_cast<int>(device::ReaderLock::kMaxQueued); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(effect_runs.load(), static_cast<int>(device::ReaderLock::kMaxQueued));
  // Has to stand before the next check, whose read is the first to run and raises the counter to
  // 1.
  EXPECT_EQ(dropped_runs.load(), 0);
  EXPECT_EQ(Get(port_, "/test/read").body, "read");
}

TEST_F(ServerTest, BadInputGetsAClearAnswerAndTheServerGoesOn) {
  router_->Add("GET", "/test/big", [](RequestContext& c, device::ReaderHold&) {
    CallParams params = parseParam(c);
    RetMsg big;
    // Large enough that a client who leaves after 100 bytes does so while the answer is still
    // being written.
    big.ErrMsg.assign(8 * 1024 * 1024, 'x');
    returnWebCall(params, big, c);
  }, ReaderTurn::kReaderTry);
  StartServer();

  HttpResult garbage = testing::SendRaw(port_, "THIS IS NOT HTTP\r\n\r\n");
  EXPECT_EQ(garbage.status, 400);

  std::string huge = "GET /api/Version HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(64 * 1024, 'a') +
                     "\r\n\r\n";
  EXPECT_EQ(testing::SendRaw(port_, huge).status, 431);

  // A long query (a photo or a feature) is no header: up to a megabyte.
  router_->Add("POST", "/test/upload", [](RequestContext& c) {
    // Answers with the size received, so the test can tell that the whole body arrived.
    c.Send(200, "text/plain", std::to_string(c.request().body.size()));
  }, Execution::kInline, 2 * 1024 * 1024);
  // 200 KB is more than the 64 KB refused as a header above, yet it is answered; 1100 KB passes
  // the megabyte and gets 414.
  HttpResult long_query = Get(port_, "/api/Version?photo=" + std::string(200 * 1024, 'A'));
  EXPECT_EQ(long_query.status, 200);
  EXPECT_EQ(long_query.body, kVersionJson);
  EXPECT_EQ(Get(port_, "/api/Version?photo=" + std::string(1100 * 1024, 'A')).status, 414);

  // Bodies are limited per route: small unless the route says otherwise.
  auto post = [&](const std::string& target, size_t size) {
    return testing::SendRaw(port_, "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                       std::to_string(size) + "\r\n\r\n" + std::string(size, 'b'));
  };
  // The body limit is applied before the route's own outcome: /nothing gets 413 and not 404, and
  // the POST to /api/Version gets 413 and not 405. The upload route, with its 2 MB, takes 1 MB and
  // refuses 3 MB.
  EXPECT_EQ(post("/api/Version", 100 * 1024).status, 413);
  EXPECT_EQ(post("/nothing", 100 * 1024).status, 413);
  HttpResult upload = post("/test/upload", 1024 * 1024);
  EXPECT_EQ(upload.status, 200);
  EXPECT_EQ(upload.body, std::to_string(1024 * 1024));
  EXPECT_EQ(post("/test/upload", 3 * 1024 * 1024).status, 413);

  // The absolute form of a target, as a proxy sends it.
  HttpResult absolute = testing::SendRaw(
      port_, "GET http://localhost:8989/api/Version?ie=1 HTTP/1.1\r\nHost: localhost\r\n\r\n");
  // Only the path and query of the absolute target choose the answer; the HTML label shows that
  // ie=1 came through.
  EXPECT_EQ(absolute.status, 200);
  EXPECT_EQ(absolute.Header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(absolute.body, kVersionJson);

  // Invalid UTF-8 and escapes in parameters do not disturb the answer.
  HttpResult odd = Get(port_, "/api/Version?ie=%ff&callback=%c3%28&%%%=1");
  // The callback decodes to the bytes C3 and 28, neither of them an identifier character, so it is
  // refused and plain JSON comes back.
  EXPECT_EQ(odd.status, 200);
  EXPECT_EQ(odd.body, kVersionJson);

  // Clients that go away after the first bytes of a large answer.
  for (int i = 0; i < 3; ++i) {
    testing::HttpOptions rude;
    rude.close_after_bytes = 100;
    HttpResult cut = testing::SendRaw(port_, "GET /test/big HTTP/1.1\r\nHost: x\r\n\r\n", rude);
    EXPECT_FALSE(cut.ok);
  }
  // The server still answers, and the lock comes back once the failed
  // writes have ended.
  RetMsg big;
  big.ErrMsg.assign(8 * 1024 * 1024, 'x');
  HttpResult after;
  testing::HttpOptions patient;
  patient.timeout_ms = 60000;  // 8 MB through the sanitizer build on a loaded machine
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The route only tries the lock, so a busy answer means that an interrupted write still holds
  // it. The loop asks again every 50 ms until another answer comes or a minute has passed.
  do {
    after = testing::SendRaw(port_, "GET /test/big HTTP/1.1\r\nHost: x\r\n\r\n", patient);
    if (after.body != ToJson(BusyAnswer())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(after.status, 200);
  // Compared inside EXPECT_TRUE so that a failure prints the first 100 bytes and not two texts of
  // 8 MB.
  EXPECT_TRUE(after.body == ToJson(big)) << after.body.substr(0, 100);
  EXPECT_EQ(Get(port_, "/api/Version").body, kVersionJson);
}

TEST_F(ServerTest, StopFreesThePortLetsRunningRequestsFinishAndRestartWorks) {
  Latch entered;
  router_->Add("GET", "/test/slow", [&](RequestContext& c) {
    // Opened before the sleep, so that Stop below is called while the request is surely running.
    entered.Open();
    // Well within the 1000 ms of grace given to Stop, so the request can finish and its caller
    // still gets the answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CallParams params = parseParam(c);
    RetMsg done;
    done.RetMssage = "finished";
    returnWebCall(params, done, c);
  }, Execution::kOffIoThread);
  // A known port instead of 0, because the server has to come back on the same one after the stop.
  const uint16_t port = FreePort();
  ApiServer server(router_);
  ASSERT_TRUE(server.Start("localhost:" + std::to_string(port)).ok());
  EXPECT_EQ(server.port(), port);

  auto slow = std::async(std::launch::async, [&] { return Get(port, "/test/slow"); });
  entered.Wait();
  server.Stop(std::chrono::milliseconds(1000));
  // The port is closed by the time Stop returns, not some time later.
  EXPECT_FALSE(testing::PortAcceptsConnections(port));
  HttpResult finished = slow.get();
  EXPECT_EQ(finished.status, 200);
  EXPECT_NE(finished.body.find("finished"), std::string::npos);

  // The same object starts again; a stopped server need not be built anew.
  ASSERT_TRUE(server.Start("localhost:" + std::to_string(port)).ok());
  EXPECT_EQ(Get(port, "/api/Version").body, kVersionJson);

  // A second server cannot take the same port and says why.
  ApiServer other(router_);
  // The port is still held by the first server, so this start has to fail with a message that
  // names the listen step.
  platform::Status taken = other.Start("localhost:" + std::to_string(port));
  EXPECT_FALSE(taken.ok());
  EXPECT_NE(taken.message.find("listen tcp"), std::string::npos) << taken.message;
  server.Stop();

  // Addresses without a port do not listen.
  platform::Status no_port = other.Start("localhost:");
  EXPECT_FALSE(no_port.ok());
  EXPECT_NE(no_port.message.find("missing port"), std::string::npos) << no_port.message;
}

TEST_F(ServerTest, StartLogsTheListenAddress) {
  std::vector<std::string> lines;
  std::mutex m;
  router_->SetLogSink([&](std::string_view line) {
    std::lock_guard<std::mutex> lock(m);
    lines.emplace_back(line);
  });
  // The sink has to be set by now, because the line is logged inside Start.
  StartServer();
  ASSERT_EQ(lines.size(), 1u);
  // The line repeats the address passed to Start, so it ends in port 0 and not in the port the
  // system picked.
  EXPECT_EQ(lines[0], " ⇛ http server started on 127.0.0.1:0");
}

}  // namespace
}  // namespace pelquin::webapi
