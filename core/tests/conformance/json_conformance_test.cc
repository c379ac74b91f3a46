// The parser against the public JSONTestSuite corpus: accepted texts must parse and read back
// after writing, rejected ones must fail, and the undecided ones must merely not crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "json/parser.h"
#include "json/value.h"
#include "json/writer.h"

namespace tamrix::json {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(JsonConformance, FollowsJsonTestSuite) {
  const std::filesystem::path folder =
      std::filesystem::path(TAMRIX_SHARED_TESTDATA) / "jsontestsuite" / "test_parsing";
  if (!std::filesystem::is_directory(folder)) {
    GTEST_SKIP() << "JSONTestSuite data not found at " << folder.string();
  }
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty()) << "no test files in " << folder.string();

  int accepted = 0;
  int rejected = 0;
  for (const auto& path : files) {
    const std::string name = path.filename().string();
    const std::string text = read_file(path);
    const auto result = parse(text);
    if (name.starts_with("y_")) {
      ++accepted;
      ASSERT_TRUE(result.has_value()) << name << ": " << result.error().to_string();
      // What we write must read back as the same value.
      const std::string written = to_string(*result);
      const auto again = parse(written);
      ASSERT_TRUE(again.has_value()) << name << " written as " << written;
      EXPECT_EQ(*again, *result) << name << " written as " << written;
    } else if (name.starts_with("n_")) {
      ++rejected;
      EXPECT_FALSE(result.has_value()) << name << " was accepted";
    }
  }
  EXPECT_GT(accepted, 0);
  EXPECT_GT(rejected, 0);
}

}  // namespace
}  // namespace tamrix::json
