// SecretBuffer: contents survive growth, and every block goes back zeroed over its capacity.
#include "secret_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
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

}  // namespace
}  // namespace tamrix::vault
