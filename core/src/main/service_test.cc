// Tests of serve over pipes: with a pool the system lets grow only so far, and with one large
// enough that workers wait for batches.
#include "main/service.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "account/account_config.h"
#include "fakes/read_to_end.h"
#include "main/runtime.h"
#include "sys/fd_io.h"
#include "sys/pipe.h"

namespace tamrix {
namespace {

// Requests that are answered at once and one that waits on a timer, with the replies in the
// order they are given: the sleep's last.
constexpr std::string_view kRequests =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"core.sleep\",\"params\":{\"ms\":20}}\n"
    "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"core.echo\",\"params\":{\"b\":1,\"a\":2}}\n"
    "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"core.hello\"}\n";

// What one session over pipes gave: every reply, and the size of its input pipe's buffer
// afterwards (where the system reports one).
struct Served {
  std::string replies;
  std::optional<std::size_t> input_buffer;
};

// Runs serve on `runtime` with `requests` written to its input by a thread of their own (an
// input larger than the pipe holds is read while it is written) and its replies read by another,
// with no account set-up: the core methods alone are asked for.
Served serve_over_pipes(Runtime& runtime, const std::string& requests) {
  auto input = sys::make_pipe();
  auto output = sys::make_pipe();
  if (!input.has_value() || !output.has_value()) {
    ADD_FAILURE() << "no pipes";
    return {};
  }
  std::thread writer([&] {
    EXPECT_TRUE(sys::write_all(input->write_end.get(), requests).has_value());
    input->write_end.reset();
  });
  Served served;
  std::thread reader([&] { served.replies = fakes::read_to_end(output->read_end.get()); });
  account::AccountEnvironment env;
  env.reader = [](std::string_view) { return std::optional<std::string>(); };
  auto ended = serve(runtime, std::move(env), input->read_end.get(), output->write_end.get());
  output->write_end.reset();
  writer.join();
  reader.join();
  EXPECT_TRUE(ended.has_value()) << ended.error();
  // Asking for no more than nothing reports the size.
  served.input_buffer = sys::widen_pipe(input->read_end.get(), 0);
  return served;
}

// How many threads the system lets the pool start; -1 for no limit.
class ServeWithRefusedThreads : public testing::TestWithParam<int> {};

TEST_P(ServeWithRefusedThreads, AnswersEveryRequest) {
  const int allowed = GetParam();
  auto asked = std::make_shared<std::atomic<int>>(0);
  auto runtime = Runtime::create(
      PoolLimits{2, [asked, allowed] { return allowed < 0 || ++*asked <= allowed; }});
  ASSERT_TRUE(runtime.has_value()) << runtime.error();
  const Served served = serve_over_pipes(**runtime, std::string(kRequests));
  const std::string& replies = served.replies;
  EXPECT_NE(replies.find("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"slept\":20}}\n"),
            std::string::npos)
      << replies;
  EXPECT_NE(replies.find("{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"a\":2,\"b\":1}}\n"),
            std::string::npos)
      << replies;
  EXPECT_NE(replies.find("{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{"), std::string::npos)
      << replies;
  EXPECT_EQ(std::count(replies.begin(), replies.end(), '\n'), 3) << replies;
  EXPECT_EQ((*runtime)->running(), allowed < 0 ? 1 : allowed);
  // Where a pipe's buffer can be set, the service has widened the one it reads.
  if (served.input_buffer.has_value()) {
    EXPECT_GE(*served.input_buffer, std::size_t{256} * 1024);
  }
}

INSTANTIATE_TEST_SUITE_P(Allowed, ServeWithRefusedThreads, testing::Values(0, 1, -1));

// As many workers as a large machine has, so that one waits for the reader's next batch after
// each: many batches, each request answered once, whether its batch was posted or handed to a
// waiting worker.
TEST(Serve, AnswersEveryRequestWithWorkersWaitingForBatches) {
  constexpr int kCount = 40000;
  auto runtime = Runtime::create(PoolLimits{16, {}});
  ASSERT_TRUE(runtime.has_value()) << runtime.error();
  std::string requests;
  for (int id = 0; id < kCount; ++id) {
    requests += "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
                ",\"method\":\"core.echo\",\"params\":[" + std::to_string(id) + "]}\n";
  }
  const std::string replies = serve_over_pipes(**runtime, requests).replies;
  std::vector<int> answered(kCount, 0);
  std::size_t begin = 0;
  for (std::size_t end; (end = replies.find('\n', begin)) != std::string::npos; begin = end + 1) {
    const std::string line = replies.substr(begin, end - begin);
    const std::size_t id_at = line.find("\"id\":");
    ASSERT_NE(id_at, std::string::npos) << line;
    const int id = std::stoi(line.substr(id_at + 5));
    ASSERT_TRUE(id >= 0 && id < kCount) << line;
    EXPECT_EQ(line, "{\"id\":" + std::to_string(id) + ",\"jsonrpc\":\"2.0\",\"result\":[" +
                        std::to_string(id) + "]}");
    ++answered[static_cast<std::size_t>(id)];
  }
  EXPECT_EQ(begin, replies.size());
  for (int id = 0; id < kCount; ++id) {
    EXPECT_EQ(answered[static_cast<std::size_t>(id)], 1) << id;
  }
}

}  // namespace
}  // namespace tamrix
