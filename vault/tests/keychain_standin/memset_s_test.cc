// The stand-in's memset_s: what it writes and what it refuses, as C11 describes the call.
#define __STDC_WANT_LIB_EXT1__ 1  // NOLINT: the standard's switch that declares memset_s
#include <errno.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>

namespace {

TEST(MemsetSStandin, WritesWhatItMayAndRefusesTheRest) {
  const struct {
    const char* name;
    bool null_block;
    rsize_t smax;
    rsize_t n;
    errno_t result;
    const char* after;  // the 8-byte buffer, once called, "x" where it was written
  } cases[] = {
      {"n bytes of smax", false, 8, 5, 0, "xxxxx..."},
      {"nothing", false, 8, 0, 0, "........"},
      {"n past smax sets smax and fails", false, 4, 6, EINVAL, "xxxx...."},
      {"smax past the largest size writes nothing", false, SIZE_MAX, 3, EINVAL, "........"},
      {"a null block fails", true, 8, 5, EINVAL, "........"},
  };
  for (const auto& c : cases) {
    std::string buffer(8, '.');
    void* block = c.null_block ? nullptr : buffer.data();
    EXPECT_EQ(memset_s(block, c.smax, 'x', c.n), c.result) << c.name;
    EXPECT_EQ(buffer, c.after) << c.name;
  }
}

}  // namespace
