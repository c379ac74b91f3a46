// The request task: one input line in, one reply line out.
#pragma once

#include <asio/any_io_executor.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "main/output_queue.h"
#include "main/state.h"
#include "rpc/request.h"

namespace tamrix {

// Answers one request line (terminator removed, not trimmed, valid UTF-8), decoded with
// `decoder`. A line that does not decode, and a request that dispatch would answer with its
// params unchanged, are answered at once: the reply line, "\n" included, is appended to
// `replies`, which the caller sends with the replies of the lines around it. Any other request
// becomes a task of its own, started on `executor`, that awaits dispatch and sends exactly one
// reply line through a clone of `sender`, then lets go of the clone and of what the operation
// held (for an account method, a share of `state`); nobody waits for it. A task that ends by an
// exception sends no reply and affects no other task. May throw when memory runs out, which
// costs this line its reply and nothing else.
void answer_line(std::string_view line, RequestDecoder& decoder, std::string& replies,
                 const asio::any_io_executor& executor, const std::shared_ptr<State>& state,
                 const OutputSender& sender);

}  // namespace tamrix
