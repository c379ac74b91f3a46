// End-to-end test that the access token leaves no copy in tamrix-core's memory: every path that
// touches it runs against the fake account server and vault, over HTTP and over HTTPS, and then
// every writable mapping of the idle service is searched for pieces of the token.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/emulation.h"
#include "fakes/fake_http_server.h"
#include "fakes/fake_vault.h"
#include "fakes/server_answers.h"
#include "fakes/test_authority.h"
#include "process.h"
#include "temp_dir.h"

namespace tamrix::testing {
namespace {

using fakes::FakeHttpServer;
using fakes::FakeVault;
using fakes::ScriptedResponse;
using fakes::TestAuthority;

const std::string kCore = TAMRIX_CORE_PATH;
// The trust store libcurl reads by default here; the HTTPS case puts its authority there, in a
// mount namespace of the service's own.
const std::string kSystemTrustStore = "/etc/ssl/certs/ca-certificates.crt";
const std::string kUnshare = "/usr/bin/unshare";

// The shortest piece of the token searched for: long enough that random memory never holds it,
// short enough that a token cut across two buffers is still found.
constexpr std::size_t kPiece = 16;
constexpr std::size_t kTokenLength = 48;
constexpr int kTokenRequests = 10;
constexpr int kStatusRequests = 10;
constexpr int kEchoRequests = 5;
// Writable mappings larger than this are a sanitizer's shadow memory, terabytes reserved to
// describe the program's memory rather than hold its data; they are not searched.
constexpr std::uintptr_t kLargestRegion = std::uintptr_t{1} << 30;

std::string random_token() {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string token;
  for (std::size_t i = 0; i < kTokenLength; ++i) token += kAlphabet[pick(device)];
  return token;
}

bool is_token_byte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// One stretch of memory that holds part of the token.
struct Hit {
  std::string region;  // the line of /proc/PID/maps
  std::size_t offset;  // from the region's start
  std::size_t length;  // bytes that match the token
};

// Appends every stretch of at least kPiece bytes of `memory` that also occurs in `token`.
// Only runs of the token's alphabet can match, so the bytes are walked once for those.
void find_pieces(std::string_view memory, std::string_view token, const std::string& region,
                 std::vector<Hit>& hits) {
  std::size_t at = 0;
  while (at < memory.size()) {
    while (at < memory.size() && !is_token_byte(static_cast<unsigned char>(memory[at]))) ++at;
    const std::size_t run = at;
    while (at < memory.size() && is_token_byte(static_cast<unsigned char>(memory[at]))) ++at;
    std::optional<Hit> open;
    for (std::size_t start = run; start + kPiece <= at; ++start) {
      const bool found = token.find(memory.substr(start, kPiece)) != std::string_view::npos;
      if (found && open && start <= open->offset + open->length - kPiece + 1) {
        open->length = start + kPiece - open->offset;
      } else if (found) {
        if (open) hits.push_back(*open);
        open = Hit{region, start, kPiece};
      }
    }
    if (open) hits.push_back(*open);
  }
}

// Reads `size` bytes at `address` of the process's memory; pages that cannot be read are zeros.
std::string read_memory(int mem_fd, std::uintptr_t address, std::size_t size) {
  constexpr std::size_t kPage = 4096;
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got =
        ::pread(mem_fd, bytes.data() + done, size - done, static_cast<off_t>(address + done));
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else {
      done = (done / kPage + 1) * kPage;  // skip the page that failed
    }
  }
  return bytes;
}

// Every piece of `token` in a writable mapping of process `pid`; nothing when the memory cannot
// be read, which `readable` then says.
std::vector<Hit> scan(pid_t pid, std::string_view token, bool& readable) {
  std::vector<Hit> hits;
  const std::string proc = "/proc/" + std::to_string(pid);
  const int mem_fd = ::open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  readable = mem_fd >= 0;
  if (!readable) return hits;
  std::ifstream maps(proc + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range;
    std::string permissions;
    fields >> range >> permissions;
    if (permissions.size() < 2 || permissions[1] != 'w') continue;
    const std::size_t dash = range.find('-');
    const std::uintptr_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
    const std::uintptr_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    if (end - begin > kLargestRegion) continue;
    find_pieces(read_memory(mem_fd, begin, end - begin), token, line, hits);
  }
  ::close(mem_fd);
  return hits;
}

std::string describe(const std::vector<Hit>& hits) {
  std::string text;
  for (const Hit& hit : hits) {
    text += "  " + std::to_string(hit.length) + " bytes at offset 0x";
    std::ostringstream offset;
    offset << std::hex << hit.offset;
    text += offset.str() + " of " + hit.region + "\n";
  }
  return text;
}

// The account server's answers, each carrying the token where a real server puts it.
// `token` as a JSON string's content, with a byte near its end written as an escape when
// `escaped`: the reader then takes it in pieces, the longest one first.
std::string literal(const std::string& token, bool escaped) {
  if (!escaped) return token;
  const std::size_t middle = token.size() - 6;
  std::string text = token.substr(0, middle);
  text += "\\u00";
  text += "0123456789abcdef"[static_cast<unsigned char>(token[middle]) >> 4];
  text += "0123456789abcdef"[static_cast<unsigned char>(token[middle]) & 0xF];
  text += token.substr(middle + 1);
  return text;
}

void script_server(FakeHttpServer& server, const std::string& token, bool escaped) {
  const std::string origin = server.origin();
  const std::string written = literal(token, escaped);
  server.respond("/api/auth/device/code",
                 {200, fakes::device_code_answer({.origin = origin, .device_code = "dev-code-1"})});
  // As a server with bearer tokens does, the answers that start or read a session also name the
  // token in a header.
  const std::vector<fakes::Field> headers = {{"set-auth-token", token}};
  server.respond("/api/auth/device/token",
                 {200,
                  R"({"access_token":")" + written +
                      R"(","expires_in":604800,"scope":"","token_type":"Bearer"})",
                  "application/json", headers});
  server.respond(
      "/api/auth/get-session",
      {200,
       R"({"session":{"expiresAt":"2027-01-01T00:00:00.000Z","id":"s1","token":")" + written +
           R"(","userId":"u1"},"user":{"email":"ada@example.com","emailVerified":true,)"
           R"("id":"u1","image":null,"name":"Ada"}})",
       "application/json", headers});
  server.respond("/api/auth/sign-out", {200, R"({"success":true})"});
}

struct Case {
  const char* name;
  // The account server is reached over HTTPS rather than HTTP.
  bool https;
  // The server's answers write a byte of the token as an escape, and after the sign-out the
  // store holds the token followed by a byte that is not UTF-8, which the service repairs: the
  // reading paths that take the token in pieces.
  bool awkward;
};

std::string name_of(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

// Named in test listings by its name rather than its bytes, which hold pointers and change from
// one build to the next.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TokenMemoryTest : public ::testing::TestWithParam<Case> {};

TEST_P(TokenMemoryTest, NoPieceOfTheTokenStaysInTheServiceMemory) {
  // The emulator keeps the emulated processor's registers, and copies of what passes through
  // system calls, in memory of its own, which is read here with the program's.
  if (kEmulated) GTEST_SKIP() << kEmulatorProcess;
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can read tamrix-core's memory: the service makes itself "
                    "non-dumpable";
  }
  const bool https = GetParam().https;
  const bool awkward = GetParam().awkward;
  if (https &&
      (::access(kUnshare.c_str(), X_OK) != 0 || ::access(kSystemTrustStore.c_str(), F_OK) != 0)) {
    GTEST_SKIP() << "the HTTPS case needs " << kUnshare << " and " << kSystemTrustStore;
  }

  const std::string token = random_token();
  TestAuthority authority;
  ASSERT_TRUE(authority.valid()) << authority.error();
  std::optional<FakeHttpServer> server;
  if (https) {
    server.emplace(authority);
  } else {
    server.emplace();
  }
  ASSERT_TRUE(server->listening()) << server->error();
  script_server(*server, token, awkward);
  FakeVault vault;
  TempDir dir;

  ProcessOptions options;
  options.env = vault.env();
  options.env["TAMRIX_ACCOUNT_URL"] = server->origin();
  options.env["HOME"] = dir.path().string();
  std::string program = kCore;
  if (https) {
    // The service trusts the test authority through the system's store, as it would trust a
    // real one; the bind mount exists only in the new namespace, where the shell then becomes
    // tamrix-core with the same process id.
    const std::string authority_file = dir.file("authority.pem");
    std::ofstream(authority_file) << authority.authority_pem();
    program = kUnshare;
    options.args = {
        "--mount",      "/bin/sh",         "-c", "mount --bind \"$1\" \"$2\" && exec \"$3\"", "sh",
        authority_file, kSystemTrustStore, kCore};
  }
  Process core = Process::start(program, options);

  int id = 0;
  // Sends one request and compares its reply with the result `expected`, or, when that is
  // empty, only checks that a result came.
  const auto ask = [&](std::string_view request, const std::string& expected) {
    ++id;
    const std::string head = R"({"id":)" + std::to_string(id);
    if (!core.write(head + "," + std::string(request) + "}\n")) return false;
    const std::optional<std::string> reply = core.read_line(40s);
    const std::string prefix = head + R"(,"jsonrpc":"2.0","result":)";
    const bool good = reply.has_value() && (expected.empty() ? reply->starts_with(prefix)
                                                             : *reply == prefix + expected + "}");
    EXPECT_TRUE(good) << request << ": " << reply.value_or("no reply; " + core.stderr_text());
    return good;
  };
  const std::string signed_in = fakes::signed_in_result();

  ASSERT_TRUE(ask(R"("method":"account.loginStart")", ""));
  ASSERT_TRUE(ask(R"("method":"account.loginWait")", signed_in));
  ASSERT_EQ(vault.stored(), token);
  const std::string token_result = R"({"token":")" + token + R"("})";
  for (int i = 0; i < kTokenRequests; ++i) {
    ASSERT_TRUE(ask(R"("method":"account.token")", token_result));
  }
  for (int i = 0; i < kStatusRequests; ++i) {
    ASSERT_TRUE(ask(R"("method":"account.status")", signed_in));
  }
  ASSERT_TRUE(ask(R"("method":"account.logout")", R"({"signedIn":false})"));
  ASSERT_EQ(vault.stored(), std::nullopt);
  if (awkward) {
    // The helper's output is repaired; U+FFFD stands in for the byte that is not UTF-8.
    vault.store(token + "\xff");
    for (int i = 0; i < kTokenRequests; ++i) {
      ASSERT_TRUE(ask(R"("method":"account.token")", R"({"token":")" + token + "\xef\xbf\xbd\"}"));
    }
    // The session answer, read once more, is the last the service parses.
    ASSERT_TRUE(ask(R"("method":"account.status")", signed_in));
  }
  for (int i = 0; i < kEchoRequests; ++i) {
    ASSERT_TRUE(ask(R"("method":"core.echo","params":{"said":"hello"})", R"({"said":"hello"})"));
  }

  // The service is idle now, between requests, with its connection to the server kept alive.
  bool readable = false;
  const std::vector<Hit> hits = scan(core.pid(), token, readable);
  ASSERT_TRUE(readable) << "cannot open /proc/" << core.pid() << "/mem";
  EXPECT_TRUE(hits.empty()) << hits.size() << " pieces of the token in tamrix-core's memory:\n"
                            << describe(hits);

  core.close_stdin();
  const ExitStatus status = core.wait(40s);
  EXPECT_TRUE(status.is(0)) << status.describe();
  EXPECT_EQ(core.stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, TokenMemoryTest,
                         ::testing::Values(Case{"Http", false, false}, Case{"Https", true, false},
                                           Case{"HttpEscapedAndNotUtf8", false, true}),
                         name_of);

}  // namespace
}  // namespace tamrix::testing
