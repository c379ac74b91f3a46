// FakeVault: a temporary state directory for tamrix-fake-vault, the scriptable stand-in for
// tamrix-vault, with the means to script it and to read back what each run was given.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamrix::fakes {

// What runs of one verb do instead of the store's behaviour. With neither `exit_status` nor
// `output` set, the verb works on the store: get prints the stored bytes and ends with 0, or
// with 4 when nothing is stored; set stores all of standard input and ends with 0; delete
// removes the stored bytes and ends with 0, or with 4 when nothing is stored. Any other verb, or
// a count of arguments other than three, ends with 2.
struct VaultScript {
  // Ends with this status without touching the store (0 when only `output` is set).
  std::optional<int> exit_status = {};
  // Prints these bytes (any size, any bytes) without touching the store.
  std::optional<std::string> output = {};
  // Once done, closes standard output and kills itself with this signal.
  int signal = 0;
  // After recording the run, waits until FakeVault::release() before going on (or until the
  // process that started it has gone).
  bool hang = false;
  // Closes standard input unread at once, so that a writer sees a broken pipe; set then leaves
  // the store as it was.
  bool skip_stdin = false;
};

// One run, as the fake recorded it before doing anything else but reading standard input.
struct VaultCall {
  pid_t pid = 0;
  // The arguments after the program name, as bytes.
  std::vector<std::string> args;
  // Everything read from standard input, as bytes; empty with skip_stdin.
  std::string input;
  // Only with FakeVault::probe(true): the descriptors open in the fake ("0,1,2"), and its
  // blocked and ignored signal masks as /proc/self/status spells them ("0000000000000000").
  std::string open_fds;
  std::string signals_blocked;
  std::string signals_ignored;
};

// Owns the state directory (created on construction, removed on destruction) of one fake store.
// The methods may be called from any thread, also while runs go on; a run reads its script when
// it starts. Destruction releases hung runs.
//
// The directory holds "helper" (the link to the program), "store" (the stored bytes, absent
// when nothing is stored),
// "script-<verb>" and "script-<verb>.out" (the scripts), "probe", "release", and "calls" (the
// records, appended one write per run).
class FakeVault {
 public:
  FakeVault();
  FakeVault(const FakeVault&) = delete;
  FakeVault& operator=(const FakeVault&) = delete;
  ~FakeVault();

  // The full path of the tamrix-fake-vault program.
  static std::string program();
  // The full path of "helper" in the state directory, a link to the program: run through it,
  // the fake works on this store without TAMRIX_FAKE_VAULT_DIR, so that a test in whose own
  // process the vault client runs needs no change to that process's environment.
  std::string helper() const;
  const std::string& dir() const { return dir_; }
  // TAMRIX_VAULT (the program) and TAMRIX_FAKE_VAULT_DIR (this store), for tamrix-core.
  std::map<std::string, std::string> env() const;

  void store(std::string_view bytes);
  void clear();
  std::optional<std::string> stored() const;

  // Replaces the script of `verb`; an empty VaultScript restores the store's behaviour.
  void script(const std::string& verb, const VaultScript& script);
  // Makes later runs record their open descriptors and signal masks as well.
  void probe(bool on);
  // Lets every hung run, and every later one, go on.
  void release();

  std::vector<VaultCall> calls() const;
  // True once at least `count` runs have been recorded; false if `timeout` passes first.
  bool wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  std::string dir_;
};

}  // namespace tamrix::fakes
