// The devices the service drives (the reader, the fingerprint scanner, the
// camera, the sound) as one object: the reader lock, the state it guards,
// and the few values read without it. main builds one and hands it to the
// router, the push channel, the application and the shutdown steps; a test
// builds its own.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "device/device_thread.h"
#include "device/family_call.h"
#include "device/reader_hold.h"
#include "device/reader_lock.h"
#include "device/reader_state.h"
#include "platform/env.h"

namespace pelquin::device {

class Devices {
 public:
  // `env` (which must outlive the object) is the system the device code
  // works through.
  // The family threads' deadline comes from the settings record, which is
  // filled by then. The newest Devices is the one whose family threads the
  // library wrappers use (FamilyThread).
  explicit Devices(platform::Env* env = platform::Env::Default());
  ~Devices();
  Devices(const Devices&) = delete;
  Devices& operator=(const Devices&) = delete;

  platform::Env* env() const { return env_; }

  // The reader lock, as ReaderLock takes it: first come, first served.
  // A hold when the lock is free, else nothing; never waits.
  std::optional<ReaderHold> TryHold();
  // Waits for the lock.
  ReaderHold Hold();
  // Calls `on_held` with the hold once the lock is free for it, at once or
  // from the hold given back before; no thread waits meanwhile. `on_held`
  // must not block. A ticket for CancelHold, or 0 when ReaderLock::kMaxQueued
  // requests wait already (`on_held` is dropped uncalled then).
  uint64_t HoldAsync(std::function<void(ReaderHold)> on_held);
  // Takes a waiting request out of the queue and drops its `on_held`
  // uncalled; false when it has had its turn.
  bool CancelHold(uint64_t ticket) { return lock_.Cancel(ticket); }
  size_t queued() { return lock_.queued(); }

  // The thread `family`'s library calls run on.
  DeviceThread& thread(Family family) {
    return family == Family::kReader ? reader_thread_ : scanner_thread_;
  }

  // Values read without the lock. Each is one atomic value: whoever reads
  // it takes it once and works with that copy.

  // The reader's port, 0 or less while none is known. The reader search
  // sets it without the lock (it only asks the library where the reader
  // is, and must not wait behind an hour-long read); the USB watch reads it
  // to decide on a search; SetPort sets it holding the lock. An operation
  // reads it once, so the port it closes is the one it opened.
  std::atomic<int32_t> m_iPort{0};
  // Baud rate of a serial reader port, set by the reader search beside
  // m_iPort and read by the serial open.
  std::atomic<int32_t> m_CurrBaud{0};
  // A reader search is running; clearing it ends the search after its
  // current try. The tray's stop entry and the USB watch read and clear it
  // from their own threads, never holding the lock.
  std::atomic<bool> findingReader{false};
  // The push channel's "end a read when the search finds no card" switch:
  // true at start, set from a page's event on an I/O thread (which never
  // waits for the lock) while the read loop may be reading.
  std::atomic<bool> readOnce{true};

 private:
  friend class ReaderHold;

  platform::Env* env_;
  ReaderLock lock_;
  ReaderState state_;  // only through a ReaderHold
  DeviceThread reader_thread_;
  DeviceThread scanner_thread_;
};

}  // namespace pelquin::device
