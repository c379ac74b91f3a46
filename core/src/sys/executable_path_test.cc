// executable_path: the running program's own file, however long its path.
#include "sys/executable_path.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace tamrix::sys {
namespace {

TEST(ExecutablePath, NamesThisTestProgram) {
  const auto path = executable_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(std::filesystem::equivalent(*path, TAMRIX_SYS_TEST_PATH)) << *path;
  EXPECT_EQ(path->native().find('\0'), std::string::npos) << "a NUL within the path";
}

// What the program started by `command` printed on its standard output.
std::string output_of(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char chunk[512];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    out.append(chunk, got);
  ::pclose(pipe);
  return out;
}

// A copy of a small program that prints its own path, run from folders whose path is longer than
// the first buffer each platform's call is given, and than several of them: the whole path comes
// back, not a cut one, nor nothing. Kept under the Mac's 1024-byte bound on paths.
TEST(ExecutablePath, GivesTheWholePathOfAProgramInADeepFolder) {
  const std::filesystem::path base =
      std::filesystem::temp_directory_path() / ("executable-path-" + std::to_string(::getpid()));
  for (const std::size_t depth : {std::size_t{1}, std::size_t{3}, std::size_t{6}}) {
    std::filesystem::path folder = base;
    for (std::size_t i = 0; i < depth; ++i) folder /= std::string(120, static_cast<char>('a' + i));
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "print-executable-path";
    std::filesystem::copy_file(TAMRIX_PRINT_EXECUTABLE_PATH, copy,
                               std::filesystem::copy_options::overwrite_existing);
    // Quoted by appending: g++ 12 at -O3 reports a string literal put before a temporary string
    // as an overlapping copy (a false -Wrestrict).
    std::string quoted = "'";
    quoted += copy.string();
    quoted += '\'';
    EXPECT_EQ(output_of(quoted), copy.string() + "\n")
        << "a path of " << copy.string().size() << " bytes";
  }
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace tamrix::sys
