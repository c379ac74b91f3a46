// run: the order of checks, exit statuses and messages, against an in-memory store.
#include "cli.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_memory.h"

namespace tamrix::vault {
namespace {

// Entries in a map; each operation may be told to fail. Records which operations ran.
struct FakeState {
  // Keyed by service and account, so a later set under the same pair replaces the earlier text.
  std::map<std::pair<std::string, std::string>, std::string> entries;
  // While this is set, every operation of the store returns it and leaves `entries` untouched.
  std::optional<StoreError> failure;
  std::string partial;  // what a failing get appends before it fails
  // Each operation adds its name before it looks at `failure`, so failed calls are listed too; an
  // empty list proves that run never reached the store.
  std::vector<std::string> calls;
  // Counts calls of the opener in run_cli, those that fail included.
  int opened = 0;
};

// Holds only a reference to the fixture's state. Each run owns and destroys its own store, so
// entries and recorded calls must live outside it for a later run or a check to see them.
class FakeStore final : public Store {
 public:
  explicit FakeStore(FakeState& state) : state_(state) {}

  Result<void, StoreError> set(const Credential& key,
                               std::span<const unsigned char> secret) override {
    state_.calls.push_back("set");
    if (state_.failure) return unexpected(*state_.failure);
    // Copies the bytes, because the caller's buffer is wiped once the run is over.
    state_.entries[{key.service, key.account}] =
        std::string(reinterpret_cast<const char*>(secret.data()), secret.size());
    return {};
  }

  Result<void, StoreError> get(const Credential& key, SecretBuffer& secret) override {
    state_.calls.push_back("get");
    if (state_.failure) {
      // Leaves part of a secret in the caller's buffer before failing, so tests can check that run
      // neither prints it nor leaves it unwiped. Whether the append itself worked does not matter,
      // since get fails either way.
      static_cast<void>(secret.append(bytes(state_.partial)));
      return unexpected(*state_.failure);
    }
    auto found = state_.entries.find({key.service, key.account});
    if (found == state_.entries.end()) return unexpected(StoreError::not_found());
    if (!secret.append(bytes(found->second))) {
      return unexpected(StoreError::platform_failure("memory"));
    }
    return {};
  }

  Result<void, StoreError> remove(const Credential& key) override {
    state_.calls.push_back("delete");
    if (state_.failure) return unexpected(*state_.failure);
    // erase returns how many entries it removed; zero means the key was absent, which is why a
    // second delete of the same key ends with status 4.
    if (state_.entries.erase({key.service, key.account}) == 0) {
      return unexpected(StoreError::not_found());
    }
    return {};
  }

 private:
  static std::span<const unsigned char> bytes(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
  }

  FakeState& state_;
};

// What one run left behind. `input_left` is the number of input bytes run did not read: with
// "input" as input, 5 means it never touched the stream.
struct CliOutcome {
  int status;
  std::string out;
  std::string err;
  std::size_t input_left;
};

// Reads until end of file or an error, then closes `fd`. On a pipe, end of file comes only when
// every write end is closed, so callers close theirs first or this blocks.
std::string drain(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t count;
  while ((count = read(fd, chunk, sizeof chunk)) > 0) {
    text.append(chunk, static_cast<std::size_t>(count));
  }
  close(fd);
  return text;
}

class Cli : public testing::Test {
 protected:
  // Runs `args` with `input` waiting in a pipe; stdout and stderr go to pipes big enough to
  // take everything, read once the run is over.
  CliOutcome run_cli(std::vector<std::string_view> args, const std::string& input = {}) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    // The whole input is written before run starts reading, on the same thread, so a pipe too
    // small for it would block for ever. 1 << 20 bytes hold the 300001 of the largest test. The
    // error pipe keeps its default size, since it gets one line at most.
    fcntl(in[1], F_SETPIPE_SZ, 1 << 20);
    fcntl(out[1], F_SETPIPE_SZ, 1 << 20);
    EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    // Gives run an end of input after the last byte; with this end open, a `set` would wait for
    // more.
    close(in[1]);
    StoreOpener opener = [this]() -> Result<std::unique_ptr<Store>, StoreError> {
      ++state_.opened;
      if (setup_failure_) return unexpected(*setup_failure_);
      return std::unique_ptr<Store>(std::make_unique<FakeStore>(state_));
    };
    int status = run(args, opener, {in[0], out[1], err[1]}, memory_);
    // run does not close the descriptors it was given, so these write ends must go before drain
    // can see the end of either pipe.
    close(out[1]);
    close(err[1]);
    std::string left = drain(in[0]);
    return {status, drain(out[0]), drain(err[0]), left.size()};
  }

  // Runs after every test of the fixture, so each one also checks that all secret blocks were
  // given back and that the memory recorded no fault.
  void TearDown() override {
    EXPECT_EQ(memory_.live(), 0u);
    EXPECT_EQ(memory_.faults(), "");
  }

  FakeState state_;
  std::optional<StoreError> setup_failure_;
  test::CheckingMemory memory_;
};

TEST_F(Cli, WrongArgumentCountStopsBeforeTheStore) {
  const std::vector<std::vector<std::string_view>> cases = {
      {}, {"get"}, {"get", "s"}, {"get", "s", "a", "b"}, {"", "", "", "", ""}};
  // The last case has five empty arguments: the count is judged before any content, so it gets the
  // usage line and not the message for an empty service.
  for (const auto& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    CliOutcome outcome = run_cli(args, "input");
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "usage: tamrix-vault <set|get|delete> <service> <account>\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.input_left, 5u);
  }
  EXPECT_EQ(state_.opened, 0);
}

// The store is set up before the key is looked at, and the key before the verb.
TEST_F(Cli, StoreSetUpThenKeyThenVerb) {
  struct Case {
    std::vector<std::string_view> args;
    bool store_fails;
    int status;
    std::string err;
  };
  const std::string no_store =
      "credential store unavailable: No default store has been set, so cannot search or create "
      "entries\n";
  // Most rows are wrong in more than one way, and the message shows which check came first. The
  // first row has a failing store, an empty key and an unknown verb, yet reports only the store;
  // the last has nothing wrong but its verb.
  const std::vector<Case> cases = {
      {{"bogus", "", ""}, true, 3, no_store},
      {{"get", "s", "a"}, true, 3, no_store},
      {{"bogus", "", "a"},
       false,
       3,
       "credential store unavailable: Value of 'service' is invalid: cannot be empty\n"},
      {{"bogus", "s", ""},
       false,
       3,
       "credential store unavailable: Value of 'user' is invalid: cannot be empty\n"},
      {{"bogus", "s", "a"}, false, 2, "unknown command\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    if (c.store_fails) setup_failure_ = StoreError::no_store();
    CliOutcome outcome = run_cli(c.args, "input");
    // Lets the next row start with a store that opens.
    setup_failure_.reset();
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.input_left, 5u);
  }
  EXPECT_TRUE(state_.calls.empty());
}

TEST_F(Cli, StoreErrorsBecomeStatusAndOneLine) {
  struct Case {
    StoreError error;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {StoreError::not_found(), 4, ""},
      {StoreError::storage_not_accessible("locked"), 1,
       "Couldn't access platform storage: locked\n"},
      {StoreError::platform_failure("it broke"), 1, "Platform failure: it broke\n"},
      {StoreError::stored_data_not_text(), 1, "Password data is not valid UTF-8\n"},
  };
  for (const auto& c : cases) {
    // The status depends on the error and not on the verb, so even a `set` that gets not_found
    // ends silently with 4.
    for (std::string_view verb : {"set", "get", "delete"}) {
      SCOPED_TRACE(std::string(verb) + " -> " + c.err);
      state_.failure = c.error;
      state_.partial = "half a secr";
      CliOutcome outcome = run_cli({verb, "s", "a"}, "secret");
      EXPECT_EQ(outcome.status, c.status);
      EXPECT_EQ(outcome.err, c.err);
      EXPECT_EQ(outcome.out, "") << "a failed get prints nothing of what it read";
    }
  }
}

TEST_F(Cli, SetTrimsAndStoresThenGetPrintsExactly) {
  // Only line breaks at the very end are trimmed. From the 12 bytes the final "\n\r\n" goes and 9
  // stay: the space before it stops the trimming, and the inner "\r\n" is kept.
  CliOutcome stored = run_cli({"set", "s", "a"}, " tok\r\nen \n\r\n");
  EXPECT_EQ(stored.status, 0);
  EXPECT_EQ(stored.err, "");
  EXPECT_EQ(stored.input_left, 0u);
  EXPECT_EQ((state_.entries[{"s", "a"}]), " tok\r\nen ");
  CliOutcome read = run_cli({"get", "s", "a"}, "not read");
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out, " tok\r\nen ");
  EXPECT_EQ(read.input_left, 8u);
  EXPECT_EQ(run_cli({"delete", "s", "a"}).status, 0);
  EXPECT_EQ(run_cli({"delete", "s", "a"}).status, 4);
}

TEST_F(Cli, SetRefusesInputThatIsNotText) {
  state_.entries[{"s", "a"}] = "earlier";
  // The byte 0xff occurs nowhere in valid UTF-8. The input is checked before the store is called,
  // so the earlier secret survives.
  CliOutcome outcome = run_cli({"set", "s", "a"}, "new\xff");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(state_.calls.empty());
  EXPECT_EQ((state_.entries[{"s", "a"}]), "earlier");
}

TEST_F(Cli, SetWithUnreadableInputStoresNothing) {
  // run is called directly here because run_cli always supplies a readable input.
  StoreOpener opener = [this]() -> Result<std::unique_ptr<Store>, StoreError> {
    return std::unique_ptr<Store>(std::make_unique<FakeStore>(state_));
  };
  int err[2];
  ASSERT_EQ(pipe2(err, O_CLOEXEC), 0);
  std::vector<std::string_view> args = {"set", "s", "a"};
  // A descriptor open for writing only: read(2) fails with EBADF.
  int status = run(args, opener, {err[1], err[1], err[1]}, memory_);
  // The one pipe served as output and error alike, so the empty drain below shows that nothing was
  // written to either.
  close(err[1]);
  EXPECT_EQ(status, 2);
  EXPECT_EQ(drain(err[0]), "");
  EXPECT_TRUE(state_.calls.empty());
}

TEST_F(Cli, GetOfBytesThatAreNotTextPrintsNothingOfThem) {
  // 0xc0 0x80 is an overlong form that UTF-8 forbids. The valid "bin" before it must not be
  // printed either, so the check has to cover the whole secret before the first write.
  state_.entries[{"s", "a"}] = "bin\xc0\x80";
  CliOutcome outcome = run_cli({"get", "s", "a"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "Password data is not valid UTF-8\n");
}

// Large secrets make the input buffer grow through several blocks; the fixture's memory checks
// that each of them, and the buffers of get, came back zeroed over their whole capacity.
TEST_F(Cli, EveryBufferIsWipedOnEveryPath) {
  std::string big(300000, 'k');
  EXPECT_EQ(run_cli({"set", "s", "a"}, big + "\n").status, 0);
  EXPECT_GT(memory_.released(), 2u);
  EXPECT_EQ(run_cli({"get", "s", "a"}).out, big);
  // The bad byte comes last, so the input buffer has grown to full size before the refusal.
  EXPECT_EQ(run_cli({"set", "s", "a"}, big + "\xff").status, 2);
  state_.failure = StoreError::platform_failure("down");
  // Makes the failing get below return with a large, partly filled buffer that still has to be
  // wiped.
  state_.partial = big;
  EXPECT_EQ(run_cli({"set", "s", "a"}, big).status, 1);
  EXPECT_EQ(run_cli({"get", "s", "a"}).status, 1);
}

}  // namespace
}  // namespace tamrix::vault
