// run: argument count, store set-up, key check and verb, in that order; the first to fail wins.
#include "cli.h"

#include <cstddef>
#include <string>

#include "credential.h"
#include "stream_io.h"
#include "utf8.h"

namespace tamrix::vault {
namespace {

constexpr char kUsage[] = "usage: tamrix-vault <set|get|delete> <service> <account>";
constexpr char kUnknownCommand[] = "unknown command";
constexpr char kUnavailable[] = "credential store unavailable: ";

// The largest secret `set` takes; more is refused as unreadable input. An access token is a few
// kilobytes. The Secret Service store copies and encrypts a secret for the transfer, and GLib
// ends the process when an allocation fails; secrets of 32 MiB and more break the connection.
constexpr std::size_t kLargestSecret = std::size_t{16} << 20;

// Messages go out in one write each, so that a reader never sees half a line. Nothing is done
// about a failed write: there is nowhere else to report it.
void print_line(const Streams& streams, std::string line) {
  line += '\n';
  static_cast<void>(write_all(streams.error, line));
}

// Only line feeds and carriage returns at the very end go, in any number and mix: what a shell
// or an editor adds to a secret typed or saved as a line. Spaces and inner breaks stay.
void trim_trailing_line_breaks(SecretBuffer& secret) {
  std::span<const unsigned char> bytes = secret.bytes();
  std::size_t size = bytes.size();
  while (size > 0 && (bytes[size - 1] == '\n' || bytes[size - 1] == '\r')) --size;
  secret.truncate(size);
}

int finish(const Result<void, StoreError>& outcome, const Streams& streams) {
  if (outcome) return kExitSuccess;
  if (outcome.error().kind() == StoreErrorKind::kNotFound) return kExitNotFound;
  print_line(streams, outcome.error().text());
  return kExitStoreFailed;
}

}  // namespace

int run(std::span<const std::string_view> args, const StoreOpener& open_store,
        const Streams& streams, const SecretMemory& memory) {
  if (args.size() != 3) {
    print_line(streams, kUsage);
    return kExitBadRequest;
  }
  // The store is set up before the key is looked at, and the key before the verb: a run with a
  // bad key and a bad verb reports the key.
  auto store = open_store();
  if (!store) {
    print_line(streams, kUnavailable + store.error().text());
    return kExitStoreUnavailable;
  }
  auto key = make_credential(args[1], args[2]);
  if (!key) {
    print_line(streams, kUnavailable + key.error().text());
    return kExitStoreUnavailable;
  }

  std::string_view verb = args[0];
  if (verb == "set") {
    // The buffer wipes itself when it goes out of scope, whatever the store answered. U+0000
    // is valid UTF-8, so a secret may hold zero bytes; every store keeps them by length.
    SecretBuffer secret(memory);
    if (!read_to_end(streams.input, secret, kLargestSecret) || !is_valid_utf8(secret.bytes())) {
      return kExitBadRequest;
    }
    trim_trailing_line_breaks(secret);
    return finish((*store)->set(*key, secret.bytes()), streams);
  }
  if (verb == "get") {
    SecretBuffer secret(memory);
    Result<void, StoreError> outcome = (*store)->get(*key, secret);
    if (outcome && !is_valid_utf8(secret.bytes())) {
      outcome = unexpected(StoreError::stored_data_not_text());
    }
    // A reader that went away is its own loss: the secret was read, so the run succeeded.
    if (outcome) static_cast<void>(write_all(streams.output, secret.bytes()));
    return finish(outcome, streams);
  }
  if (verb == "delete") return finish((*store)->remove(*key), streams);

  print_line(streams, kUnknownCommand);
  return kExitBadRequest;
}

}  // namespace tamrix::vault
