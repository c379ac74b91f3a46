// tamrix-print-executable-path: prints what sys::executable_path says, every byte of it and a
// line feed, for its test to compare with where it copied this program.
#include <cstdio>
#include <string>

#include "sys/executable_path.h"

int main() {
  const auto path = tamrix::sys::executable_path();
  if (!path) return 1;
  const std::string& bytes = path->native();
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
