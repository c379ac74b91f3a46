// The tamrix-vault command line: arguments, standard streams and exit status of one run.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "result.h"
#include "secret_buffer.h"
#include "store.h"
#include "store_error.h"

namespace tamrix::vault {

// Exit statuses, the whole of what tamrix-core looks at.
inline constexpr int kExitSuccess = 0;
inline constexpr int kExitStoreFailed = 1;       // the store error's text is on standard error
inline constexpr int kExitBadRequest = 2;        // argument count, unknown verb, unreadable input
inline constexpr int kExitStoreUnavailable = 3;  // no store, or the key was refused
inline constexpr int kExitNotFound = 4;          // nothing stored under the key; silent

// The descriptors a run reads and writes: 0, 1 and 2 in the program, pipes in tests.
struct Streams {
  int input;
  int output;
  int error;
};

// Sets up the store of a run; called once, and only when the argument count is right.
using StoreOpener = std::function<Result<std::unique_ptr<Store>, StoreError>()>;

// Runs the command line `args` (the arguments after the program name: verb, service, account)
// and returns the exit status. Writes at most one line to `streams.error`; reads
// `streams.input` only for `set`, and writes `streams.output` only for `get`, with write(2)
// (failures there are ignored: the caller must have SIGPIPE ignored). Every buffer that holds a
// secret comes from `memory` and goes back to it zeroed, on every path.
int run(std::span<const std::string_view> args, const StoreOpener& open_store,
        const Streams& streams, const SecretMemory& memory = page_memory());

}  // namespace tamrix::vault
