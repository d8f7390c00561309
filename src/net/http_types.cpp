/*
 * Compares header names, edits and looks up headers, cuts a request target at its first "?", and
 * signals once that a caller has left. MarkGone and Watch both settle the gone flag and the stored
 * watcher under one mutex, so a watcher registered as the connection closes is neither lost nor
 * run twice.
 */
#include "net/http_types.h"

#include <algorithm>

namespace pelquin::net {

namespace {
char FoldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

void CallerPresence::MarkGone() {
  std::function<void()> watcher;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the call that flips the flag goes on, so a second MarkGone runs nothing.
    if (gone_.exchange(true)) return;
    watcher = std::move(watcher_);
    watcher_ = nullptr;
  }
  // Runs with the mutex released: a watcher that calls Unwatch would otherwise deadlock.
  if (watcher) watcher();
}

void CallerPresence::Watch(std::function<void()> watcher) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!gone_.load()) {
      watcher_ = std::move(watcher);
      return;
    }
  }
  watcher();
}

void CallerPresence::Unwatch() {
  // Declared before the lock, so the old watcher and what it captured are destroyed after the
  // mutex is released.
  std::function<void()> dropped;
  std::lock_guard<std::mutex> lock(mutex_);
  dropped = std::move(watcher_);
  watcher_ = nullptr;
}

std::string_view HttpRequest::Path() const {
  std::string_view t = target;
  return t.substr(0, t.find('?'));
}

std::string_view HttpRequest::Query() const {
  std::string_view t = target;
  size_t q = t.find('?');
  return q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
}

std::string HttpRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualsIgnoreCase(key, name)) return value;
  }
  return "";
}

void HttpAnswer::RemoveHeader(std::string_view name) {
  std::erase_if(headers, [name](const auto& header) { return EqualsIgnoreCase(header.first, name); });
}

void HttpAnswer::SetHeader(std::string name, std::string value) {
  for (auto& [key, existing] : headers) {
    if (EqualsIgnoreCase(key, name)) {
      existing = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

}  // namespace pelquin::net
