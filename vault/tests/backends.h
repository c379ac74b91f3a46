// Backends: the two ways the tests run tamrix-vault against a throwaway store, behind one
// interface so that the command-line behaviour is checked on both alike.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "program.h"
#include "secret_service_session.h"
#include "temp_dir.h"

namespace tamrix::vault::test {

enum class BackendKind {
  kSecretService,    // tamrix-vault over a private gnome-keyring
  kKeychainStandin,  // the Keychain store over the stand-in, in a temporary folder
};

std::string backend_name(BackendKind kind);
// So that test listings name the backend rather than its bytes.
void PrintTo(BackendKind kind, std::ostream* out);

class Backend {
 public:
  virtual ~Backend() = default;

  // Empty when the store is ready, else why it is not.
  virtual const std::string& failure() const = 0;
  virtual std::string program() const = 0;
  virtual std::vector<std::string> environment() const = 0;
  // How many entries the store holds for the key, asked of the store itself.
  virtual int count_items(const std::string& service, const std::string& account) const = 0;
  // Stores `bytes` under the key without tamrix-vault, as another program could have.
  virtual bool plant(const std::string& service, const std::string& account,
                     const std::string& bytes) const = 0;

  // Runs the program with `args` against this store.
  Outcome vault(std::vector<std::string> args, std::string input = {},
                InputKind input_kind = InputKind::kPipe) const;
};

std::unique_ptr<Backend> make_backend(BackendKind kind);

// The Secret Service backend with control over its session, for its fault tests.
class SecretServiceBackend final : public Backend {
 public:
  explicit SecretServiceBackend(const SessionOptions& options = {});

  const std::string& failure() const override { return failure_; }
  std::string program() const override;
  std::vector<std::string> environment() const override;
  int count_items(const std::string& service, const std::string& account) const override;
  bool plant(const std::string& service, const std::string& account,
             const std::string& bytes) const override;

  SecretServiceSession* session() const { return session_.get(); }
  // Ends the session now (the keyring files stay when the options named a home).
  void stop() { session_.reset(); }

 private:
  Outcome secret_tool(std::vector<std::string> args, std::string input = {}) const;

  TempDir client_home_;
  std::string failure_;
  std::unique_ptr<SecretServiceSession> session_;
};

// The Keychain stand-in backend, with its knobs.
class KeychainStandinBackend final : public Backend {
 public:
  KeychainStandinBackend();

  const std::string& failure() const override { return failure_; }
  std::string program() const override;
  std::vector<std::string> environment() const override;
  int count_items(const std::string& service, const std::string& account) const override;
  bool plant(const std::string& service, const std::string& account,
             const std::string& bytes) const override;

  // The folder of the keychain's items; removing it leaves no default keychain.
  std::string folder() const { return folder_.path() + "/keychain"; }
  // Makes `call` return `status`, from the next run on ("" for no failures).
  void fail(std::string calls) { failures_ = std::move(calls); }
  // The calls logged so far, one "Function status" per line; clears the log.
  std::string take_log() const;
  // Every file in the keychain folder, for checks that nothing else was left behind.
  std::vector<std::string> files() const;

 private:
  TempDir folder_;
  std::string failure_;
  std::string failures_;
};

// The item file of the stand-in for a key.
std::string standin_item_name(const std::string& service, const std::string& account);

}  // namespace tamrix::vault::test
