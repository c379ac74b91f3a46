// Times 1,000 sequential GETs through the client and through one curl process, both over one
// kept-alive connection to a small server in this process, and the client's share of start-up.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http/client.h"
#include "http/curl_library.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using tamrix::http::Client;

constexpr int kRequests = 1000;
constexpr int kRounds = 5;
constexpr int kStartups = 200;
constexpr double kAim = 1.2;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Answers every request on every connection with a two-byte body, keeping connections open.
class KeepAliveServer {
 public:
  KeepAliveServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // Connections are served until the process ends; the bench exits without joining them.
    std::thread([this] { accept_loop(); }).detach();
  }
  int port() const { return port_; }

 private:
  void accept_loop() {
    while (true) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::thread([fd] { serve(fd); }).detach();
    }
  }

  static void serve(int fd) {
    static constexpr char kResponse[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    std::string buffer;
    char chunk[4096];
    while (true) {
      const ssize_t got = ::recv(fd, chunk, sizeof(chunk), 0);
      if (got <= 0) break;
      buffer.append(chunk, static_cast<std::size_t>(got));
      std::size_t end;
      while ((end = buffer.find("\r\n\r\n")) != std::string::npos) {
        buffer.erase(0, end + 4);
        if (::send(fd, kResponse, sizeof(kResponse) - 1, MSG_NOSIGNAL) < 0) break;
      }
    }
    ::close(fd);
  }

  int listen_fd_ = -1;
  int port_ = 0;
};

std::string url(int port, int index) {
  return "http://127.0.0.1:" + std::to_string(port) + "/item/" + std::to_string(index);
}

asio::awaitable<void> fetch_all(std::shared_ptr<Client> client, int port,
                                std::shared_ptr<std::promise<int>> failures) {
  int failed = 0;
  for (int i = 0; i < kRequests; ++i) {
    // Built apart from the co_await: GCC 12 destroys some temporaries of a co_await expression
    // twice.
    tamrix::http::Request request{"GET", url(port, i), {}, {}};
    auto outcome = co_await client->send(std::move(request));
    if (!outcome || outcome->status != 200 || !outcome->body) ++failed;
  }
  failures->set_value(failed);
}

// One round of the client: a fresh client, so that it opens its connection like curl does.
double time_client(asio::io_context& io, int port) {
  const auto start = Clock::now();
  auto client = Client::create(io.get_executor(), tamrix::http::ClientSettings{});
  if (!client) return -1;
  auto failures = std::make_shared<std::promise<int>>();
  auto done = failures->get_future();
  asio::co_spawn(io, fetch_all(*client, port, failures),
                 [failures](const std::exception_ptr& error) {
                   if (error) failures->set_value(-1);
                 });
  const int failed = done.get();
  const double elapsed = milliseconds_since(start);
  if (failed != 0) std::fprintf(stderr, "http_bench: %d client requests failed\n", failed);
  return elapsed;
}

// Runs `argv` with standard input and output on /dev/null and waits for it; the wall time in
// milliseconds, or -1 when it could not run or failed.
double time_process(const std::vector<std::string>& argv) {
  std::vector<char*> pointers;
  pointers.reserve(argv.size() + 1);
  for (const auto& argument : argv) pointers.push_back(const_cast<char*>(argument.c_str()));
  pointers.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return milliseconds_since(start);
}

double time_curl(int port) {
  std::vector<std::string> argv = {"curl",      "--silent",  "--show-error",
                                   "--http1.1", "--noproxy", "*"};
  for (int i = 0; i < kRequests; ++i) argv.push_back(url(port, i));
  return time_process(argv);
}

double mean_start_up(const std::vector<std::string>& argv) {
  double total = 0;
  for (int i = 0; i < kStartups; ++i) {
    const double once = time_process(argv);
    if (once < 0) return -1;
    total += once;
  }
  return total / kStartups;
}

}  // namespace

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  // What the first request of a process pays once: loading libcurl and its global set-up. The
  // library stays loaded, so the clients below do not pay it again.
  auto start = Clock::now();
  tamrix::http::CurlLibrary library;
  auto loaded = library.load();
  const double load_ms = milliseconds_since(start);
  if (!loaded) {
    std::fprintf(stderr, "http_bench: %s\n", loaded.error().c_str());
    return EXIT_FAILURE;
  }

  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  threads.reserve(2);
  for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });

  start = Clock::now();
  { auto probe = Client::create(io.get_executor(), tamrix::http::ClientSettings{}); }
  const double create_ms = milliseconds_since(start);

  KeepAliveServer server;
  if (server.port() == 0) {
    std::fprintf(stderr, "http_bench: could not listen on 127.0.0.1\n");
    return EXIT_FAILURE;
  }

  // The best of a few rounds each, so that a noisy moment does not decide the ratio.
  double client_ms = 1e300;
  double curl_ms = 1e300;
  for (int round = 0; round < kRounds; ++round) {
    const double ours = time_client(io, server.port());
    const double theirs = time_curl(server.port());
    if (ours < 0 || theirs < 0) {
      std::fprintf(stderr, "http_bench: a round failed (is curl installed?)\n");
      return EXIT_FAILURE;
    }
    client_ms = std::min(client_ms, ours);
    curl_ms = std::min(curl_ms, theirs);
  }
  const double ratio = client_ms / curl_ms;

  const double cat_ms = mean_start_up({"cat"});
  const double probe_ms = mean_start_up({TAMRIX_HTTP_STARTUP_PROBE});

  std::printf("%d sequential GETs over one kept-alive connection (best of %d rounds)\n", kRequests,
              kRounds);
  std::printf("  client               %8.1f ms  %6.1f us per request\n", client_ms,
              client_ms * 1000 / kRequests);
  std::printf("  curl, one process    %8.1f ms  %6.1f us per request\n", curl_ms,
              curl_ms * 1000 / kRequests);
  std::printf("  ratio client/curl    %8.2f    (aim: at most %.1f)%s\n", ratio, kAim,
              ratio > kAim ? "  ABOVE AIM" : "");
  std::printf("start-up, mean exec time of %d runs\n", kStartups);
  std::printf("  cat                  %8.2f ms\n", cat_ms);
  std::printf("  client start-up probe%8.2f ms  (Client::create, libcurl not loaded)\n", probe_ms);
  std::printf("in this process, first call\n");
  std::printf("  CurlLibrary::load    %8.3f ms  (once, on the first request)\n", load_ms);
  std::printf("  Client::create       %8.3f ms\n", create_ms);

  work.reset();
  io.stop();
  for (auto& thread : threads) thread.join();
  return EXIT_SUCCESS;
}
