// The command line of tamrix-vault, run as a program against each store backend.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backends.h"

namespace tamrix::vault::test {
namespace {

const std::string kService = "Tamrix Code";
const std::string kAccount = "https://account.example|/home/user/.tamrix";

// Every TEST_P below runs once for each BackendKind listed at the end of the file. gtest builds a
// new fixture for each run, so each test calls make_backend for itself.
class VaultBehaviour : public testing::TestWithParam<BackendKind> {
 protected:
  void SetUp() override {
    backend_ = make_backend(GetParam());
    // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on against
    // a backend that did not start.
    ASSERT_EQ(backend_->failure(), "");
  }

  Outcome vault(std::vector<std::string> args, std::string input = {},
                InputKind kind = InputKind::kPipe) {
    return backend_->vault(std::move(args), std::move(input), kind);
  }
  // The shorthands set, get and stored all work on the one key kService and kAccount; a test that
  // needs another key calls vault with its own arguments.
  Outcome set(const std::string& secret, InputKind kind = InputKind::kPipe) {
    return vault({"set", kService, kAccount}, secret, kind);
  }
  Outcome get() { return vault({"get", kService, kAccount}); }

  // The secret now stored, read through the program; fails the test unless it is there.
  std::string stored() {
    Outcome read = get();
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // After a failed check the output is still returned and the caller's comparison runs too.
    EXPECT_TRUE(read.exited);
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.err, "");
    return read.out;
  }

  std::unique_ptr<Backend> backend_;
};

TEST_P(VaultBehaviour, WrongArgumentCountPrintsUsageWithoutReadingInput) {
  // The last case has an unknown verb and empty keys as well, yet usage is expected: the argument
  // count is judged before anything else.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"get"}, {"set", kService}, {"set", kService, kAccount, "extra"}, {"bogus", "", "", ""},
  };
  for (const auto& args : cases) {
    for (InputKind kind : {InputKind::kPipe, InputKind::kFile}) {
      SCOPED_TRACE(testing::PrintToString(args));
      Outcome run = vault(args, "would-be secret\n", kind);
      EXPECT_TRUE(run.exited);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "usage: tamrix-vault <set|get|delete> <service> <account>\n");
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.input_read, 0u);
    }
  }
  EXPECT_EQ(backend_->count_items(kService, kAccount), 0);
}

TEST_P(VaultBehaviour, VerbIsMatchedExactly) {
  // The count and the key are right here, so only the verb can be at fault. The status is 2 as for
  // wrong usage; the message tells the two apart.
  for (const char* verb : {"GET", "Set", "DELETE", "remove", "", "get "}) {
    SCOPED_TRACE(verb);
    Outcome run = vault({verb, kService, kAccount}, "secret");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "unknown command\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.input_read, 0u);
  }
  EXPECT_EQ(backend_->count_items(kService, kAccount), 0);
}

TEST_P(VaultBehaviour, BadKeyIsReportedBeforeTheVerb) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Several cases are wrong in more than one way, to pin the order of the checks: service, then
  // user, then verb. A bogus verb with an empty service gives status 3 and not 2, and an invalid
  // service is reported even though the account is empty too.
  const std::vector<Case> cases = {
      {{"bogus", "", kAccount},
       "credential store unavailable: Value of 'service' is invalid: cannot be empty\n"},
      {{"set", "", ""},
       "credential store unavailable: Value of 'service' is invalid: cannot be empty\n"},
      {{"get", kService, ""},
       "credential store unavailable: Value of 'user' is invalid: cannot be empty\n"},
      {{"bogus", kService, ""},
       "credential store unavailable: Value of 'user' is invalid: cannot be empty\n"},
      {{"get", "bad\xff", ""},
       "credential store unavailable: Value of 'service' is invalid: must be valid UTF-8\n"},
      {{"delete", kService, "\xc0\xaf"},
       "credential store unavailable: Value of 'user' is invalid: must be valid UTF-8\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    Outcome run = vault(c.args, "secret");
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.input_read, 0u);
  }
}

TEST_P(VaultBehaviour, SetRemovesOnlyTrailingLineBreaks) {
  struct Case {
    std::string input;
    std::string stored;
  };
  // Carriage returns and line feeds are stripped from the end in any order or number, while
  // leading and inner breaks, spaces and tabs stay.
  const std::vector<Case> cases = {
      {"abc\r\n\n", "abc"}, {" abc \n", " abc "}, {"a\nb\n", "a\nb"}, {"abc\n\r\r\n", "abc"},
      {"\nabc", "\nabc"},   {"abc\t\n", "abc\t"}, {"abc", "abc"},
  };
  bool from_file = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    // Alternate pipe and file input: the program must read a file to its end just the same.
    from_file = !from_file;
    Outcome run = set(c.input, from_file ? InputKind::kFile : InputKind::kPipe);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    // The stripped bytes count as read: for the first case 6 bytes are taken in and 3 are stored.
    EXPECT_EQ(run.input_read, c.input.size());
    EXPECT_EQ(stored(), c.stored);
  }
}

TEST_P(VaultBehaviour, EmptyOrLineBreaksOnlyStoreTheEmptySecret) {
  for (const char* input : {"", "\n", "\r\n\r\n", "\r"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(input)));
    // Storing a non-empty secret first means that an empty read can only come from the set under
    // test, not from an earlier round.
    ASSERT_EQ(set("before").status, 0);
    Outcome run = set(input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Empty, yet stored: status 0, not the 4 of nothing stored.
    Outcome read = get();
    EXPECT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "");
    EXPECT_EQ(read.err, "");
  }
  EXPECT_EQ(backend_->count_items(kService, kAccount), 1);
}

TEST_P(VaultBehaviour, InputThatIsNotUtf8IsRefusedSilently) {
  ASSERT_EQ(set("earlier").status, 0);
  // Each input breaks UTF-8 in its own way: a byte that never occurs, an overlong form, a
  // surrogate, a sequence cut short, a code point above U+10FFFF, and a lone continuation byte
  // between line breaks.
  for (const char* input :
       {"\xff", "abc\xc0\x80", "\xed\xa0\x80", "abc\xe2\x82", "\xf4\x90\x80\x80", "ok\n\x80\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(input)));
    Outcome run = set(input);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    // The old secret must survive, so set has to check the whole input before it touches the
    // store.
    EXPECT_EQ(stored(), "earlier");
  }
  // Nothing stored before, nothing stored after.
  Outcome fresh = vault({"set", kService, "other account"}, "\xfe");
  EXPECT_EQ(fresh.status, 2);
  EXPECT_EQ(vault({"get", kService, "other account"}).status, 4);
}

// 16 MiB is the most set takes. One byte more is input it cannot read: status 2, no message,
// and what was stored before stays.
TEST_P(VaultBehaviour, SetTakesSixteenMebibytesAndRefusesMore) {
  constexpr std::size_t kLargest = std::size_t{16} << 20;
  ASSERT_EQ(set("earlier").status, 0);
  Outcome over = set(std::string(kLargest + 1, 'o'), InputKind::kFile);
  EXPECT_TRUE(over.exited);
  EXPECT_EQ(over.status, 2);
  EXPECT_EQ(over.err, "");
  EXPECT_EQ(stored(), "earlier");
  Outcome fresh =
      vault({"set", kService, "other account"}, std::string(kLargest + 1, 'o'), InputKind::kFile);
  EXPECT_EQ(fresh.status, 2);
  EXPECT_EQ(vault({"get", kService, "other account"}).status, 4);

  // The limit applies to the input before line breaks are stripped: 16777215 letters and one line
  // feed make exactly 16777216 bytes, all of them read, and one fewer is stored.
  const std::string largest = std::string(kLargest - 1, 'l') + "\n";
  Outcome full = set(largest, InputKind::kFile);
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(full.input_read, kLargest);
  std::string read = stored();
  EXPECT_EQ(read.size(), kLargest - 1);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two 16 MiB strings; the size
  // check above gives the readable hint.
  EXPECT_TRUE(read == largest.substr(0, kLargest - 1));
}

TEST_P(VaultBehaviour, SetTwiceReplacesTheOneItem) {
  ASSERT_EQ(set("first").status, 0);
  Outcome second = set("second\n");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(stored(), "second");
  // A get alone could not show a leftover second item, so the backend is asked for the count.
  EXPECT_EQ(backend_->count_items(kService, kAccount), 1);
}

TEST_P(VaultBehaviour, GetWritesTheExactBytes) {
  // No secret here ends in a line break, since set would strip it and the comparison with the
  // original would fail. The last is larger than a Linux pipe holds by default, and its "end"
  // shows up a cut tail.
  const std::vector<std::string> secrets = {
      "abc",
      "\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x91",  // é€🔑
      std::string("a\0b", 3),                  // U+0000 is a character like any other
      "line one\nline two",
      " \t padded \t ",
      std::string(100000, 'x') + "end",
  };
  for (const auto& secret : secrets) {
    SCOPED_TRACE(secret.substr(0, 20));
    ASSERT_EQ(set(secret, InputKind::kFile).status, 0);
    EXPECT_EQ(stored(), secret);
  }
}

TEST_P(VaultBehaviour, MissingKeyIsStatusFourAndSilent) {
  ASSERT_EQ(set("someone else's").status, 0);
  // Keys match exactly: no case folding, no trimming.
  for (const auto& [service, account] : std::vector<std::pair<std::string, std::string>>{
           {kService, "nobody"}, {"tamrix code", kAccount}, {kService, kAccount + " "}}) {
    for (const char* verb : {"get", "delete"}) {
      SCOPED_TRACE(testing::Message() << verb << " " << service << " / " << account);
      Outcome run = vault({verb, service, account});
      EXPECT_TRUE(run.exited);
      EXPECT_EQ(run.status, 4);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, "");
    }
  }
  // The three failed deletes, two of them on near matches of this key, must not have removed it.
  EXPECT_EQ(stored(), "someone else's");
}

TEST_P(VaultBehaviour, DeleteTwiceIsDoneThenNothingStored) {
  ASSERT_EQ(set("secret").status, 0);
  // Delete is offered input only to show that it leaves it unread.
  Outcome first = vault({"delete", kService, kAccount}, "ignored input");
  EXPECT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(first.input_read, 0u);
  Outcome second = vault({"delete", kService, kAccount});
  EXPECT_EQ(second.status, 4);
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(get().status, 4);
  EXPECT_EQ(backend_->count_items(kService, kAccount), 0);
}

TEST_P(VaultBehaviour, GetDoesNotReadInput) {
  ASSERT_EQ(set("secret").status, 0);
  Outcome run = vault({"get", kService, kAccount}, "input nobody asked for", InputKind::kFile);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "secret");
  EXPECT_EQ(run.input_read, 0u);
}

TEST_P(VaultBehaviour, GetToAClosedOutputStillSucceeds) {
  ASSERT_EQ(set(std::string(200000, 's')).status, 0);
  // Built by hand because the vault helper has no way to pass output_reader_gone. Writing to a
  // pipe without a reader raises SIGPIPE, which by default ends a process, so the check on exited
  // below matters: the program must outlive it and still report success.
  Invocation invocation;
  invocation.program = backend_->program();
  invocation.args = {"get", kService, kAccount};
  invocation.env = backend_->environment();
  invocation.output_reader_gone = true;
  Outcome run = run_program(invocation);
  EXPECT_TRUE(run.exited) << "ended by signal " << run.status;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
}

TEST_P(VaultBehaviour, StoredBytesThatAreNotUtf8AreReported) {
  // Planted through the backend, because set itself refuses bytes that are not UTF-8.
  ASSERT_TRUE(backend_->plant(kService, kAccount, "bad\xff"));
  Outcome run = get();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Password data is not valid UTF-8\n");
  // A later set repairs it in place.
  ASSERT_EQ(set("good").status, 0);
  EXPECT_EQ(stored(), "good");
  EXPECT_EQ(backend_->count_items(kService, kAccount), 1);
}

// Derives the secret from its key, so that a read answered from another key's item does not
// compare equal.
std::string secret_of(const std::string& service, const std::string& account) {
  std::string secret = "secret of ";
  secret += service;
  secret += account;
  return secret;
}

TEST_P(VaultBehaviour, KeysAreKeptApart) {
  // The second key differs from the first only in its account and the third only in its service,
  // so deleting the first would expose a match on just one half of the key.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {kService, "https://a.example|/data"},
      {kService, "https://b.example|/data"},
      {"Other Service", "https://a.example|/data"},
      {kService, "us\xc3\xa9r \xe2\x82\xac"},
  };
  for (const auto& [service, account] : keys) {
    ASSERT_EQ(vault({"set", service, account}, secret_of(service, account)).status, 0);
  }
  ASSERT_EQ(vault({"delete", keys[0].first, keys[0].second}).status, 0);
  EXPECT_EQ(vault({"get", keys[0].first, keys[0].second}).status, 4);
  // Starts at 1 because keys[0] was deleted above.
  for (std::size_t i = 1; i < keys.size(); ++i) {
    Outcome read = vault({"get", keys[i].first, keys[i].second});
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.out, secret_of(keys[i].first, keys[i].second));
    EXPECT_EQ(backend_->count_items(keys[i].first, keys[i].second), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, VaultBehaviour,
                         testing::Values(BackendKind::kSecretService,
                                         BackendKind::kKeychainStandin),
                         [](const testing::TestParamInfo<BackendKind>& param_info) {
                           // gtest uses this as the suffix of each test's name, so it has to be
                           // unique for each backend and made of letters, digits and underscores.
                           return backend_name(param_info.param);
                         });

}  // namespace
}  // namespace tamrix::vault::test
