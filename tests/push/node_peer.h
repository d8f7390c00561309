// A Node program from tests/push/ run as a peer of the push channel: lines
// go to its standard input, the JSON lines it prints are collected.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/env.h"
#include "support/service_process.h"

namespace pelquin::testing {

// The source tree, found through the installed folder's link to "asset".
inline std::string SourceDir() {
  // The error_code overload keeps a missing link from throwing. canonical() resolves the link
  // itself, so an "asset" that points to /src/asset yields /src; on failure the result is an empty
  // string.
  std::error_code ec;
  auto asset = std::filesystem::canonical(std::filesystem::path(InstallDir()) / "asset", ec);
  return ec ? std::string() : asset.parent_path().string();
}

// Only these two fixed paths are tried, in this order, and PATH is not searched. With neither
// present the result is empty, and the peer is then started with an empty program name.
inline std::string NodeProgram() {
  for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node"}) {
    if (platform::Env::Default()->PathExists(candidate, nullptr)) return candidate;
  }
  return "";
}

// One background thread fills lines_ and taken_, which grow in step so that an index means the
// same line in both; mutex_ guards them and ended_.
class NodePeer {
 public:
  NodePeer(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv = {NodeProgram(), SourceDir() + "/tests/push/" + script};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::Status s = platform::Env::Default()->StartProcess(argv, "", &child_);
    if (!s.ok()) {
      error_ = s.message;
      return;
    }
    reader_ = std::thread([this]() { ReadLines(); });
  }

  ~NodePeer() {
    // The order matters: killing the child ends its output, which lets ReadLines leave its
    // blocking Read; the thread is then joined before the members it uses are destroyed, and Wait
    // comes last.
    if (child_) {
      child_->Kill();
      if (reader_.joinable()) reader_.join();
      int code = 0;
      child_->Wait(&code);
    }
  }

  bool started() const { return child_ != nullptr; }
  const std::string& error() const { return error_; }

  // Needs a peer that started, since child_ is used unchecked. dump() without an indent escapes
  // line breaks, so each command is exactly one line.
  void Send(const nlohmann::json& command) { child_->Write(command.dump() + "\n"); }

  // The first line not yet taken whose "event" is `event`.
  std::optional<nlohmann::json> WaitFor(const std::string& event,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<nlohmann::json> found;
    // The predicate runs before the first wait, so a line that came earlier counts at once. Taking
    // a line marks it: two calls for "error message" give the first and then the second. Once the
    // output has ended the wait stops early with nothing found.
    cv_.wait_for(lock, timeout, [&]() {
      for (size_t i = 0; i < lines_.size(); ++i) {
        if (!taken_[i] && lines_[i].value("event", "") == event) {
          taken_[i] = true;
          found = lines_[i];
          return true;
        }
      }
      return ended_;
    });
    return found;
  }

  // Every line so far whose "event" is `event`.
  std::vector<nlohmann::json> All(const std::string& event) {
    // Ignores and leaves taken_ alone, so lines already handed out by WaitFor are counted here
    // too.
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<nlohmann::json> all;
    for (const auto& line : lines_) {
      if (line.value("event", "") == event) all.push_back(line);
    }
    return all;
  }

  // The first line the program prints when it has no "event" (a summary).
  std::optional<nlohmann::json> WaitForSummary(std::chrono::milliseconds timeout) {
    // Does not mark the line as taken: a second call returns the same summary.
    std::unique_lock<std::mutex> lock(mutex_);
    std::optional<nlohmann::json> found;
    cv_.wait_for(lock, timeout, [&]() {
      for (const auto& line : lines_) {
        if (!line.contains("event")) {
          found = line;
          return true;
        }
      }
      return ended_;
    });
    return found;
  }

 private:
  void ReadLines() {
    std::string pending;
    for (;;) {
      std::string chunk;
      // A failed read and an empty chunk both count as the end of output; an unfinished line still
      // in pending is then dropped.
      if (!child_->Read(&chunk, 65536).ok() || chunk.empty()) break;
      pending += chunk;
      size_t newline;
      // A chunk may hold several lines or part of one. From "A\nB" the loop takes A and leaves B
      // in pending until a later chunk brings its newline.
      while ((newline = pending.find('\n')) != std::string::npos) {
        // With exceptions off, text that is not JSON comes back discarded and is skipped; an
        // exception escaping this thread would end the whole test program.
        auto line = nlohmann::json::parse(pending.substr(0, newline), nullptr, false);
        pending.erase(0, newline + 1);
        if (line.is_discarded()) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(std::move(line));
        taken_.push_back(false);
        cv_.notify_all();
      }
    }
    // Set under the lock so that a waiter cannot miss it between its check and its sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    cv_.notify_all();
  }

  std::unique_ptr<platform::ChildProcess> child_;
  std::string error_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<nlohmann::json> lines_;
  std::vector<bool> taken_;
  bool ended_ = false;
};

}  // namespace pelquin::testing
