// FullDescriptorTable: a process whose descriptor table is full, for tests of what runs out.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace tamrix::fakes {

// Lowers the soft limit on open descriptors to at most 128 and fills the table up to it with
// copies of standard error; destruction closes them and restores the limit. The whole process
// runs short meanwhile, so make whatever the test needs besides (servers, threads, libcurl's
// multi handle) beforehand, and keep other tests from running in the same process at that time.
class FullDescriptorTable {
 public:
  // Why a full table cannot be tested in this build, or nullptr. The sanitizers' runtimes open
  // descriptors of their own (to check whether memory is readable they write it to a pipe), and
  // with none left they report faults that are not there.
  static const char* unusable() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "the sanitizer runtime needs free descriptors of its own";
#else
    return nullptr;
#endif
  }

  FullDescriptorTable() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit low = saved_;
    low.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, 128);
    setrlimit(RLIMIT_NOFILE, &low);
    for (;;) {
      const int fd = ::dup(STDERR_FILENO);
      if (fd < 0) break;
      filled_.push_back(fd);
    }
  }
  FullDescriptorTable(const FullDescriptorTable&) = delete;
  FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;
  ~FullDescriptorTable() {
    free(filled_.size());
    setrlimit(RLIMIT_NOFILE, &saved_);
  }

  // Closes `count` of the descriptors that fill the table (all of them at most).
  void free(std::size_t count) {
    for (std::size_t i = 0; i < count && !filled_.empty(); ++i) {
      ::close(filled_.back());
      filled_.pop_back();
    }
  }

 private:
  struct rlimit saved_ {};
  std::vector<int> filled_;
};

}  // namespace tamrix::fakes
