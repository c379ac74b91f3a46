// End-to-end tests of streams of echo requests: many at once, answered in batches by every worker,
// and a very large one among small ones, answered whole, its memory given back once it is done.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "reply_lines.h"

namespace tamrix::testing {
namespace {

const std::string kCore = TAMRIX_CORE_PATH;

// The resident memory of `pid` in bytes, from /proc.
std::size_t resident_bytes(pid_t pid) {
  return static_cast<std::size_t>(status_kib(pid, "VmRSS")) * 1024;
}

std::string small_echo(int id) {
  return R"({"id":)" + std::to_string(id) +
         R"(,"method":"core.echo","params":{"b":[1,2.50],"a":"x"}})";
}

std::string small_reply(int id) { return result_line(id, R"({"a":"x","b":[1,2.5]})"); }

// Appends a member name of fixed width, quotes included.
void append_name(int i, std::string& out) {
  char name[16];
  std::snprintf(name, sizeof name, "\"k%07d\"", i);
  out += name;
}

// The replies to small_echo(first) to small_echo(last), in whatever order they come.
void expect_small_replies(Process& core, int first, int last) {
  std::vector<std::string> replies;
  std::vector<std::string> expected;
  for (int id = first; id <= last; ++id) {
    const std::optional<std::string> reply = core.read_line();
    ASSERT_TRUE(reply.has_value());
    replies.push_back(*reply);
    expected.push_back(small_reply(id));
  }
  std::sort(replies.begin(), replies.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(replies, expected);
}

TEST(LargeRequest, IsAnsweredBetweenSmallOnesAndItsMemoryReturns) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "100 MB take minutes under ThreadSanitizer, and its shadow memory hides ours";
#endif
  // Once glibc has seen blocks of some megabytes come and go, it raises the size from which it
  // maps blocks of their own (up to 32 MB), and keeps smaller freed blocks in its heaps; which
  // of them stay resident depends on which worker freed what. A fixed threshold sends every
  // large block back to the system when it is freed, so that the resident set shows what the
  // program itself still holds.
  Process core =
      Process::start(kCore, {.env = {{"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=1048576"}}});
  for (int id = 1; id <= 100; ++id) ASSERT_TRUE(core.write(small_echo(id) + "\n"));
  expect_small_replies(core, 1, 100);
  const std::size_t before = resident_bytes(core.pid());

  // About 100 MB of params whose members come in reverse order at two levels, with one member
  // repeated, so that the rewriting reorders them and keeps the last of the repeated one. The
  // names have one width, so that their byte order is their numeric order. AddressSanitizer
  // checks only the replies (see below), and took up to two minutes for 100 MB on two loaded
  // cores, near the test's time limit; there a quarter of it still takes many reads and batches.
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kMembers = 500'000;
#else
  constexpr int kMembers = 2'000'000;
#endif
  constexpr std::size_t kMemberBytes = 52;
  std::string line = R"({"id":"big","method":"core.echo","params":{"z":0,)";
  line.reserve(kMembers * kMemberBytes + 100);
  for (int i = kMembers - 1; i >= 0; --i) {
    append_name(i, line);
    line += R"(:{"y":"0123456789012345678901234567","x":-1},)";
  }
  line += "\"z\":1}}\n";
  std::string expected = R"({"id":"big","jsonrpc":"2.0","result":{)";
  expected.reserve(line.size());
  for (int i = 0; i < kMembers; ++i) {
    append_name(i, expected);
    expected += R"(:{"x":-1,"y":"0123456789012345678901234567"},)";
  }
  expected += "\"z\":1}}";
  ASSERT_GT(line.size(), kMembers * std::size_t{50});

  ASSERT_TRUE(core.write(line, 120s));
  std::string().swap(line);
  const std::optional<std::string> big = core.read_line(120s);
  ASSERT_TRUE(big.has_value());
  EXPECT_TRUE(*big == expected) << "the large reply differs; it begins " << big->substr(0, 200);

  for (int id = 101; id <= 200; ++id) ASSERT_TRUE(core.write(small_echo(id) + "\n"));
  expect_small_replies(core, 101, 200);
  // The line, its rewritten params and its reply each took about 100 MB; once small requests
  // are answered again, far less than one of them is still held. The worker that answered the
  // line lets go of its buffers just after the reply has left, and the writer of the reply just
  // after writing it, so the resident set is watched for a while rather than read once.
  // Sanitizer runtimes hold on to freed memory (AddressSanitizer's quarantine) or map shadows of
  // it, so there only the replies are checked.
  std::size_t after = resident_bytes(core.pid());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  constexpr std::size_t kHeld = 40'000'000;
  for (const auto until = std::chrono::steady_clock::now() + 10s;
       after >= before + kHeld && std::chrono::steady_clock::now() < until;
       after = resident_bytes(core.pid())) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_LT(after, before + kHeld) << "before " << before << ", after " << after;
#else
  static_cast<void>(after);
  static_cast<void>(before);
#endif

  core.close_stdin();
  EXPECT_TRUE(core.wait().is(0));
}

// Many batches in flight at once: the reading thread takes batches back from the workers that
// are done with them while others still answer theirs, and the workers' replies meet in the
// writer. Under ThreadSanitizer a race in that hand-back ends the program with a report and a
// failed status, which this test sees.
TEST(EchoStream, AnswersEveryRequestOfAStreamOnceAndWhole) {
  Process core = Process::start(kCore);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Still dozens of batches, within the time that sanitized programs take.
  constexpr int kRequests = 3000;
#else
  constexpr int kRequests = 20000;
#endif
  std::vector<std::string> expected;
  expected.reserve(kRequests);
  std::string input;
  for (int id = 0; id < kRequests; ++id) {
    // Sizes from a few bytes to most of a kilobyte, so that lines straddle reads and batches.
    const std::string text(static_cast<std::size_t>((id * 7919) % 700),
                           static_cast<char>('a' + id % 26));
    input += R"({"method":"core.echo","id":)" + std::to_string(id) + R"(,"params":{"t":")" + text +
             R"(","n":)" + std::to_string(id) + "}}\n";
    expected.push_back(
        result_line(id, R"({"n":)" + std::to_string(id) + R"(,"t":")" + text + R"("})"));
  }
  // Writing keeps the replies moving into the test's buffer, so the program never waits for us.
  ASSERT_TRUE(core.write(input, 120s));
  core.close_stdin();
  std::vector<std::string> replies;
  replies.reserve(kRequests);
  for (int i = 0; i < kRequests; ++i) {
    std::optional<std::string> reply = core.read_line(120s);
    if (!reply.has_value()) break;
    replies.push_back(std::move(*reply));
  }
  EXPECT_TRUE(core.wait(60s).is(0)) << core.stderr_text();
  EXPECT_EQ(core.stderr_text(), "");
  std::sort(replies.begin(), replies.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_TRUE(replies == expected) << replies.size() << " replies of " << kRequests;
}

}  // namespace
}  // namespace tamrix::testing
