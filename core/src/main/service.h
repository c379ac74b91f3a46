// The service: start-up, the read loop over standard input, and the orderly shutdown.
#pragma once

#include <string>

#include "account/account_config.h"
#include "base/result.h"
#include "main/runtime.h"

namespace tamrix {

// Serves JSON-RPC requests read line by line from `input`, one task per line on `runtime`,
// with replies written to `output` by the one output writer. The account set-up uses `env`. Returns
// once input has ended (or failed, or held invalid UTF-8) and the writer has ended: every reply
// written, or writing has failed. Reading runs on the calling thread, never on a worker, and so
// does the answering of the first batch and the writing of its replies when they are short.
// Does not fail: a writer or a pool without threads does its work on the calling thread.
Result<void, std::string> serve(Runtime& runtime, account::AccountEnvironment env, int input,
                                int output);

}  // namespace tamrix
