#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/env.h"
#include "support/platform_test_support.h"

namespace pelquin::platform {
namespace {

using pelquin::testing::ScratchFolder;

// Bytes that differ from place to place, so that a piece read twice, left
// out or moved shows.
std::string Pattern(size_t size) {
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return text;
}

TEST(ReadFileTest, ReadsEveryByteOfFilesOfEverySize) {
  ScratchFolder folder;
  Env* env = Env::Default();
  // Around the piece that lies beyond the reported size is read in, and
  // well past it.
  for (size_t size : {size_t{0}, size_t{1}, size_t{16383}, size_t{16384}, size_t{16385},
                      size_t{65536}, size_t{300000}}) {
    const std::string path = folder.File("file" + std::to_string(size));
    const std::string written = Pattern(size);
    {
      std::ofstream out(path, std::ios::binary);
      out.write(written.data(), static_cast<std::streamsize>(written.size()));
    }
    std::string read = "left over from before";
    ASSERT_TRUE(env->ReadFile(path, &read).ok()) << size;
    EXPECT_EQ(read.size(), size);
    EXPECT_TRUE(read == written) << "the bytes of a file of " << size << " differ";
  }
}

TEST(ReadFileTest, AFileThatIsNotThereIsAnErrorAndLeavesNothing) {
  ScratchFolder folder;
  std::string read = "left over from before";
  EXPECT_FALSE(Env::Default()->ReadFile(folder.File("absent"), &read).ok());
  EXPECT_TRUE(read.empty());
}

#ifndef _WIN32
// A pipe reports no size, as the files of /proc do: all of it lies beyond
// the size, and it arrives in pieces.
TEST(ReadFileTest, AFileThatReportsNoSizeIsReadToItsEnd) {
  ScratchFolder folder;
  const std::string path = folder.File("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const std::string written = Pattern(100000);
  std::thread writer([&] {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    // Small writes, so that reads return short pieces.
    for (size_t at = 0; at < written.size();) {
      ssize_t n = write(fd, written.data() + at, std::min<size_t>(5000, written.size() - at));
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    close(fd);
  });
  std::string read;
  Status s = Env::Default()->ReadFile(path, &read);
  writer.join();
  ASSERT_TRUE(s.ok()) << s.message;
  EXPECT_EQ(read.size(), written.size());
  EXPECT_TRUE(read == written);
}
#endif

}  // namespace
}  // namespace pelquin::platform
