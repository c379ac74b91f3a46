// Entry point of http_test: SIGPIPE ignored for the whole run, as main does for the service.
#include <gtest/gtest.h>

#include <csignal>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // A peer that closes early must fail a write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  return RUN_ALL_TESTS();
}
