// dispatch: the one place that routes a method name to its operation.
#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "json/value.h"
#include "main/state.h"
#include "rpc/method_outcome.h"

namespace tamrix {

// Selects the operation that `method` names (matched exactly, byte for byte) and returns it, to
// be awaited at once, with `params` handed over; the awaited outcome is the method's. An
// unknown name yields a kMethodNotFound failure, and every "account." name a kAccountError
// failure with the set-up message when the account set-up failed. Never fails in any other way.
// Any number of calls may run at once.
//
// dispatch is not itself a coroutine: it returns the chosen operation's coroutine, so that a
// waiting request carries no frame for the routing. The operation owns whatever it uses: the
// account operations run in a frame that holds a share of `state`, where the Account and the
// pending sign-in live, so the caller may let go of its own shares at once; core.sleep (of which
// 100,000 may wait at once) and the outcomes known at once hold nothing of `state`.
asio::awaitable<MethodOutcome> dispatch(const std::shared_ptr<State>& state,
                                        const std::string& method, json::Value params);

// Whether `method` is one that dispatch answers with its params, unchanged (core.echo). Such a
// request needs no task: its reply can be written at once from the request's own text.
bool echoes_params(std::string_view method);

// Whether the outcome of `method` carries a secret (account.token's result holds the access
// token): its reply is then written as one, and the outcome zeroed once the reply is made.
bool replies_with_secret(std::string_view method);

}  // namespace tamrix
