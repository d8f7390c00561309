#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "platform/windows/stderr_windows.h"
#include "support/platform_test_support.h"

namespace pelquin::platform {
namespace {

using pelquin::testing::ScratchFolder;

// Streams whose original standard error is `handle` (they keep a copy).
std::unique_ptr<StandardStreams> StreamsWritingTo(HANDLE handle) {
  HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, handle);
  auto streams = std::make_unique<StandardStreams>();
  SetStdHandle(STD_ERROR_HANDLE, saved);
  return streams;
}

TEST(StandardStreamsTest, PipeNobodyReadsHoldsNoWriteBeyondItsTime) {
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 4096));
  std::unique_ptr<StandardStreams> streams = StreamsWritingTo(write_end);
  CloseHandle(write_end);
  std::string text(300 * 1024, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);

  size_t written = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(streams->WriteOriginalWithin(text, 100, &written).ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_LT(written, text.size());

  // The reader comes back: the rest goes out, nothing twice, nothing lost.
  std::string received;
  std::thread reader([&] {
    char buffer[8192];
    DWORD n = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) {
      received.append(buffer, n);
    }
  });
  while (written < text.size()) {
    size_t more = 0;
    Status s = streams->WriteOriginalWithin(std::string_view(text).substr(written), 1000, &more);
    ASSERT_TRUE(s.ok()) << s.message;
    written += more;
  }
  streams->WriteOriginal("");  // waits for the last piece
  streams.reset();             // the pipe's last writer: the reader sees its end
  reader.join();
  CloseHandle(read_end);
  EXPECT_TRUE(received == text) << received.size() << " bytes of " << text.size();
}

// The crash log: the handle (what the system writes crash reports with)
// and the C runtime's descriptor 2 both append to it, byte for byte.
TEST(StandardStreamsTest, RedirectedStandardErrorAppendsToTheFile) {
  ScratchFolder folder;
  const std::string path = folder.File("panic.log");
  FILE* older = std::fopen(path.c_str(), "wb");
  ASSERT_NE(older, nullptr);
  std::fputs("older run\n", older);
  std::fclose(older);

  StandardStreams streams;
  const int saved_fd = _dup(2);
  Status s = streams.RedirectToFile(path);
  DWORD n = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), "handle\n", 7, &n, nullptr);
  std::fputs("runtime\n", stderr);
  std::fflush(stderr);
  // Back to the test's own standard error.
  _dup2(saved_fd, 2);
  _close(saved_fd);
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
  ASSERT_TRUE(s.ok()) << s.message;

  std::string contents;
  ASSERT_TRUE(Env::Default()->ReadFile(path, &contents).ok());
  EXPECT_EQ(contents, "older run\nhandle\nruntime\n");
}

}  // namespace
}  // namespace pelquin::platform
