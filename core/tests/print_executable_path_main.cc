// tamrix-print-executable-path: prints what sys::executable_path says, for its test to compare
// with where it copied this program.
#include <cstdio>

#include "sys/executable_path.h"

int main() {
  const auto path = tamrix::sys::executable_path();
  if (!path) return 1;
  std::printf("%s\n", path->c_str());
  return 0;
}
