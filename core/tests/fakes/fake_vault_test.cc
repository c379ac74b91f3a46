// tamrix-fake-vault run directly: its store, its scripts and its records.
#include "fakes/fake_vault.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "process.h"

namespace tamrix::fakes {
namespace {

using testing::ProcessOptions;
using testing::RunResult;
using namespace std::chrono_literals;

// Runs the fake program as a child process and checks it from three sides: its output and exit
// status, the bytes left in the store, and the records it wrote. Each test makes its own
// FakeVault, so stores, scripts and records do not carry over from one to another. run_fake serves
// runs that end by themselves; it passes on the vault's env(), through which the child finds the
// state directory. Tests that must act while the fake is still running start a testing::Process
// instead.
RunResult run_fake(const FakeVault& vault, std::vector<std::string> args, std::string_view input) {
  ProcessOptions options;
  options.args = std::move(args);
  options.env = vault.env();
  return testing::run(FakeVault::program(), input, options);
}

TEST(FakeVault, StoresReadsAndRemovesBytesAsGiven) {
  FakeVault vault;
  // The explicit length of 8 keeps the bytes after the NUL, which a plain C string would lose. The
  // space after \xff also ends the hex escape, which would otherwise take in the b.
  const std::string secret("a\n\0\xff b\r\n", 8);

  RunResult got = run_fake(vault, {"get", "svc", "acct"}, "");
  EXPECT_TRUE(got.status.is(4)) << got.status.describe();
  EXPECT_EQ(got.out, "");

  RunResult set = run_fake(vault, {"set", "svc", "acct"}, secret);
  EXPECT_TRUE(set.status.is(0)) << set.status.describe();
  EXPECT_EQ(vault.stored(), secret);

  got = run_fake(vault, {"get", "svc", "acct"}, "");
  EXPECT_TRUE(got.status.is(0)) << got.status.describe();
  EXPECT_EQ(got.out, secret);

  EXPECT_TRUE(run_fake(vault, {"delete", "svc", "acct"}, "").status.is(0));
  EXPECT_EQ(vault.stored(), std::nullopt);
  EXPECT_TRUE(run_fake(vault, {"delete", "svc", "acct"}, "").status.is(4));
  // Two arguments make argc 3 rather than 4, so the run ends with 2 before the verb is looked at;
  // the empty store alone would have given 4.
  EXPECT_TRUE(run_fake(vault, {"get", "svc"}, "").status.is(2));

  const std::vector<VaultCall> calls = vault.calls();
  // Runs that ended with 4 or 2 count as well, because the fake writes its record before it acts
  // on the verb.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[1].args, (std::vector<std::string>{"set", "svc", "acct"}));
  EXPECT_EQ(calls[1].input, secret);
  EXPECT_EQ(calls[0].input, "");
  EXPECT_EQ(calls[5].args, (std::vector<std::string>{"get", "svc"}));
  EXPECT_GT(calls[0].pid, 0);
}

TEST(FakeVault, ScriptsReplaceTheStoreBehaviourOfTheirVerbOnly) {
  struct Case {
    const char* name;
    std::string out;
    int code;    // -1 when killed
    int signal;  // the signal that killed it
    // The script comes last: g++ 12 at -O3 reports the script's optional output as maybe
    // uninitialized when a member built after it could throw and the script be unwound (a false
    // -Wmaybe-uninitialized).
    VaultScript script;
  };
  // 3 MiB is far more than a pipe holds, so the fake can finish printing only while its output is
  // being read.
  const std::string large(3 << 20, 'x');
  const std::vector<Case> cases = {
      {"exit status", "", 3, 0, {.exit_status = 3}},
      {"output", std::string("abc\0\n", 5), 0, 0, {.output = std::string("abc\0\n", 5)}},
      {"output and status", "oops", 1, 0, {.exit_status = 1, .output = "oops"}},
      {"large output", large, 0, 0, {.output = large}},
      {"killed after output", "abc", -1, SIGKILL, {.output = "abc", .signal = SIGKILL}},
      {"store, then killed", "kept", -1, SIGTERM, {.signal = SIGTERM}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVault vault;
    // Only the last case may print these bytes: a signal without output or exit status leaves the
    // store's behaviour in force, so get prints them and then kills itself.
    vault.store("kept");
    vault.script("get", c.script);
    RunResult got = run_fake(vault, {"get", "s", "a"}, "");
    EXPECT_EQ(got.out, c.out);
    if (c.signal == 0) {
      EXPECT_TRUE(got.status.is(c.code)) << got.status.describe();
    } else {
      EXPECT_EQ(got.status.signal, c.signal) << got.status.describe();
    }
    // Other verbs keep the store's behaviour.
    EXPECT_TRUE(run_fake(vault, {"delete", "s", "a"}, "").status.is(0));
    EXPECT_EQ(vault.stored(), std::nullopt);
  }
}

TEST(FakeVault, SkippingStandardInputBreaksTheWritersPipe) {
  FakeVault vault;
  vault.script("set", {.skip_stdin = true});
  testing::Process fake = testing::Process::start(FakeVault::program(),
                                                  {.args = {"set", "s", "a"}, .env = vault.env()});
  // More than a pipe holds: the write can only finish if the fake reads.
  EXPECT_FALSE(fake.write(std::string(1 << 20, 's'), 10s));
  // A set that skipped its input leaves the store alone and still ends with 0, so the failed write
  // is the writer's only sign.
  EXPECT_TRUE(fake.wait().is(0));
  ASSERT_EQ(vault.calls().size(), 1u);
  EXPECT_EQ(vault.calls()[0].input, "");
  EXPECT_EQ(vault.stored(), std::nullopt);
}

TEST(FakeVault, HungRunsGoOnWhenReleased) {
  FakeVault vault;
  vault.store("abc");
  vault.script("get", {.hang = true});
  testing::Process first = testing::Process::start(FakeVault::program(),
                                                   {.args = {"get", "s", "a"}, .env = vault.env()});
  testing::Process second = testing::Process::start(
      FakeVault::program(), {.args = {"get", "s", "a"}, .env = vault.env()});
  // The fake reads its input to the end before it records the run. With these left open, neither
  // call would be recorded and the wait below would time out.
  first.close_stdin();
  second.close_stdin();
  ASSERT_TRUE(vault.wait_for_calls(2, 20s));
  // Recorded and hanging: nothing is printed until released.
  EXPECT_EQ(first.read_line(200ms), std::nullopt);

  // One release serves both runs, since each only waits for the file to exist and neither removes
  // it.
  vault.release();
  EXPECT_EQ(first.read_rest(), "abc");
  EXPECT_EQ(second.read_rest(), "abc");
  EXPECT_TRUE(first.wait().is(0));
  EXPECT_TRUE(second.wait().is(0));
}

TEST(FakeVault, ProbeRecordsDescriptorsAndSignalMasks) {
  FakeVault vault;
  RunResult plain = run_fake(vault, {"get", "s", "a"}, "");
  vault.probe(true);
  RunResult probed = run_fake(vault, {"get", "s", "a"}, "");
  ASSERT_TRUE(probed.status.is(4)) << probed.status.describe();

  const std::vector<VaultCall> calls = vault.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].open_fds, "");
  // The test runner may hand down descriptors of its own; the three standard ones are there.
  EXPECT_EQ(calls[1].open_fds.substr(0, 5), "0,1,2");
  // Sixteen hexadecimal digits make a 64-bit mask. The "?" that the fake records for a field it
  // cannot find would fail here.
  EXPECT_EQ(calls[1].signals_blocked.size(), 16u);
  EXPECT_EQ(calls[1].signals_ignored.size(), 16u);
}

}  // namespace
}  // namespace tamrix::fakes
