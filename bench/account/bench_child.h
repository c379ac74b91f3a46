// Helpers that the account benchmarks share: starting a program on pipes, talking to it line by
// line, and summing up timings.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tamrix::bench {

// Prints "PROGRAM: why" on standard error and ends the benchmark with status 1.
[[noreturn]] void die(const std::string& why);

// A child with piped standard input and output; standard error is the benchmark's.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
};

// Starts `args` (a bare name is looked up on PATH) with this environment less its TAMRIX_*
// variables, and the "NAME=VALUE" entries of `extra_env` on top. Dies when it cannot start.
Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env);

// Writes all of `bytes` to `fd`, or dies.
void write_all(int fd, const std::string& bytes);
// The next line from `fd` without its "\n", through `buffer`, kept between calls; dies when the
// output ends first.
std::string read_line(int fd, std::string& buffer);
// Everything left on `fd`, up to its end.
std::string read_all(int fd);

// The value at fraction `p` (0.5 is the median) of `values`, nearest rank.
double percentile(std::vector<double> values, double p);

}  // namespace tamrix::bench
