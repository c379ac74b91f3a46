// The request task: one input line in, one reply line out.
#pragma once

#include <asio/any_io_executor.hpp>
#include <memory>
#include <string>

#include "main/output_queue.h"
#include "main/state.h"

namespace tamrix {

// Starts, on `executor`, the task that decodes `line` (terminator removed, not trimmed), awaits
// dispatch and sends exactly one reply line through `sender`, then lets go of its share of
// `state` and of `sender`. Returns at once; nobody waits for the task. A task that ends by an
// exception sends no reply and affects no other task.
void start_request_task(const asio::any_io_executor& executor, std::string line,
                        std::shared_ptr<State> state, OutputSender sender);

}  // namespace tamrix
