// End-to-end tests of how far the service reads ahead of its workers: a client faster than the
// workers does not make it hold the whole input in memory, and a client that sends everything
// before it reads any reply still gets every reply.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "process.h"
#include "reply_lines.h"
#include "temp_dir.h"

namespace tamrix::testing {
namespace {

const std::string kCore = TAMRIX_CORE_PATH;

// An echo whose params the service reorders at two levels: more work per byte for a worker than
// for the reading thread, which only cuts lines.
std::string heavy_echo(int id) {
  std::string line = R"({"method":"core.echo","id":)" + std::to_string(id) + R"(,"params":{)";
  for (int i = 9; i >= 0; --i) {
    line += "\"m" + std::to_string(i) + R"(":{"z":[1,2.50,"tt"],"y":null,"x":"abcdefgh"},)";
  }
  line += R"("a":1}})";
  return line;
}

std::string heavy_reply(int id) {
  std::string result = R"({"a":1,)";
  for (int i = 0; i <= 9; ++i) {
    result += "\"m" + std::to_string(i) + R"(":{"x":"abcdefgh","y":null,"z":[1,2.5,"tt"]},)";
  }
  result.back() = '}';
  return result_line(id, result);
}

// Starts `program` bound to one processor of those this thread may use: the child inherits the
// mask, so the service has one worker, and it shares its processor with the reading thread.
Process start_on_one_processor(const std::string& program, const ProcessOptions& options) {
  cpu_set_t mine;
  CPU_ZERO(&mine);
  EXPECT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
  int first = 0;
  while (first < CPU_SETSIZE && !CPU_ISSET(first, &mine)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  EXPECT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  Process process = Process::start(program, options);
  EXPECT_EQ(::sched_setaffinity(0, sizeof mine, &mine), 0);
  return process;
}

// Replies sorted, for comparison with what was expected in any order.
std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines = lines_of(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Input from a file is there at once however fast it is read, and so is input through a pipe
// that the client keeps full, while the one worker, sharing a processor with the reader, takes
// longer over each line than the reader does. Unbounded, the
// reader would hold most of the input at its peak; here it holds a few batches, and every
// request is still answered.
TEST(ReadAhead, InputReadAheadOfTheWorkersStaysBounded) {
  TempDir dir;
  const std::string input_path = dir.file("requests.jsonl");
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kRequests = 20'000;
#else
  constexpr int kRequests = 80'000;
#endif
  std::vector<std::string> expected;
  expected.reserve(kRequests);
  std::size_t input_bytes = 0;
  {
    std::ofstream input(input_path, std::ios::binary);
    for (int id = 0; id < kRequests; ++id) {
      const std::string line = heavy_echo(id) + "\n";
      input << line;
      input_bytes += line.size();
      expected.push_back(heavy_reply(id));
    }
  }
  // Lines of about 540 bytes: in the usual build the input is many times what the reader may
  // hold, and the check on the peak below tells them apart.
  ASSERT_GT(input_bytes, std::size_t{kRequests} * 500) << "the lines are shorter than intended";
  std::sort(expected.begin(), expected.end());

  // From the file itself, and through a pipe that the test fills as fast as the service reads.
  std::string piped;
  for (const bool through_pipe : {false, true}) {
    SCOPED_TRACE(through_pipe ? "through a pipe" : "from a file");
    if (through_pipe && piped.empty()) {
      std::ifstream file(input_path, std::ios::binary);
      piped.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      ASSERT_EQ(piped.size(), input_bytes);
    }
    ProcessOptions options;
    if (!through_pipe) options.stdin_file = input_path;
    Process core = start_on_one_processor(kCore, options);
    // The high-water mark is sampled until the process is gone; the last sample before its end
    // holds the peak of all but its last moments.
    std::atomic<bool> done = false;
    std::atomic<long> peak_kib = 0;
    std::thread sampler([&] {
      while (!done.load()) {
        peak_kib.store(std::max(peak_kib.load(), status_kib(core.pid(), "VmHWM")));
        std::this_thread::sleep_for(5ms);
      }
    });
    if (through_pipe) {
      // The replies are read meanwhile: what the service holds is its own read-ahead.
      EXPECT_TRUE(core.write(piped, 120s));
      core.close_stdin();
    }
    const std::string out = core.read_rest(180s);
    done.store(true);
    sampler.join();
    EXPECT_TRUE(core.wait(60s).is(0)) << core.stderr_text();
    EXPECT_EQ(core.stderr_text(), "");
    const std::vector<std::string> replies = sorted_lines(out);
    EXPECT_TRUE(replies == expected) << replies.size() << " replies of " << kRequests;

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizer runtimes keep freed memory and map shadows of it; there only the replies count.
    // The peak is the program, its pool of read batches and the replies not yet written, far
    // below the input.
    EXPECT_LT(peak_kib.load(), static_cast<long>(input_bytes / 4 / 1024))
        << "peak resident set " << peak_kib.load() << " KiB for " << input_bytes / 1024
        << " KiB of input";
#endif
  }
}

// The client writes every request, past what the pipes and the reader's batches hold, before it
// reads a single reply. The replies wait in the service's memory for standard output to drain;
// the reading never waits for them, or both sides would wait for each other for good. Sleeps
// among the echoes are in flight while the rest is read.
TEST(ReadAhead, AClientThatReadsOnlyAfterWritingEverythingGetsEveryReply) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kRequests = 40'000;
#else
  constexpr int kRequests = 100'000;
#endif
  std::string input;
  std::vector<std::string> expected;
  expected.reserve(kRequests);
  for (int id = 0; id < kRequests; ++id) {
    if (id % 10 == 0) {
      input += R"({"method":"core.sleep","id":)" + std::to_string(id) + R"(,"params":{"ms":20}})";
      input += "\n";
      expected.push_back(result_line(id, R"({"slept":20})"));
    } else {
      input += heavy_echo(id) + "\n";
      expected.push_back(heavy_reply(id));
    }
  }
  std::sort(expected.begin(), expected.end());

  Process core = Process::start(kCore);
  ASSERT_TRUE(core.write_without_reading(input, 120s))
      << "the service stopped reading while its replies were unread";
  core.close_stdin();
  const std::string out = core.read_rest(120s);
  EXPECT_TRUE(core.wait(60s).is(0)) << core.stderr_text();
  EXPECT_EQ(core.stderr_text(), "");
  const std::vector<std::string> replies = sorted_lines(out);
  EXPECT_TRUE(replies == expected) << replies.size() << " replies of " << kRequests;
}

// Sleeps in flight hold no batch: with far more of them started, each from a batch of its own,
// than the reader may have batches out, a request read after them is answered long before the
// first of them ends: its reply comes before any of theirs.
TEST(ReadAhead, SleepsInFlightDoNotHoldTheReaderBack) {
  Process core = Process::start(kCore);
  // More batches than four per processor of this machine, which bounds the service's workers.
  const int sleeps = 4 * static_cast<int>(std::thread::hardware_concurrency()) + 40;
  for (int id = 0; id < sleeps; ++id) {
    ASSERT_TRUE(core.write(R"({"method":"core.sleep","id":)" + std::to_string(id) +
                           R"(,"params":{"ms":10000}})" + "\n"));
    // A pause after each line, so that the reader finds nothing more at once and hands the line
    // over in a batch of its own.
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(core.write(R"({"method":"core.echo","id":"last","params":[1]})"
                         "\n"));
  EXPECT_EQ(core.read_line(20s), result_line(R"("last")", "[1]"));
  // The sleeps are not waited for: the child is killed with the Process.
}

// Echo requests of `bytes` bytes in all, "\n" included, each of about `line_bytes`: ids from 0,
// the params a string padded to make the sizes exact.
std::string echoes_of_size(std::size_t bytes, std::size_t line_bytes,
                           std::vector<std::string>& replies) {
  std::string input;
  for (int id = 0; input.size() < bytes; ++id) {
    const std::string head =
        R"({"method":"core.echo","id":)" + std::to_string(id) + R"(,"params":[")";
    const std::string tail = "\"]}\n";
    std::size_t size = std::min(line_bytes, bytes - input.size());
    // A last piece too short for a request of its own goes to this one.
    if (bytes - input.size() - size < head.size() + tail.size() + 1) size = bytes - input.size();
    const std::string padding(size - head.size() - tail.size(), 'p');
    input.append(head).append(padding).append(tail);
    replies.push_back(result_line(id, "[\"" + padding + "\"]"));
  }
  return input;
}

// The lines the reader has gathered go to the workers before it makes a read that may wait for
// more: a client that sends requests and then waits for their replies, its end of the pipe
// still open, gets them. The sizes are those where the reader has just drained the pipe with a
// read it could fill (a multiple of a read's 8192 bytes, sent in one write), as well as one
// where the last read comes up short, and one where a line ends in a second write.
TEST(ReadAhead, LinesGatheredAreAnsweredWithoutMoreInput) {
  const struct {
    std::size_t bytes;
    std::size_t line_bytes;
    bool split;  // the last line's end sent in a write of its own
  } cases[] = {
      {60, 60, false},     {8192, 100, false}, {8192, 8192, false}, {16384, 1000, false},
      {65536, 700, false}, {5000, 5000, true}, {12000, 300, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes in lines of " + std::to_string(c.line_bytes) +
                 (c.split ? ", split" : ""));
    std::vector<std::string> expected;
    const std::string input = echoes_of_size(c.bytes, c.line_bytes, expected);
    ASSERT_EQ(input.size(), c.bytes);
    Process core = Process::start(kCore);
    if (c.split) {
      ASSERT_TRUE(core.write(std::string_view(input).substr(0, input.size() - 2)));
      std::this_thread::sleep_for(50ms);
      ASSERT_TRUE(core.write(std::string_view(input).substr(input.size() - 2)));
    } else {
      ASSERT_TRUE(core.write(input));
    }
    std::vector<std::string> replies;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      std::optional<std::string> line = core.read_line(10s);
      ASSERT_TRUE(line.has_value()) << replies.size() << " replies of " << expected.size();
      replies.push_back(*line);
    }
    std::sort(replies.begin(), replies.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(replies, expected);
    // Standard input is still open here; the child is killed with the Process.
  }
}

}  // namespace
}  // namespace tamrix::testing
