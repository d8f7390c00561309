// Proof that the reader lock is held. Taking the lock (Devices::TryHold,
// Hold, HoldAsync) is the only way to get one, and the guarded state is
// reached only through it, so an operation that needs the lock takes a hold
// and cannot be called without one.
#pragma once

#include <utility>

namespace pelquin::device {

class Devices;
struct ReaderState;

// Gives the lock back when it goes (or at Release). Move-only: the router
// takes the lock on an I/O thread and moves the hold to the worker that runs
// the request. A hold is used by one thread at a time.
class ReaderHold {
 public:
  ReaderHold(ReaderHold&& other) noexcept : devices_(std::exchange(other.devices_, nullptr)) {}
  ReaderHold& operator=(ReaderHold&& other) noexcept {
    if (this != &other) {
      Release();
      devices_ = std::exchange(other.devices_, nullptr);
    }
    return *this;
  }
  ReaderHold(const ReaderHold&) = delete;
  ReaderHold& operator=(const ReaderHold&) = delete;
  ~ReaderHold() { Release(); }

  // Gives the lock back now (as a request's answer goes out); the hold then
  // holds nothing. Nothing happens when it holds nothing.
  void Release();
  bool held() const { return devices_ != nullptr; }

  // The devices whose lock this holds, and the state that lock guards.
  // Only while held.
  Devices& devices() const;
  ReaderState& state() const;

 private:
  friend class Devices;
  explicit ReaderHold(Devices* devices) : devices_(devices) {}

  Devices* devices_;
};

}  // namespace pelquin::device
