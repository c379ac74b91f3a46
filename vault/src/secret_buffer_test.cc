// SecretBuffer: contents survive growth, and every block goes back zeroed over its capacity.
#include "secret_buffer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "test_memory.h"

namespace tamrix::vault {
namespace {

std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::string text_of(const SecretBuffer& buffer) {
  return {reinterpret_cast<const char*>(buffer.bytes().data()), buffer.size()};
}

TEST(SecretBuffer, GrowthKeepsTheBytesAndZeroesEachOldBlock) {
  test::CheckingMemory memory;
  {
    SecretBuffer buffer(memory);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
      std::string piece = "piece " + std::to_string(i) + ";";
      ASSERT_TRUE(buffer.append(bytes_of(piece)));
      expected += piece;
    }
    EXPECT_EQ(text_of(buffer), expected);
    EXPECT_GE(buffer.capacity(), buffer.size());
    EXPECT_GT(memory.released(), 1u) << "the buffer should have grown through several blocks";
    EXPECT_EQ(memory.live(), 1u);
  }
  EXPECT_EQ(memory.live(), 0u);
  EXPECT_EQ(memory.faults(), "");
}

TEST(SecretBuffer, ReadingIntoTheSpareRoom) {
  test::CheckingMemory memory;
  SecretBuffer buffer(memory);
  ASSERT_TRUE(buffer.reserve(8));
  std::span<unsigned char> room = buffer.spare();
  ASSERT_GE(room.size(), 8u);
  std::copy_n("secret", 6, room.begin());
  buffer.commit(6);
  EXPECT_EQ(text_of(buffer), "secret");
  EXPECT_EQ(buffer.spare().size(), buffer.capacity() - 6);
}

TEST(SecretBuffer, TruncateZeroesWhatItDrops) {
  SecretBuffer buffer;
  ASSERT_TRUE(buffer.append(bytes_of("keep|drop these")));
  buffer.truncate(4);
  EXPECT_EQ(text_of(buffer), "keep");
  std::span<unsigned char> dropped = buffer.spare();
  EXPECT_TRUE(std::all_of(dropped.begin(), dropped.end(), [](unsigned char b) { return b == 0; }));
  buffer.truncate(10);  // never grows
  EXPECT_EQ(text_of(buffer), "keep");
}

TEST(SecretBuffer, MoveHandsOverTheBlockAndWipeGivesItBack) {
  test::CheckingMemory memory;
  SecretBuffer first(memory);
  ASSERT_TRUE(first.append(bytes_of("token")));
  SecretBuffer second(std::move(first));
  EXPECT_EQ(first.size(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  EXPECT_EQ(first.capacity(), 0u);
  EXPECT_EQ(text_of(second), "token");
  EXPECT_EQ(memory.live(), 1u);

  SecretBuffer third(memory);
  ASSERT_TRUE(third.append(bytes_of("older")));
  third = std::move(second);  // the block third held goes back first
  EXPECT_EQ(text_of(third), "token");
  EXPECT_EQ(memory.live(), 1u);
  third.wipe();
  EXPECT_EQ(third.size(), 0u);
  EXPECT_EQ(memory.live(), 0u);
  EXPECT_EQ(memory.faults(), "");
}

TEST(SecretBuffer, FailedGrowthLeavesTheBufferAsItWas) {
  test::CheckingMemory memory;
  SecretBuffer buffer(memory);
  ASSERT_TRUE(buffer.append(bytes_of("abc")));
  memory.refuse_from_now();
  EXPECT_FALSE(buffer.append(bytes_of(std::string(10000, 'x'))));
  EXPECT_FALSE(buffer.reserve(1 << 20));
  EXPECT_EQ(text_of(buffer), "abc");
  EXPECT_TRUE(buffer.append({}));
}

// A byte pattern computed where it is written, so that no other copy of it is in memory.
unsigned char pattern_byte(std::size_t i) { return static_cast<unsigned char>(i * 131 + 17); }

// Forks a child that writes the pattern into `fill`'s memory and aborts with core files
// allowed, in a fresh folder; returns whether the core file it left holds the pattern, or
// nothing when no core file was written.
template <typename Fill>
std::optional<bool> core_holds_pattern(Fill fill) {
  char folder[] = "/tmp/tamrix-vault-core.XXXXXX";
  if (mkdtemp(folder) == nullptr) return std::nullopt;
  pid_t child = fork();
  if (child == 0) {
    struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
    struct rlimit hard;
    getrlimit(RLIMIT_CORE, &hard);
    unlimited.rlim_cur = hard.rlim_max;
    setrlimit(RLIMIT_CORE, &unlimited);
    if (chdir(folder) != 0) _exit(1);
    fill();
    abort();
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The search runs in a child of its own too: the pattern it builds and the core it reads
  // must not linger in this process's free memory, which the next child would inherit.
  pid_t searcher = fork();
  if (searcher == 0) {
    std::string expected;
    for (std::size_t i = 0; i < 256; ++i) expected += static_cast<char>(pattern_byte(i));
    int found = 2;  // no core file
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      std::ifstream file(entry.path(), std::ios::binary | std::ios::ate);
      std::string core(static_cast<std::size_t>(file.tellg()), '\0');
      file.seekg(0);
      file.read(core.data(), static_cast<std::streamsize>(core.size()));
      found = core.find(expected) != std::string::npos ? 1 : 0;
    }
    _exit(found);
  }
  waitpid(searcher, &status, 0);
  std::optional<bool> holds;
  if (WIFEXITED(status) && WEXITSTATUS(status) < 2) holds = WEXITSTATUS(status) == 1;
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  return holds;
}

// Even in a process that may dump core, the pages of a secret stay out of the core file.
TEST(SecretBuffer, PageMemoryStaysOutOfCoreFiles) {
  constexpr std::size_t kSize = 4096;
  std::optional<bool> control = core_holds_pattern([] {
    auto* block = static_cast<unsigned char*>(std::malloc(kSize));
    for (std::size_t i = 0; i < kSize; ++i) block[i] = pattern_byte(i);
  });
  if (!control.has_value() || !*control) {
    GTEST_SKIP() << "this system writes no core files with heap memory in them";
  }
  std::optional<bool> secret = core_holds_pattern([] {
    SecretBuffer buffer;
    if (!buffer.reserve(kSize)) _exit(1);
    std::span<unsigned char> room = buffer.spare();
    for (std::size_t i = 0; i < kSize; ++i) room[i] = pattern_byte(i);
    buffer.commit(kSize);
    abort();
  });
  ASSERT_TRUE(secret.has_value()) << "the child wrote no core file";
  EXPECT_FALSE(*secret);
}

}  // namespace
}  // namespace tamrix::vault
