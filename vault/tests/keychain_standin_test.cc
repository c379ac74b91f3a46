// The Keychain store's own logic, run over the stand-in: status mapping, platform texts,
// modify or add, the delete query, and releasing everything the framework hands out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backends.h"
#include "program.h"
#include "test_paths.h"

namespace tamrix::vault::test {
namespace {

const std::string kService = "Tamrix Code";
const std::string kAccount = "https://account.example|/data";

class KeychainStandin : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(keychain_.failure(), ""); }

  Outcome vault(std::vector<std::string> args, std::string input = {}) {
    return keychain_.vault(std::move(args), std::move(input));
  }

  KeychainStandinBackend keychain_;
};

// Each status, failed at each call that can return it, becomes the same store error whichever
// verb met it. The stand-in has messages for some statuses and none for others.
TEST_F(KeychainStandin, StatusesMapToStoreErrors) {
  struct Case {
    int status;
    int exit_status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {-25300, 4, ""},
      {-25295, 1, "Couldn't access platform storage: stand-in: the keychain is not valid\n"},
      {-25294, 1, "Couldn't access platform storage: error code -25294\n"},
      {-25292, 1, "Couldn't access platform storage: error code -25292\n"},
      {-25291, 1, "Couldn't access platform storage: stand-in: there is no default keychain\n"},
      {-25244, 1, "Couldn't access platform storage: error code -25244\n"},
      {-61, 1, "Couldn't access platform storage: stand-in: writing is not permitted\n"},
      {-25299, 1, "Platform failure: stand-in: the item exists already\n"},
      {-50, 1, "Platform failure: stand-in: a parameter is not valid\n"},
      {-128, 1, "Platform failure: error code -128\n"},
      {42, 1, "Platform failure: error code 42\n"},
  };
  ASSERT_TRUE(keychain_.plant(kService, kAccount, "stored"));
  for (const auto& c : cases) {
    std::string status = std::to_string(c.status);
    struct Run {
      std::string failing;
      std::vector<std::string> args;
    };
    const std::vector<Run> runs = {
        {"SecKeychainCopyDomainDefault", {"get", kService, kAccount}},
        {"SecKeychainCopyDomainDefault", {"set", kService, kAccount}},
        {"SecKeychainCopyDomainDefault", {"delete", kService, kAccount}},
        {"SecKeychainFindGenericPassword", {"get", kService, kAccount}},
        {"SecKeychainItemModifyAttributesAndData", {"set", kService, kAccount}},
        {"SecItemDelete", {"delete", kService, kAccount}},
    };
    for (const auto& run : runs) {
      SCOPED_TRACE(run.failing + "=" + status + " on " + run.args[0]);
      keychain_.fail(run.failing + "=" + status);
      Outcome outcome = vault(run.args, "new");
      EXPECT_TRUE(outcome.exited);
      EXPECT_EQ(outcome.status, c.exit_status);
      EXPECT_EQ(outcome.err, c.err);
      EXPECT_EQ(outcome.out, "");
    }
  }
  keychain_.fail("");
  // None of the failed runs changed what was stored.
  Outcome read = vault({"get", kService, kAccount});
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out, "stored");
}

TEST_F(KeychainStandin, SetChangesAnExistingItemInPlace) {
  ASSERT_EQ(vault({"set", kService, kAccount}, "first").status, 0);
  EXPECT_EQ(keychain_.take_log(),
            "SecKeychainCopyDomainDefault 0\n"
            "SecKeychainFindGenericPassword -25300\n"
            "SecKeychainAddGenericPassword 0\n");
  ASSERT_EQ(vault({"set", kService, kAccount}, "second").status, 0);
  EXPECT_EQ(keychain_.take_log(),
            "SecKeychainCopyDomainDefault 0\n"
            "SecKeychainFindGenericPassword 0\n"
            "SecKeychainItemModifyAttributesAndData 0\n");
  Outcome read = vault({"get", kService, kAccount});
  EXPECT_EQ(read.out, "second");
  EXPECT_EQ(keychain_.files(), std::vector<std::string>{standin_item_name(kService, kAccount)});
}

// However the lookup fails, set goes on to add, and the add's status decides.
TEST_F(KeychainStandin, SetAddsWhenTheLookupFailsForAnyReason) {
  keychain_.fail("SecKeychainFindGenericPassword=-25295");
  Outcome added = vault({"set", kService, kAccount}, "secret");
  EXPECT_EQ(added.status, 0) << added.err;
  Outcome duplicate = vault({"set", kService, kAccount}, "again");
  EXPECT_EQ(duplicate.status, 1);
  EXPECT_EQ(duplicate.err, "Platform failure: stand-in: the item exists already\n");
  keychain_.fail("SecKeychainFindGenericPassword=-25295,SecKeychainAddGenericPassword=-61");
  Outcome refused = vault({"set", kService, "new account"}, "secret");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "Couldn't access platform storage: stand-in: writing is not permitted\n");
  keychain_.fail("");
  EXPECT_EQ(vault({"get", kService, kAccount}).out, "secret");
  EXPECT_EQ(vault({"get", kService, "new account"}).status, 4);
}

// Set also meets "item not found" from the add: that is reported as nothing stored.
TEST_F(KeychainStandin, SetReportsItemNotFoundFromTheStoreAsStatusFour) {
  keychain_.fail("SecKeychainAddGenericPassword=-25300");
  Outcome run = vault({"set", kService, kAccount}, "secret");
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.err, "");
}

// The stand-in answers a delete query of any other shape than class, search list of the one
// keychain, service and account with errSecParam, and frees nothing else: so a delete that
// works shows the query is right and removes only its own key.
TEST_F(KeychainStandin, DeleteRemovesTheOneKeyOnly) {
  ASSERT_EQ(vault({"set", kService, kAccount}, "mine").status, 0);
  ASSERT_EQ(vault({"set", kService, "other"}, "theirs").status, 0);
  keychain_.take_log();
  Outcome removed = vault({"delete", kService, kAccount});
  EXPECT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(keychain_.take_log(), "SecKeychainCopyDomainDefault 0\nSecItemDelete 0\n");
  EXPECT_EQ(keychain_.files(), std::vector<std::string>{standin_item_name(kService, "other")});
  EXPECT_EQ(vault({"delete", kService, kAccount}).status, 4);
}

TEST_F(KeychainStandin, MissingDefaultKeychainIsNotAccessible) {
  std::filesystem::remove_all(keychain_.folder());
  for (const char* verb : {"set", "get", "delete"}) {
    SCOPED_TRACE(verb);
    Outcome run = vault({verb, kService, kAccount}, "secret");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "Couldn't access platform storage: stand-in: there is no default keychain\n");
  }
}

// Every run in these tests passes through the stand-in's exit check, which ends a run with
// status 99 when anything it handed out (keychain, item, search list, query, strings, message,
// password copy) was not given back. This shows that the check fires.
TEST(KeychainStandinExitCheck, ReportsWhatWasNotGivenBack) {
  struct Case {
    const char* what;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"nothing", 0, ""},
      {"string", 99, "keychain stand-in: 1 objects not released, 0 password copies not freed\n"},
      {"keychain", 99, "keychain stand-in: 2 objects not released, 0 password copies not freed\n"},
      {"content", 99, "keychain stand-in: 0 objects not released, 1 password copies not freed\n"},
      {"unzeroed-content", 99,
       "keychain stand-in: 0 objects not released, 0 password copies not freed, misuse: "
       "SecKeychainItemFreeContent of password data that was not zeroed\n"},
      {"double-release", 99,
       "keychain stand-in: 0 objects not released, 0 password copies not freed, misuse: "
       "CFRelease of an unknown or released object\n"},
  };
  KeychainStandinBackend keychain;
  ASSERT_EQ(keychain.failure(), "");
  ASSERT_TRUE(keychain.plant("s", "a", "secret"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Invocation invocation;
    invocation.program = kStandinProbe;
    invocation.args = {c.what};
    invocation.env = keychain.environment();
    Outcome run = run_program(invocation);
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
  }
}

}  // namespace
}  // namespace tamrix::vault::test
