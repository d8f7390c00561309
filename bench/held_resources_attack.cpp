// One attack on a running Pelquin at a time, while the service's resident
// memory, descriptors and threads are sampled from /proc and /api/Version
// is timed every 100 ms. Prints one table row:
//   attack | RSS before / peak / after | descriptors before / peak / after |
//   threads before / peak / after | Version p50 / max during | note
// Usage: held_resources_attack ATTACK HTTP_PORT HTTPS_PORT PID [COMMAND...]
// ATTACK: h2-window0, h2-files, h2-bodies, setport-leavers, facematch-leavers,
// answered-closers, half-closers, tls-leavers, h2-long-target,
// expect-continue, big-cookie, bare-lf, te-gzip, body-share, file-share,
// chunk-ext, push-pings, push-links, push-links-2 (the push channel's port
// in the environment's PUSH_PORT); with a COMMAND, the attack is that
// command (the row is named ATTACK and its note is the command's last line
// of output).
#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/http2_client.h"
#include "support/program_run.h"
#include "support/raw_push_link.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using pelquin::testing::Http2Client;

struct Sample {
  long rss_kb = 0;
  int descriptors = 0;
  int threads = 0;
};

Sample Take(long pid) {
  Sample s;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) s.rss_kb = std::atol(line.c_str() + 6);
    if (line.rfind("Threads:", 0) == 0) s.threads = std::atoi(line.c_str() + 8);
  }
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    ++s.descriptors;
  }
  return s;
}

// One HTTP/1.1 request on a new connection; the answer's first line and
// body ("" when none came within the time).
std::string Exchange(uint16_t port, const std::string& raw, std::chrono::milliseconds timeout) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return "";
  asio::write(socket, asio::buffer(raw), ec);
  std::string answer;
  std::array<char, 4096> buffer;
  const auto deadline = Clock::now() + timeout;
  socket.non_blocking(true);
  while (Clock::now() < deadline) {
    size_t n = socket.read_some(asio::buffer(buffer), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    if (ec) break;
    answer.append(buffer.data(), n);
    const size_t head = answer.find("\r\n\r\n");
    if (head == std::string::npos) continue;
    const size_t length_at = answer.find("Content-Length: ");
    if (length_at != std::string::npos &&
        answer.size() >= head + 4 + std::stoul(answer.substr(length_at + 16))) {
      break;
    }
  }
  return answer;
}

// As Exchange, with the sending side shut once the request is written.
std::string ExchangeHalfClosed(uint16_t port, const std::string& raw,
                               std::chrono::milliseconds timeout) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return "";
  asio::write(socket, asio::buffer(raw), ec);
  socket.shutdown(tcp::socket::shutdown_send, ec);
  std::string answer;
  std::array<char, 4096> buffer;
  const auto deadline = Clock::now() + timeout;
  socket.non_blocking(true);
  while (Clock::now() < deadline) {
    size_t n = socket.read_some(asio::buffer(buffer), ec);
    if (ec == asio::error::would_block) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    if (ec) break;
    answer.append(buffer.data(), n);
  }
  return answer;
}

// A request over TLS, then close_notify and the socket closed at once.
void SendOverTlsAndLeave(uint16_t port, const std::string& raw) {
  asio::io_context ioc;
  asio::ssl::context context(asio::ssl::context::tls_client);
  context.set_verify_mode(asio::ssl::verify_none);
  asio::ssl::stream<tcp::socket> stream(ioc, context);
  boost::system::error_code ec;
  stream.lowest_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (!ec) stream.handshake(asio::ssl::stream_base::client, ec);
  if (!ec) asio::write(stream, asio::buffer(raw), ec);
  if (!ec) SSL_shutdown(stream.native_handle());
  stream.lowest_layer().close(ec);
}

// The time from sending `raw` to the first bytes of an answer (`timeout`
// when none came).
std::chrono::milliseconds FirstBytesAfter(uint16_t port, const std::string& raw,
                                          std::chrono::milliseconds timeout) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return timeout;
  const auto start = Clock::now();
  asio::write(socket, asio::buffer(raw), ec);
  socket.non_blocking(true);
  std::array<char, 256> buffer;
  while (Clock::now() - start < timeout) {
    socket.read_some(asio::buffer(buffer), ec);
    if (ec != asio::error::would_block) break;
    std::this_thread::sleep_for(1ms);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// How many of `answers` begin with `status_line`, after any interim
// (1xx) answers.
int Starting(const std::vector<std::string>& answers, const std::string& status_line) {
  int n = 0;
  for (const std::string& a : answers) {
    size_t at = 0;
    while (a.compare(at, 10, "HTTP/1.1 1") == 0 && a.find("\r\n\r\n", at) != std::string::npos) {
      at = a.find("\r\n\r\n", at) + 4;
    }
    n += a.compare(at, status_line.size(), status_line) == 0;
  }
  return n;
}

void SendAndClose(uint16_t port, const std::string& raw) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (!ec) asio::write(socket, asio::buffer(raw), ec);
}

std::string Get(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

class Watch {
 public:
  Watch(long pid, uint16_t http_port) : pid_(pid), http_port_(http_port) {
    before_ = Take(pid_);
    peak_ = before_;
    sampler_ = std::thread([this] {
      while (!stop_) {
        Sample s = Take(pid_);
        {
          std::lock_guard<std::mutex> lock(mutex_);
          peak_.rss_kb = std::max(peak_.rss_kb, s.rss_kb);
          peak_.descriptors = std::max(peak_.descriptors, s.descriptors);
          peak_.threads = std::max(peak_.threads, s.threads);
        }
        std::this_thread::sleep_for(50ms);
      }
    });
    timer_ = std::thread([this] {
      while (!stop_) {
        const auto start = Clock::now();
        std::string answer = Exchange(http_port_, Get("/api/Version"), 10s);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          version_ms_.push_back(answer.find("v3.3.4") == std::string::npos ? 10000.0 : ms);
        }
        std::this_thread::sleep_for(100ms);
      }
    });
  }

  // Stops timing; `after` is sampled once the attack has ended and settled.
  void Finish(const std::string& attack, const std::string& note) {
    stop_ = true;
    sampler_.join();
    timer_.join();
    std::this_thread::sleep_for(3s);
    const Sample after = Take(pid_);
    std::sort(version_ms_.begin(), version_ms_.end());
    const double p50 = version_ms_.empty() ? 0 : version_ms_[version_ms_.size() / 2];
    const double max = version_ms_.empty() ? 0 : version_ms_.back();
    std::printf("| %s | %ld / %ld / %ld MB | %d / %d / %d | %d / %d / %d | %.1f / %.1f ms | %s |\n",
                attack.c_str(), before_.rss_kb / 1024, peak_.rss_kb / 1024, after.rss_kb / 1024,
                before_.descriptors, peak_.descriptors, after.descriptors, before_.threads,
                peak_.threads, after.threads, p50, max, note.c_str());
  }

 private:
  long pid_;
  uint16_t http_port_;
  Sample before_, peak_;
  std::mutex mutex_;
  std::vector<double> version_ms_;
  std::atomic<bool> stop_{false};
  std::thread sampler_, timer_;
};

// Drives every client for `duration`.
void Drive(std::vector<std::unique_ptr<Http2Client>>& clients, std::chrono::milliseconds duration) {
  const auto end = Clock::now() + duration;
  while (Clock::now() < end) {
    for (auto& client : clients) client->RunUntil([] { return false; }, 20ms);
  }
}

// The reader's answer to a try-lock endpoint over HTTP/1.1 now.
std::string ReaderState(uint16_t http_port) {
  std::string answer = Exchange(http_port, Get("/api/GetSAMStatus"), 5s);
  if (answer.find("\"-6\"") != std::string::npos) return "reader busy";
  if (answer.find("0x90") != std::string::npos) return "reader free";
  return "reader: no answer";
}

// Polling sessions that post empty pings and never poll: each pong waits.
std::string PushPings(uint16_t push_port) {
  std::string payload;
  for (int i = 0; i < 100000; ++i) payload += "1:2";
  const std::string polling = "/socket.io/?EIO=3&transport=polling";
  int ended = 0;
  for (int session = 0; session < 4; ++session) {
    const std::string open = Exchange(push_port, Get(polling), 5s);
    const size_t sid_at = open.find("\"sid\":\"");
    if (sid_at == std::string::npos) return "no handshake";
    const std::string target = polling + "&sid=" + open.substr(sid_at + 7, 20);
    for (int post = 0; post < 40; ++post) {
      const std::string answer =
          Exchange(push_port, "POST " + target + " HTTP/1.1\r\nHost: x\r\nContent-Type: "
                              "text/plain;charset=UTF-8\r\nContent-Length: " +
                              std::to_string(payload.size()) + "\r\n\r\n" + payload, 10s);
      if (answer.find("invalid sid") != std::string::npos) {
        ++ended;
        break;
      }
    }
  }
  return std::to_string(ended) + " of 4 sessions of 4 million pings ended";
}

// WebSocket links of `origins` pages that send megabyte pings and read
// none of the pongs, until the service takes no more.
std::string PushLinks(uint16_t push_port, int links_per_origin, int origins) {
  using pelquin::testing::RawPushLink;
  std::vector<std::unique_ptr<RawPushLink>> links;
  for (int o = 0; o < origins; ++o) {
    for (int i = 0; i < links_per_origin; ++i) {
      links.push_back(std::make_unique<RawPushLink>(
          push_port, "http://hoarder" + std::to_string(o) + ".example"));
    }
  }
  const std::string ping = "2" + std::string(1000000, 'p');
  std::vector<RawPushLink::Sent> state(links.size(), RawPushLink::Sent::kSent);
  int refused = 0;
  for (size_t i = 0; i < links.size(); ++i) {
    if (!links[i]->open()) {
      state[i] = RawPushLink::Sent::kClosed;
      ++refused;
    }
  }
  for (int round = 0; round < 30; ++round) {
    bool any = false;
    for (size_t i = 0; i < links.size(); ++i) {
      if (state[i] != RawPushLink::Sent::kSent) continue;
      state[i] = links[i]->SendText(ping, 200ms);
      any = true;
    }
    if (!any) break;
  }
  int closed = 0;
  for (auto s : state) closed += s == RawPushLink::Sent::kClosed;
  return std::to_string(closed) + " of " + std::to_string(links.size()) + " links dropped (" +
         std::to_string(refused) + " refused at the handshake)";
}

// Runs the program `words` names (no shell); its last line of output, or
// why it failed. What it says on standard error goes to ours.
std::string RunCommand(char** words, int count) {
  const pelquin::testing::ProgramRun run =
      pelquin::testing::RunToEnd(std::vector<std::string>(words, words + count));
  std::fputs(run.error.c_str(), stderr);
  std::string text = run.output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t last_break = text.find_last_of('\n');
  std::string last = last_break == std::string::npos ? text : text.substr(last_break + 1);
  if (run.exit_code != 0) last += " (attack failed)";
  return last;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s ATTACK HTTP_PORT HTTPS_PORT PID [COMMAND...]\n", argv[0]);
    return 2;
  }
  const std::string attack = argv[1];
  const auto http_port = static_cast<uint16_t>(std::atoi(argv[2]));
  const auto https_port = static_cast<uint16_t>(std::atoi(argv[3]));
  const long pid = std::atol(argv[4]);
  std::vector<std::unique_ptr<Http2Client>> clients;
  Watch watch(pid, http_port);
  std::string note;

  if (argc > 5) {
    note = RunCommand(argv + 5, argc - 5);
  } else if (attack == "h2-window0") {
    // 70 reader requests whose answers can never go out.
    clients.push_back(std::make_unique<Http2Client>(https_port, 0));
    for (int i = 0; i < 70; ++i) clients[0]->Get("/api/GetSAMStatus");
    Drive(clients, 3s);
    note = ReaderState(http_port) + " over HTTP/1.1 while the connection stays";
    Drive(clients, 2s);
  } else if (attack == "h2-files") {
    // Eleven connections with a hundred streams of a file each, never taken.
    for (int c = 0; c < 11; ++c) {
      clients.push_back(std::make_unique<Http2Client>(https_port, 0));
      for (int i = 0; i < 100; ++i) clients.back()->Get("/static/demo.js");
    }
    Drive(clients, 5s);
    int refused = 0;
    for (auto& client : clients) {
      for (int32_t id = 1; id < 200; id += 2) refused += client->response(id).status == 503;
    }
    note = std::to_string(refused) + " of 1100 streams answered 503";
  } else if (attack == "h2-bodies") {
    // A hundred 16 MB uploads on one connection that never end.
    clients.push_back(std::make_unique<Http2Client>(https_port));
    for (int i = 0; i < 100; ++i) {
      clients[0]->Post("/api/FPMatch", "", false, std::nullopt, 16 * 1024 * 1024 - 1);
    }
    Drive(clients, 5s);
    int refused = 0;
    for (int32_t id = 1; id < 200; id += 2) refused += clients[0]->response(id).status == 503;
    note = std::to_string(refused) + " of 100 uploads answered 503";
  } else if (attack.rfind("push-", 0) == 0) {
    const char* port_text = std::getenv("PUSH_PORT");
    const auto push_port = static_cast<uint16_t>(port_text ? std::atoi(port_text) : 0);
    if (attack == "push-pings") {
      note = PushPings(push_port);
    } else if (attack == "push-links") {
      note = PushLinks(push_port, 250, 1);
    } else {
      note = PushLinks(push_port, 150, 2);
    }
    note += "; " + ReaderState(http_port);
  } else if (attack == "setport-leavers" || attack == "facematch-leavers") {
    // Callers that send and leave while a read holds the reader.
    std::thread holder([http_port] {
      Exchange(http_port, Get("/api/ReadMsg?waitTime=20"), 40s);
    });
    std::this_thread::sleep_for(500ms);
    if (attack == "setport-leavers") {
      for (int i = 0; i < 1100; ++i) SendAndClose(http_port, Get("/api/SetPort?port=1001"));
    } else {
      const std::string body(16 * 1024 * 1024, 'a');
      const std::string head = "POST /api/FaceMatch HTTP/1.1\r\nHost: x\r\nContent-Type: "
                               "text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                               "\r\n\r\n";
      for (int i = 0; i < 40; ++i) SendAndClose(http_port, head + body);
    }
    std::this_thread::sleep_for(2s);
    note = "while the read waits";
    watch.Finish(attack, note);
    holder.join();
    return 0;
  } else if (attack == "answered-closers") {
    // Answered by a worker, then closed by the client, kept alive or not.
    for (int i = 0; i < 400; ++i) {
      Exchange(http_port, "GET /api/GetSAMStatus HTTP/1.1\r\nHost: x\r\nConnection: " +
                              std::string(i % 2 ? "close" : "keep-alive") + "\r\n\r\n", 5s);
    }
    note = "400 answered and closed; descriptors after";
  } else if (attack == "half-closers") {
    std::vector<std::string> answers;
    for (int i = 0; i < 50; ++i) {
      answers.push_back(ExchangeHalfClosed(http_port, Get("/api/GetSAMStatus"), 5s));
    }
    note = std::to_string(Starting(answers, "HTTP/1.1 200")) + " of 50 half-closed answered";
  } else if (attack == "tls-leavers") {
    std::thread holder([http_port] { Exchange(http_port, Get("/api/ReadMsg?waitTime=10"), 30s); });
    std::this_thread::sleep_for(500ms);
    for (int i = 0; i < 50; ++i) SendOverTlsAndLeave(https_port, Get("/api/takePhoto"));
    std::this_thread::sleep_for(2s);
    note = "50 close_notify while queued; descriptors after, reader still held";
    watch.Finish(attack, note);
    holder.join();
    return 0;
  } else if (attack == "h2-long-target") {
    clients.push_back(std::make_unique<Http2Client>(https_port));
    std::vector<int32_t> streams;
    for (int i = 0; i < 20; ++i) {
      streams.push_back(clients[0]->Get("/api/FaceMatch?image=" + std::string(100 * 1024, 'A')));
    }
    const int32_t version = clients[0]->Get("/api/Version");
    clients[0]->RunUntil([&] { return clients[0]->response(version).ended; }, 10s);
    int refused = 0;
    for (int32_t id : streams) refused += clients[0]->response(id).status == 414;
    note = std::to_string(refused) + " of 20 answered 414, Version after on the same connection: " +
           std::to_string(clients[0]->response(version).status);
  } else if (attack == "expect-continue") {
    const std::string body = "features=" + std::string(2000, 'A');
    std::chrono::milliseconds total{0};
    for (int i = 0; i < 50; ++i) {
      total += FirstBytesAfter(
          http_port, "POST /api/FPMatch HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\n"
                     "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n",
          2s);
    }
    note = "50 heads with Expect: 100-continue, " + std::to_string(total.count() / 50) +
           " ms each to the first answer bytes";
  } else if (attack == "big-cookie") {
    std::vector<std::string> answers;
    for (int i = 0; i < 100; ++i) {
      answers.push_back(Exchange(http_port, "GET /api/Version HTTP/1.1\r\nHost: x\r\nCookie: " +
                                                std::string(24 * 1024, 'c') + "\r\n\r\n", 5s));
    }
    note = std::to_string(Starting(answers, "HTTP/1.1 200")) + " of 100 with 24 KB cookies answered";
  } else if (attack == "bare-lf") {
    std::vector<std::string> answers;
    const auto start = Clock::now();
    for (int i = 0; i < 100; ++i) {
      answers.push_back(ExchangeHalfClosed(http_port, "GET /api/Version HTTP/1.1\nHost: x\n\n", 3s));
    }
    note = std::to_string(Starting(answers, "HTTP/1.1 400")) + " of 100 answered 400 in " +
           std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)
                              .count()) + " ms";
  } else if (attack == "te-gzip") {
    std::vector<std::string> answers;
    for (int i = 0; i < 100; ++i) {
      answers.push_back(ExchangeHalfClosed(
          http_port, "POST /api/FPMatch HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n" +
                         Get("/api/Version"), 3s));
    }
    int smuggled = 0;
    for (const std::string& a : answers) smuggled += a.find("v3.3.4") != std::string::npos;
    note = std::to_string(Starting(answers, "HTTP/1.1 400")) + " of 100 answered 400, " +
           std::to_string(smuggled) + " bodies read as requests";
  } else if (attack == "body-share") {
    // One page's whole bodies behind a held reader, then another page's.
    std::thread holder([http_port] { Exchange(http_port, Get("/api/ReadMsg?waitTime=10"), 30s); });
    std::this_thread::sleep_for(500ms);
    const std::string body(16 * 1024 * 1024, 'a');
    auto upload = [&](const std::string& origin) {
      return "POST /api/FaceMatch HTTP/1.1\r\nHost: x\r\nOrigin: " + origin +
             "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n\r\n" + body;
    };
    std::vector<std::thread> senders;
    for (int i = 0; i < 8; ++i) {
      senders.emplace_back([&] { Exchange(http_port, upload("http://hostile.example"), 4s); });
    }
    std::this_thread::sleep_for(2s);
    const std::string other = Exchange(http_port, upload("http://other.example").substr(0, 200), 1s);
    note = "another page's upload while 8 x 16 MB wait: " +
           (other.empty() ? std::string("accepted, waits") : other.substr(0, 12));
    for (auto& t : senders) t.join();
    watch.Finish(attack, note);
    holder.join();
    return 0;
  } else if (attack == "file-share") {
    for (int c = 0; c < 16; ++c) {
      clients.push_back(std::make_unique<Http2Client>(https_port, 0));
      for (int i = 0; i < 8; ++i) {
        clients.back()->Get("/static/demo.js", {{"referer", "http://hostile.example/"}});
      }
    }
    Drive(clients, 3s);
    const std::string other = Exchange(http_port, Get("/static/demo.js"), 5s);
    note = "another client's file while 128 streams stall: " + other.substr(0, 12);
  } else if (attack == "chunk-ext") {
    std::vector<std::thread> senders;
    std::vector<std::string> answers(4);
    for (int i = 0; i < 4; ++i) {
      senders.emplace_back([&, i] {
        answers[i] = Exchange(http_port,
                              "POST /api/FPMatch HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n1;e=" +
                                  std::string(64 * 1024 * 1024, 'x'),
                              20s);
      });
    }
    for (auto& t : senders) t.join();
    note = std::to_string(Starting(answers, "HTTP/1.1 400") + Starting(answers, "HTTP/1.1 431")) +
           " of 4 x 64 MB chunk extensions refused";
  } else {
    std::fprintf(stderr, "unknown attack %s\n", attack.c_str());
    return 2;
  }
  clients.clear();  // the attacker leaves
  watch.Finish(attack, note);
  return 0;
}
