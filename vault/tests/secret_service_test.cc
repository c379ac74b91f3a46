// tamrix-vault against Secret Services that cannot be used: no bus, no provider, a locked
// keyring, no default keyring, a daemon that never answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "backends.h"
#include "program.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace tamrix::vault::test {
namespace {

const std::string kService = "Tamrix Code";
const std::string kAccount = "https://account.example|/data";

Outcome run_vault(std::vector<std::string> env, std::vector<std::string> args,
                  std::string input = {}) {
  Invocation invocation;
  invocation.program = kVaultProgram;
  invocation.args = std::move(args);
  invocation.env = std::move(env);
  invocation.input = std::move(input);
  return run_program(invocation);
}

std::vector<std::string> with(std::vector<std::string> env, const std::string& entry) {
  env.push_back(entry);
  return env;
}

SessionOptions with_provider(Provider provider) {
  SessionOptions options;
  options.provider = provider;
  return options;
}

SessionOptions keyring_at(const std::string& home, const std::string& password) {
  SessionOptions options;
  options.home = home;
  options.password = password;
  return options;
}

// Each verb, with the input `set` takes.
struct Verb {
  std::vector<std::string> args;
  std::string input;
};
const std::vector<Verb> kVerbs = {
    {{"set", kService, kAccount}, "new secret"},
    {{"get", kService, kAccount}, ""},
    {{"delete", kService, kAccount}, ""},
};

TEST(SecretServiceUnreachable, EveryVerbReportsStorageNotAccessible) {
  TempDir home;
  ASSERT_FALSE(home.path().empty());
  std::vector<std::string> base = with(sanitizer_environment(), "HOME=" + home.path());
  struct Case {
    const char* name;
    std::vector<std::string> env;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"no bus address, no display", base,
       "Couldn't access platform storage: Cannot autolaunch D-Bus without X11 $DISPLAY\n"},
      {"address of a socket that does not exist",
       with(base, "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home.path() + "/no-bus"),
       "Couldn't access platform storage: Could not connect: No such file or directory\n"},
      {"malformed address", with(base, "DBUS_SESSION_BUS_ADDRESS=garbage"),
       "Couldn't access platform storage: Address element \xe2\x80\x9cgarbage\xe2\x80\x9d does "
       "not contain a colon (:)\n"},
  };
  for (const auto& c : cases) {
    for (const auto& verb : kVerbs) {
      SCOPED_TRACE(std::string(c.name) + ": " + verb.args[0]);
      Outcome run = run_vault(c.env, verb.args, verb.input);
      EXPECT_TRUE(run.exited);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, c.err);
    }
  }
}

TEST(SecretServiceUnreachable, BusWithoutProviderReportsStorageNotAccessible) {
  SecretServiceBackend backend(with_provider(Provider::kNone));
  ASSERT_EQ(backend.failure(), "");
  for (const auto& verb : kVerbs) {
    SCOPED_TRACE(verb.args[0]);
    Outcome run = backend.vault(verb.args, verb.input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "Couldn't access platform storage: The name org.freedesktop.secrets was not "
              "provided by any .service files\n");
  }
}

// A keyring made and filled under one password, then opened by a daemon given another: the
// collection stays locked, and nothing may pass for "nothing stored" or be changed.
TEST(SecretServiceLocked, LockedKeyringIsNotAccessibleAndKeepsItsSecret) {
  TempDir keyring;
  ASSERT_FALSE(keyring.path().empty());
  {
    SecretServiceBackend first(keyring_at(keyring.path(), "right"));
    ASSERT_EQ(first.failure(), "");
    ASSERT_EQ(first.vault({"set", kService, kAccount}, "kept").status, 0);
  }
  {
    SecretServiceBackend locked(keyring_at(keyring.path(), "wrong"));
    ASSERT_EQ(locked.failure(), "");
    for (const auto& verb : kVerbs) {
      SCOPED_TRACE(verb.args[0]);
      Outcome run = locked.vault(verb.args, verb.input);
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err,
                "Couldn't access platform storage: the keyring holding this secret is locked\n");
    }
    // A key with nothing stored yet would go to the default keyring, which is locked.
    Outcome fresh = locked.vault({"set", kService, "another account"}, "x");
    EXPECT_EQ(fresh.status, 1);
    EXPECT_EQ(fresh.err, "Couldn't access platform storage: the default keyring is locked\n");
    // Nothing is stored under that key, and the search can tell, locked keyring or not.
    EXPECT_EQ(locked.vault({"get", kService, "another account"}).status, 4);
  }
  SecretServiceBackend reopened(keyring_at(keyring.path(), "right"));
  ASSERT_EQ(reopened.failure(), "");
  Outcome read = reopened.vault({"get", kService, kAccount});
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out, "kept");
  EXPECT_EQ(reopened.count_items(kService, kAccount), 1);
}

// The bus starts the daemon on first use, with no password to create a default keyring, and no
// way to prompt for one.
TEST(SecretServiceNoDefault, SetWithoutDefaultKeyringIsNotAccessible) {
  SecretServiceBackend backend(with_provider(Provider::kAutoStarted));
  ASSERT_EQ(backend.failure(), "");
  Outcome run = backend.vault({"set", kService, kAccount}, "secret");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "Couldn't access platform storage: the Secret Service has no default keyring\n");
  EXPECT_EQ(backend.vault({"get", kService, kAccount}).status, 4);
  EXPECT_EQ(backend.vault({"delete", kService, kAccount}).status, 4);
}

// Runs started together are not coordinated; the store alone settles them, and it creates with
// replacement, so a key still ends up with one item.
TEST(SecretServiceConcurrency, SetsStartedTogetherLeaveOneItem) {
  SecretServiceBackend backend;
  ASSERT_EQ(backend.failure(), "");
  constexpr int kRuns = 6;
  std::vector<Outcome> outcomes(kRuns);
  std::vector<std::thread> runs;
  runs.reserve(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    runs.emplace_back([&backend, &outcomes, i] {
      outcomes[static_cast<std::size_t>(i)] =
          backend.vault({"set", kService, kAccount}, "secret " + std::to_string(i));
    });
  }
  for (auto& run : runs) run.join();
  for (const auto& outcome : outcomes) {
    EXPECT_EQ(outcome.status, 0) << outcome.err;
  }
  EXPECT_EQ(backend.count_items(kService, kAccount), 1);
  Outcome read = backend.vault({"get", kService, kAccount});
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out.rfind("secret ", 0), 0u) << read.out;
}

// Runs `run(i)` for every i below `count`, each on a thread of its own, all at once.
template <typename Run>
void in_parallel(int count, Run run) {
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) threads.emplace_back([&run, i] { run(i); });
  for (auto& thread : threads) thread.join();
}

// Runs `first` and `second` against `backend` at the same moment, on two threads.
std::pair<Outcome, Outcome> race(const SecretServiceBackend& backend, const Verb& first,
                                 const Verb& second) {
  std::pair<Outcome, Outcome> outcomes;
  std::thread other([&] { outcomes.second = backend.vault(second.args, second.input); });
  outcomes.first = backend.vault(first.args, first.input);
  other.join();
  return outcomes;
}

// Many pairs at once on keys of their own, in a few rounds, so that some of them meet in the
// window between one run's search and its use of the item found.
constexpr int kRaceRounds = 4;
constexpr int kRacePairs = 8;

// A delete that lands between a get's search and its load takes the item from under it. Every
// order the store may pick is allowed, and each ends in one of two ways: the secret, or
// nothing stored.
TEST(SecretServiceConcurrency, GetRacingDeleteFindsTheSecretOrNothing) {
  SecretServiceBackend backend;
  ASSERT_EQ(backend.failure(), "");
  for (int round = 0; round < kRaceRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto account = [](int i) { return "get race " + std::to_string(i); };
    std::vector<int> planted(kRacePairs);
    in_parallel(kRacePairs, [&](int i) {
      planted[static_cast<std::size_t>(i)] =
          backend.vault({"set", kService, account(i)}, "secret").status;
    });
    ASSERT_EQ(planted, std::vector<int>(kRacePairs, 0));
    std::vector<std::pair<Outcome, Outcome>> outcomes(kRacePairs);
    in_parallel(kRacePairs, [&](int i) {
      outcomes[static_cast<std::size_t>(i)] = race(backend, {{"get", kService, account(i)}, ""},
                                                   {{"delete", kService, account(i)}, ""});
    });
    for (const auto& [get, remove] : outcomes) {
      EXPECT_TRUE(get.status == 0 || get.status == 4) << get.status << " " << get.err;
      EXPECT_EQ(get.err, "");
      EXPECT_EQ(get.out, get.status == 0 ? "secret" : "");
      EXPECT_EQ(remove.status, 0) << remove.err;
    }
  }
}

// A delete that lands between a set's search and its write leaves set nothing to write into:
// set stores the secret in a new item instead. Whichever ran last decides what stays: the new
// secret in one item, or nothing; never the old secret, never a failed set.
TEST(SecretServiceConcurrency, SetRacingDeleteStoresOrIsDeletedAfter) {
  SecretServiceBackend backend;
  ASSERT_EQ(backend.failure(), "");
  for (int round = 0; round < kRaceRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto account = [round](int i) {
      return "set race " + std::to_string(round) + " " + std::to_string(i);
    };
    std::vector<int> planted(kRacePairs);
    in_parallel(kRacePairs, [&](int i) {
      planted[static_cast<std::size_t>(i)] =
          backend.vault({"set", kService, account(i)}, "old").status;
    });
    ASSERT_EQ(planted, std::vector<int>(kRacePairs, 0));
    std::vector<std::pair<Outcome, Outcome>> outcomes(kRacePairs);
    in_parallel(kRacePairs, [&](int i) {
      outcomes[static_cast<std::size_t>(i)] = race(backend, {{"set", kService, account(i)}, "new"},
                                                   {{"delete", kService, account(i)}, ""});
    });
    std::vector<Outcome> reads(kRacePairs);
    std::vector<int> items(kRacePairs);
    in_parallel(kRacePairs, [&](int i) {
      reads[static_cast<std::size_t>(i)] = backend.vault({"get", kService, account(i)});
      items[static_cast<std::size_t>(i)] = backend.count_items(kService, account(i));
    });
    for (int i = 0; i < kRacePairs; ++i) {
      SCOPED_TRACE(account(i));
      const auto& [set, remove] = outcomes[static_cast<std::size_t>(i)];
      EXPECT_EQ(set.status, 0) << set.err;
      EXPECT_EQ(set.err, "");
      EXPECT_EQ(remove.status, 0) << remove.err;
      const Outcome& read = reads[static_cast<std::size_t>(i)];
      EXPECT_TRUE(read.status == 0 || read.status == 4) << read.status << " " << read.err;
      EXPECT_EQ(read.out, read.status == 0 ? "new" : "");
      EXPECT_EQ(items[static_cast<std::size_t>(i)], read.status == 0 ? 1 : 0);
    }
  }
}

// Two deletes of one key at once: the daemon orders them, so one removes the item and the other
// finds nothing left, whether before its search or between its search and its delete. Neither
// is a failure.
TEST(SecretServiceConcurrency, DeletesRacingEachOtherRemoveTheItemOnce) {
  SecretServiceBackend backend;
  ASSERT_EQ(backend.failure(), "");
  for (int round = 0; round < kRaceRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto account = [round](int i) {
      return "delete race " + std::to_string(round) + " " + std::to_string(i);
    };
    std::vector<int> planted(kRacePairs);
    in_parallel(kRacePairs, [&](int i) {
      planted[static_cast<std::size_t>(i)] =
          backend.vault({"set", kService, account(i)}, "secret").status;
    });
    ASSERT_EQ(planted, std::vector<int>(kRacePairs, 0));
    std::vector<std::pair<Outcome, Outcome>> outcomes(kRacePairs);
    in_parallel(kRacePairs, [&](int i) {
      outcomes[static_cast<std::size_t>(i)] = race(backend, {{"delete", kService, account(i)}, ""},
                                                   {{"delete", kService, account(i)}, ""});
    });
    for (int i = 0; i < kRacePairs; ++i) {
      SCOPED_TRACE(account(i));
      const auto& [first, second] = outcomes[static_cast<std::size_t>(i)];
      EXPECT_EQ(first.err, "");
      EXPECT_EQ(second.err, "");
      std::vector<int> statuses = {first.status, second.status};
      std::sort(statuses.begin(), statuses.end());
      EXPECT_EQ(statuses, (std::vector<int>{0, 4}));
      EXPECT_EQ(backend.count_items(kService, account(i)), 0);
    }
  }
}

// A daemon that owns the bus name but never answers would hold each call for D-Bus's 25 s; the
// run deadline ends the program first, as a platform failure.
TEST(SecretServiceHung, StoppedDaemonEndsAtTheDeadline) {
  SecretServiceBackend backend;
  ASSERT_EQ(backend.failure(), "");
  ASSERT_GT(backend.session()->daemon_pid(), 0);
  ASSERT_EQ(backend.vault({"set", kService, kAccount}, "secret").status, 0);
  ASSERT_EQ(kill(backend.session()->daemon_pid(), SIGSTOP), 0);

  Outcome run = backend.vault({"get", kService, kAccount});
  kill(backend.session()->daemon_pid(), SIGCONT);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Platform failure: the credential store did not answer in time\n");
  // It waited for the daemon rather than giving up at once; the message shows that the
  // deadline ended it, not a D-Bus timeout.
  EXPECT_GE(run.elapsed, std::chrono::seconds(15));

  // Once the daemon answers again, so does the store.
  Outcome read = backend.vault({"get", kService, kAccount});
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out, "secret");
}

// The deadline tests run tamrix-vault-short-deadline, the program with a limit of 3 s.
Invocation short_deadline_run(const SecretServiceBackend& backend, std::vector<std::string> args) {
  Invocation invocation;
  invocation.program = kVaultShortDeadlineProgram;
  invocation.args = std::move(args);
  invocation.env = backend.environment();
  return invocation;
}

// A blocked signal mask survives exec; a caller that blocks SIGALRM must not switch the
// deadline off, or a stopped daemon holds the run for D-Bus's timeouts (25 s per call).
TEST(SecretServiceDeadline, CallerBlockingTheAlarmStillEndsAtTheDeadline) {
  SecretServiceBackend backend;
  ASSERT_EQ(backend.failure(), "");
  ASSERT_GT(backend.session()->daemon_pid(), 0);
  ASSERT_EQ(backend.vault({"set", kService, kAccount}, "secret").status, 0);
  ASSERT_EQ(kill(backend.session()->daemon_pid(), SIGSTOP), 0);

  Invocation invocation = short_deadline_run(backend, {"get", kService, kAccount});
  invocation.blocked_signals = {SIGALRM};
  Outcome run = run_program(invocation);
  kill(backend.session()->daemon_pid(), SIGCONT);
  EXPECT_TRUE(run.exited);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Platform failure: the credential store did not answer in time\n");
  EXPECT_LT(run.elapsed, std::chrono::seconds(20));
}

// Only waiting for the store is timed: a writer that takes longer than the deadline to send
// the secret, and a reader that takes longer to collect it, both see the run succeed.
TEST(SecretServiceDeadline, SlowCallersAreNotTimed) {
  SecretServiceBackend backend;
  ASSERT_EQ(backend.failure(), "");
  constexpr std::chrono::milliseconds kSlow{5000};  // the limit is 3 s
  // Far more than a pipe holds, so that get waits in its write until the reader comes.
  const std::string large(1 << 20, 'r');
  ASSERT_EQ(backend.vault({"set", kService, "read slowly"}, large, InputKind::kFile).status, 0);

  Outcome slow_write;
  std::thread writer([&] {
    Invocation invocation = short_deadline_run(backend, {"set", kService, "written slowly"});
    invocation.input = "sent late";
    invocation.input_delay = kSlow;
    slow_write = run_program(invocation);
  });
  Invocation invocation = short_deadline_run(backend, {"get", kService, "read slowly"});
  invocation.output_delay = kSlow;
  Outcome slow_read = run_program(invocation);
  writer.join();

  EXPECT_EQ(slow_write.status, 0) << slow_write.err;
  EXPECT_EQ(slow_write.err, "");
  EXPECT_GE(slow_write.elapsed, kSlow);
  EXPECT_EQ(slow_read.status, 0) << slow_read.err;
  EXPECT_EQ(slow_read.err, "");
  EXPECT_EQ(slow_read.out.size(), large.size());
  EXPECT_TRUE(slow_read.out == large);
  EXPECT_GE(slow_read.elapsed, kSlow);
  Outcome read = backend.vault({"get", kService, "written slowly"});
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out, "sent late");
}

// True when this process may lock memory past its limit (CAP_IPC_LOCK, as root has it).
bool may_lock_past_the_limit() {
  std::ifstream status_file("/proc/self/status");
  for (std::string line; std::getline(status_file, line);) {
    if (line.rfind("CapEff:\t", 0) == 0) {
      constexpr unsigned kIpcLock = 14;
      return ((std::stoull(line.substr(8), nullptr, 16) >> kIpcLock) & 1) != 0;
    }
  }
  return geteuid() == 0;
}

// tamrix-vault as an ordinary login runs it: at most 8 MiB of locked memory (less if the hard
// limit is lower), and without the capability that lifts the limit where the tests have it.
Invocation with_little_locked_memory(const SecretServiceBackend& backend,
                                     std::vector<std::string> args) {
  rlimit memlock{};
  getrlimit(RLIMIT_MEMLOCK, &memlock);
  const rlim_t kLoginLimit = rlim_t{8} << 20;
  const rlim_t limit = std::min(memlock.rlim_max, kLoginLimit);
  Invocation invocation;
  invocation.program = "prlimit";
  if (may_lock_past_the_limit()) {
    invocation.program = "setpriv";
    invocation.args = {"--inh-caps=-ipc_lock", "--bounding-set=-ipc_lock", "--", "prlimit"};
  }
  for (std::string arg : {"--memlock=" + std::to_string(limit) + ":" + std::to_string(limit),
                          std::string("--"), std::string(kVaultProgram)}) {
    invocation.args.push_back(std::move(arg));
  }
  for (std::string& arg : args) invocation.args.push_back(std::move(arg));
  invocation.env = backend.environment();
  return invocation;
}

// The credential library keeps a secret it receives in memory it locks, and prints a warning of
// its own to descriptor 2 when the locked-memory limit refuses that, as it does for a secret of
// 16 MiB. None of it may reach the reader: standard error holds the run's own line or nothing.
TEST(SecretServiceLibraryOutput, NeverReachesStandardError) {
  SecretServiceBackend backend;
  ASSERT_EQ(backend.failure(), "");
  const std::string large((std::size_t{16} << 20) - 1, 'm');
  Invocation set = with_little_locked_memory(backend, {"set", kService, kAccount});
  set.input = large;
  set.input_kind = InputKind::kFile;
  Outcome stored = run_program(set);
  EXPECT_TRUE(stored.exited);
  EXPECT_EQ(stored.status, 0) << stored.err;
  EXPECT_EQ(stored.err, "");

  Outcome read = run_program(with_little_locked_memory(backend, {"get", kService, kAccount}));
  EXPECT_TRUE(read.exited);
  EXPECT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(read.err, "");
  EXPECT_EQ(read.out.size(), large.size());
  EXPECT_TRUE(read.out == large);
}

}  // namespace
}  // namespace tamrix::vault::test
