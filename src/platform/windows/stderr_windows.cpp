#include "platform/windows/stderr_windows.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/windows/error_windows.h"
#include "platform/windows/text_windows.h"

namespace pelquin::platform {

namespace {

// The most handed to one writing thread: on a timeout, at most this much
// counts as written while the reader has yet to take it.
constexpr size_t kPipeChunk = 64 * 1024;

// Writes all of `text`; the error number of the write that failed, or 0.
DWORD WriteAll(HANDLE handle, std::string_view text) {
  while (!text.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 20));
    DWORD n = 0;
    if (!::WriteFile(handle, text.data(), chunk, &n, nullptr)) return GetLastError();
    text.remove_prefix(n);
  }
  return 0;
}

bool Usable(HANDLE handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }

}  // namespace

StandardStreams::StandardStreams() {
  HANDLE current = GetStdHandle(STD_ERROR_HANDLE);
  HANDLE copy = nullptr;
  // A handle of our own: redirecting standard error closes the one the
  // process started with.
  if (Usable(current) && DuplicateHandle(GetCurrentProcess(), current, GetCurrentProcess(), &copy,
                                         0, FALSE, DUPLICATE_SAME_ACCESS)) {
    original_ = copy;
    original_is_pipe_ = GetFileType(copy) == FILE_TYPE_PIPE;
    original_is_console_ = GetFileType(copy) == FILE_TYPE_CHAR;
  }
}

StandardStreams::~StandardStreams() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (pipe_write_) {
    // A write that nobody reads would never end: cancel it.
    {
      std::lock_guard<std::mutex> write_lock(pipe_write_->mutex);
      if (pipe_write_->thread != nullptr) CancelSynchronousIo(pipe_write_->thread);
    }
    unsigned long ignored;
    FinishPipeWrite(0, &ignored);
  }
  if (original_ != nullptr) CloseHandle(original_);
}

void* StandardStreams::Target() const {
  return original_ != nullptr ? original_ : GetStdHandle(STD_ERROR_HANDLE);
}

Status StandardStreams::RedirectToFile(const std::string& path) {
  // Appending, shared: other processes may read the crash log meanwhile.
  HANDLE file = CreateFileW(Widen(path).c_str(), FILE_APPEND_DATA,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastErrorStatus("open " + path);
  // The C runtime's descriptor 2 too, so that what is written through it
  // (stderr, perror) lands in the same file, untranslated.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file),
                           _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    CloseHandle(file);
    return Status::Error(ERROR_INVALID_HANDLE, "open " + path + ": no descriptor for it");
  }
  std::fflush(stderr);
  if (_dup2(fd, 2) != 0) {
    _close(fd);
    return Status::Error(ERROR_INVALID_HANDLE, "open " + path + ": cannot make it descriptor 2");
  }
  _close(fd);
  _setmode(2, _O_BINARY);
  HANDLE now = reinterpret_cast<HANDLE>(_get_osfhandle(2));
  if (!SetStdHandle(STD_ERROR_HANDLE, now)) return LastErrorStatus("SetStdHandle");
  return Status::Ok();
}

void StandardStreams::WriteOriginal(std::string_view text) {
  std::lock_guard<std::mutex> lock(mutex_);
  unsigned long ignored;
  FinishPipeWrite(0, &ignored);  // keeps the order of the text
  HANDLE target = Target();
  if (Usable(target)) WriteAll(target, text);
}

bool StandardStreams::FinishPipeWrite(unsigned long long deadline_ms, unsigned long* error) {
  *error = 0;
  if (!pipe_write_) return true;
  {
    std::unique_lock<std::mutex> lock(pipe_write_->mutex);
    while (!pipe_write_->done) {
      if (deadline_ms == 0) {
        pipe_write_->done_cv.wait(lock);
        continue;
      }
      unsigned long long now = GetTickCount64();
      if (now >= deadline_ms) return false;
      pipe_write_->done_cv.wait_for(lock, std::chrono::milliseconds(deadline_ms - now));
    }
    *error = pipe_write_->error;
  }
  pipe_writer_.join();
  if (pipe_write_->thread != nullptr) CloseHandle(pipe_write_->thread);
  pipe_write_.reset();
  return true;
}

Status StandardStreams::StartPipeWrite(std::string_view text) {
  auto write = std::make_unique<PipeWrite>();
  write->text = std::string(text);
  PipeWrite* w = write.get();
  HANDLE target = Target();
  try {
    pipe_writer_ = std::thread([w, target] {
      HANDLE self = nullptr;
      DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
      {
        std::lock_guard<std::mutex> lock(w->mutex);
        w->thread = self;
      }
      DWORD error = WriteAll(target, w->text);
      std::lock_guard<std::mutex> lock(w->mutex);
      w->error = error;
      w->done = true;
      w->done_cv.notify_all();
    });
  } catch (const std::system_error& e) {
    return Status::Error(e.code().value(), std::string("stderr writer: ") + e.what());
  }
  pipe_write_ = std::move(write);
  return Status::Ok();
}

// A write to a pipe blocks while the pipe is full, and a pipe whose reader
// has stopped reading stays full. Such writes run on a thread of their own
// that this waits for until the deadline: a piece handed to that thread
// counts as written (it goes out once the reader reads), and the rest is
// left to the caller's next try. Files and consoles take a write at once.
Status StandardStreams::WriteOriginalWithin(std::string_view text, int timeout_ms,
                                            size_t* written) {
  std::lock_guard<std::mutex> lock(mutex_);
  *written = 0;
  // Without one of its own, the current standard error is the crash log.
  HANDLE target = original_;
  if (!Usable(target)) return Status::Error(ERROR_INVALID_HANDLE, "no standard error of its own");
  if (!original_is_pipe_) {
    DWORD error = WriteAll(target, text);
    if (error != 0) return ErrorStatus(error, "write stderr");
    *written = text.size();
    return Status::Ok();
  }
  const unsigned long long deadline =
      GetTickCount64() + static_cast<unsigned long long>(std::max(timeout_ms, 0)) + 1;
  for (;;) {
    unsigned long error = 0;
    if (!FinishPipeWrite(deadline, &error)) return Status::Ok();  // the reader is slow
    if (error != 0) return ErrorStatus(error, "write stderr");
    if (*written == text.size()) return Status::Ok();
    std::string_view piece = text.substr(*written, kPipeChunk);
    Status s = StartPipeWrite(piece);
    if (!s.ok()) return s;
    *written += piece.size();
  }
}

void StandardStreams::WriteStdout(std::string_view text) {
  std::lock_guard<std::mutex> lock(stdout_mutex_);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (Usable(out)) WriteAll(out, text);
}

}  // namespace pelquin::platform
