// The test side of tamrix-fake-vault: files in its state directory, and its records parsed back.
#include "fakes/fake_vault.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace tamrix::fakes {

namespace {

void write_file(const std::string& path, std::string_view bytes) {
  std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("FakeVault cannot write " + temporary);
  }
  // Renamed into place, so that a run starting meanwhile sees the old file or the new one.
  std::filesystem::rename(temporary, path);
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

void remove_file(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Reads "<length>\n<bytes>\n" at `at`; false at a record cut short (a run still writing).
bool take_field(const std::string& text, std::size_t& at, std::string& field) {
  std::size_t end = text.find('\n', at);
  if (end == std::string::npos) return false;
  std::size_t length = std::stoul(text.substr(at, end - at));
  if (end + 1 + length + 1 > text.size()) return false;
  field = text.substr(end + 1, length);
  at = end + 1 + length + 1;
  return true;
}

}  // namespace

FakeVault::FakeVault() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/tamrix-fake-vault-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("FakeVault cannot create " + pattern);
  }
  dir_ = pattern;
  std::filesystem::create_symlink(program(), helper());
}

FakeVault::~FakeVault() {
  // Hung runs would otherwise wait until their parent goes; releasing them first lets them end
  // before their directory does.
  release();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string FakeVault::program() { return TAMRIX_FAKE_VAULT_PATH; }

std::string FakeVault::helper() const { return dir_ + "/helper"; }

std::map<std::string, std::string> FakeVault::env() const {
  return {{"TAMRIX_VAULT", program()}, {"TAMRIX_FAKE_VAULT_DIR", dir_}};
}

void FakeVault::store(std::string_view bytes) { write_file(dir_ + "/store", bytes); }

void FakeVault::clear() { remove_file(dir_ + "/store"); }

std::optional<std::string> FakeVault::stored() const { return read_file(dir_ + "/store"); }

void FakeVault::script(const std::string& verb, const VaultScript& script) {
  std::string base = dir_ + "/script-" + verb;
  if (script.output) {
    write_file(base + ".out", *script.output);
  } else {
    remove_file(base + ".out");
  }
  std::string text;
  if (script.exit_status) text += "exit " + std::to_string(*script.exit_status) + "\n";
  if (script.signal != 0) text += "signal " + std::to_string(script.signal) + "\n";
  if (script.hang) text += "hang\n";
  if (script.skip_stdin) text += "skip-stdin\n";
  write_file(base, text);
}

void FakeVault::probe(bool on) {
  if (on) {
    write_file(dir_ + "/probe", "");
  } else {
    remove_file(dir_ + "/probe");
  }
}

void FakeVault::release() {
  // Created under a temporary name and moved into place, so that it appears in one event.
  write_file(dir_ + "/release", "");
}

std::vector<VaultCall> FakeVault::calls() const {
  std::vector<VaultCall> calls;
  std::string text = read_file(dir_ + "/calls").value_or("");
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos || text.compare(at, 5, "call ") != 0) break;
    std::size_t count = std::stoul(text.substr(at + 5, end - at - 5));
    at = end + 1;
    std::vector<std::string> fields(count);
    for (auto& field : fields) {
      if (!take_field(text, at, field)) return calls;
    }
    if (count < 5) break;
    VaultCall call;
    call.pid = static_cast<pid_t>(std::stol(fields[0]));
    call.input = std::move(fields[1]);
    call.open_fds = std::move(fields[2]);
    call.signals_blocked = std::move(fields[3]);
    call.signals_ignored = std::move(fields[4]);
    call.args.assign(std::make_move_iterator(fields.begin() + 5),
                     std::make_move_iterator(fields.end()));
    calls.push_back(std::move(call));
  }
  return calls;
}

bool FakeVault::wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const {
  // Records arrive from other processes; polling the file is the simplest portable wait.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (calls().size() >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace tamrix::fakes
