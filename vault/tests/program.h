// run_program: starts a program with given arguments, environment and input, and collects
// everything it did, for tests that look at a program from the outside.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tamrix::vault::test {

enum class InputKind {
  kPipe,  // a pipe holding the input, then end of input
  kFile,  // a regular file holding the input
};

struct Invocation {
  std::string program;            // a path, or a name looked up in PATH
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> env;   // the whole environment, NAME=VALUE
  std::string input;
  InputKind input_kind = InputKind::kPipe;
  bool output_reader_gone = false;  // standard output is a pipe whose reading end is closed
  // A slow writer: the pipe stays empty and open this long, then gets the input (kPipe only).
  std::chrono::milliseconds input_delay{0};
  // A slow reader: nothing is read from standard output until this long after the start.
  std::chrono::milliseconds output_delay{0};
  std::vector<int> blocked_signals;  // the child's signal mask; none blocked by default
  std::chrono::seconds timeout{60};
};

struct Outcome {
  bool started = false;
  bool exited = false;  // ended by exit, rather than by a signal or the timeout
  int status = -1;      // exit status, or the signal's number
  bool timed_out = false;
  std::string out;
  std::string err;
  std::size_t input_read = 0;  // how many bytes of the input the program consumed
  std::chrono::steady_clock::duration elapsed{};
};

// Runs the program to its end (killing it at the timeout). The child starts with SIGPIPE and
// SIGALRM at their default actions and with only `blocked_signals` blocked, whatever this
// process does with them.
Outcome run_program(const Invocation& invocation);

// The sanitizer settings of this process, to hand on to a child.
std::vector<std::string> sanitizer_environment();

}  // namespace tamrix::vault::test
