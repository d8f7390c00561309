// One attack on a running Pelquin at a time, while the service's resident
// memory, descriptors and threads are sampled from /proc and /api/Version
// is timed every 100 ms. Prints one table row:
//   attack | RSS before / peak / after | descriptors before / peak / after |
//   threads before / peak / after | Version p50 / max during | note
// Usage: held_resources_attack ATTACK HTTP_PORT HTTPS_PORT PID [COMMAND...]
// ATTACK: h2-window0, h2-files, h2-bodies, setport-leavers, facematch-leavers;
// with a COMMAND, the attack is that command (the row is named ATTACK and
// its note is the command's last line of output).
#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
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
  } else {
    std::fprintf(stderr, "unknown attack %s\n", attack.c_str());
    return 2;
  }
  clients.clear();  // the attacker leaves
  watch.Finish(attack, note);
  return 0;
}
