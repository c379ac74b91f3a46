// The spawn stand-in: POSIX_SPAWN_CLOEXEC_DEFAULT leaves a child only what the file actions name.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Tests a spawn with POSIX_SPAWN_CLOEXEC_DEFAULT by asking a real child which descriptors it
// received. The shared helper turns a list of actions into spawn file actions, runs the report
// program, waits for it, and reads back the numbers it wrote to a temporary file. The tests
// compare that set with what the actions name, using a pair of descriptors opened in the parent as
// candidates for leaking. A last test checks that the flags survive a set and get.
extern char** environ;

namespace {

// `fd` is the number acted on in the child; `source` matters only to kDup2, and kOpen opens
// /dev/null for reading.
struct Action {
  enum Kind { kDup2, kOpen, kClose } kind;
  int fd;
  int source = -1;
};

// The descriptors that descriptor-report was started with, spawned with `actions` and `flags`;
// nothing when the spawn or the report failed.
std::optional<std::set<int>> descriptors_of_child(const std::vector<Action>& actions, short flags) {
  // The process id keeps test processes running at the same time from sharing a report.
  const std::string report =
      ::testing::TempDir() + "descriptor-report-" + std::to_string(::getpid()) + ".txt";
  posix_spawn_file_actions_t file_actions;
  posix_spawn_file_actions_init(&file_actions);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // These calls return an error number rather than setting errno, so `failed` carries the first
  // one and the later steps are skipped.
  int failed = posix_spawnattr_setflags(&attributes, flags);
  for (const Action& action : actions) {
    if (failed != 0) break;
    switch (action.kind) {
      case Action::kDup2:
        failed = posix_spawn_file_actions_adddup2(&file_actions, action.source, action.fd);
        break;
      case Action::kOpen:
        failed =
            posix_spawn_file_actions_addopen(&file_actions, action.fd, "/dev/null", O_RDONLY, 0);
        break;
      case Action::kClose:
        failed = posix_spawn_file_actions_addclose(&file_actions, action.fd);
        break;
    }
  }
  // The report goes to a file, not to standard output, because some cases start the child with
  // descriptor 1 closed.
  const char* argv[] = {TAMRIX_DESCRIPTOR_REPORT, report.c_str(), nullptr};
  pid_t pid = -1;
  if (failed == 0) {
    failed =
        posix_spawn(&pid, argv[0], &file_actions, &attributes, const_cast<char**>(argv), environ);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&file_actions);
  EXPECT_EQ(failed, 0);
  if (failed != 0) return std::nullopt;
  int status = -1;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A wait that failed leaves `status` at -1, which does not count as a normal exit.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream lines(report);
  std::set<int> open;
  for (int fd = 0; lines >> fd;) open.insert(fd);
  ::unlink(report.c_str());
  return open;
}

// Descriptors of this process that a child could inherit: `loose` would pass on an exec,
// `sealed` is close-on-exec.
struct Inheritable {
  Inheritable()
      : loose(::open("/dev/null", O_RDONLY)), sealed(::open("/dev/null", O_RDONLY | O_CLOEXEC)) {}
  ~Inheritable() {
    ::close(loose);
    ::close(sealed);
  }
  // A copy would close the same two descriptors a second time.
  Inheritable(const Inheritable&) = delete;
  Inheritable& operator=(const Inheritable&) = delete;
  int loose;
  int sealed;
};

TEST(SpawnStandin, CloexecDefaultLeavesOnlyTheNamedDescriptors) {
  const Inheritable parent;
  // Were a standard descriptor closed here, open would return a number from 0 to 2 and collide
  // with the cases that name those.
  ASSERT_GE(parent.loose, 3);
  ASSERT_GE(parent.sealed, 3);
  // A number above both, free in this process.
  const int high = std::max(parent.loose, parent.sealed) + 5;
  // With `loose` 3 and `sealed` 4, `high` is 9, so the third case expects {0, 1, 9}. Its actions
  // run in order: 9 is copied from the 1 that the action before it made.
  const struct {
    const char* name;
    std::vector<Action> actions;
    std::set<int> expected;
  } cases[] = {
      {"the standard three onto themselves",
       {{Action::kDup2, 0, 0}, {Action::kDup2, 1, 1}, {Action::kDup2, 2, 2}},
       {0, 1, 2}},
      {"the standard three not named are closed too", {}, {}},
      {"an open, and dup2 from others onto a gap above the standard three",
       {{Action::kOpen, 0}, {Action::kDup2, 1, parent.loose}, {Action::kDup2, high, 1}},
       {0, 1, high}},
      {"a close-on-exec descriptor onto itself is kept",
       {{Action::kDup2, parent.sealed, parent.sealed}},
       {parent.sealed}},
      {"a named descriptor that the actions close",
       {{Action::kDup2, high, parent.loose}, {Action::kClose, high}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::set<int>> child =
        descriptors_of_child(c.actions, POSIX_SPAWN_CLOEXEC_DEFAULT);
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(*child, c.expected);
  }
}

// Without the flag the loose descriptor reaches the child: the report would show a leak.
TEST(SpawnStandin, WithoutTheFlagDescriptorsPassAsUsual) {
  const Inheritable parent;
  ASSERT_GE(parent.loose, 3);
  const std::optional<std::set<int>> child = descriptors_of_child({}, 0);
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->count(parent.loose), 1u);
  EXPECT_EQ(child->count(parent.sealed), 0u);
}

TEST(SpawnStandin, FlagsReadBackAsSet) {
  posix_spawnattr_t attributes;
  ASSERT_EQ(posix_spawnattr_init(&attributes), 0);
  // Two flags together show that neither is dropped or displaces the other.
  const short set = POSIX_SPAWN_CLOEXEC_DEFAULT | POSIX_SPAWN_SETSIGMASK;
  ASSERT_EQ(posix_spawnattr_setflags(&attributes, set), 0);
  short got = 0;
  ASSERT_EQ(posix_spawnattr_getflags(&attributes, &got), 0);
  EXPECT_EQ(got, set);
  posix_spawnattr_destroy(&attributes);
}

}  // namespace
