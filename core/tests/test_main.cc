// Entry point of every GoogleTest program of tamrix-core: SIGPIPE ignored, as main does.
#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // A peer that closes early must fail a write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  return RUN_ALL_TESTS();
}
