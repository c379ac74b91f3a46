// check and fail: how a fuzz target reports a broken property (libFuzzer keeps the input).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tamrix::fuzz {

// Stops the run with a message when a property does not hold; libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "property broken: %s: %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

inline void check(bool holds, const char* what, std::string_view detail = {}) {
  if (!holds) fail(what, detail);
}

}  // namespace tamrix::fuzz
