// End-to-end tests of `tamrix-core lock-probe <path>`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "process.h"
#include "temp_dir.h"

namespace tamrix::testing {
namespace {

// Runs real probe processes against paths in a fresh temporary directory and judges them by the
// line they print, their exit status and what is left on disk. A probe that answers "locked" runs
// on until its standard input is closed, while one that answers "busy" ends by itself. The locking
// tests therefore depend on order: the holder's answer is read before a rival starts, and its
// input is closed before it is waited for.
const std::string kCore = TAMRIX_CORE_PATH;

Process probe(const std::string& path) {
  return Process::start(kCore, {.args = {"lock-probe", path}});
}

std::string content_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(LockProbe, CreatesTheFileAndHoldsTheLockUntilInputEnds) {
  TempDir dir;
  const std::string path = dir.file("instance.lock");
  Process first = probe(path);
  EXPECT_EQ(first.read_line(), "locked");
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(std::filesystem::file_size(path), 0U);

  // The second probe is not given end of input: it must answer and end without reading.
  Process second = probe(path);
  EXPECT_EQ(second.read_line(), "busy");
  EXPECT_EQ(second.read_rest(), "");
  const ExitStatus busy = second.wait();
  EXPECT_TRUE(busy.is(0)) << busy.describe();

  // Input sent while holding the lock is read and dropped; the lock stays.
  EXPECT_TRUE(first.write("anything\n"));
  Process third = probe(path);
  EXPECT_EQ(third.read_line(), "busy");
  EXPECT_TRUE(third.wait().is(0));

  first.close_stdin();
  EXPECT_EQ(first.read_rest(), "");
  const ExitStatus released = first.wait();
  EXPECT_TRUE(released.is(0)) << released.describe();

  // Shows that the lock went with the first process. This probe becomes a holder in its turn, so
  // its input must be closed or the wait would not return.
  Process fourth = probe(path);
  EXPECT_EQ(fourth.read_line(), "locked");
  fourth.close_stdin();
  EXPECT_TRUE(fourth.wait().is(0));
}

TEST(LockProbe, LeavesTheContentOfAnExistingFileAlone) {
  TempDir dir;
  const std::string path = dir.file("instance.lock");
  // The temporary stream is destroyed at the end of the statement, so the text is in the file
  // before a probe opens it.
  std::ofstream(path, std::ios::binary) << "pid 1234\n";

  Process holder = probe(path);
  EXPECT_EQ(holder.read_line(), "locked");
  Process busy = probe(path);
  EXPECT_EQ(busy.read_line(), "busy");
  EXPECT_TRUE(busy.wait().is(0));
  holder.close_stdin();
  EXPECT_TRUE(holder.wait().is(0));

  // Compared after both probes have ended, so a truncation by either the holder or the refused one
  // would show.
  EXPECT_EQ(content_of(path), "pid 1234\n");
}

TEST(LockProbe, FileThatCannotBeOpenedStopsWithStatus101) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("a-directory"));
  struct Case {
    const char* name;
    std::string path;
    const char* cause;
  };
  const Case cases[] = {
      {"missing directory", dir.file("missing/instance.lock"), "No such file or directory"},
      {"a directory", dir.file("a-directory"), "Is a directory"},
  };
  for (const Case& c : cases) {
    Process failing = probe(c.path);
    // Neither "locked" nor "busy" may appear on standard output when the file could not be opened.
    EXPECT_EQ(failing.read_rest(), "") << c.name;
    const ExitStatus status = failing.wait();
    EXPECT_TRUE(status.is(101)) << c.name << ": " << status.describe();
    EXPECT_NE(failing.stderr_text().find("open lock file"), std::string::npos) << c.name;
    EXPECT_NE(failing.stderr_text().find(c.cause), std::string::npos)
        << c.name << ": " << failing.stderr_text();
  }
  // The probe must not make missing parent directories on its way to the lock file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

}  // namespace
}  // namespace tamrix::testing
