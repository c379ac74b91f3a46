// TempDir over mkdtemp and std::filesystem.
#include "temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

namespace tamrix::vault::test {

TempDir::TempDir() {
  std::error_code error;
  std::string pattern =
      (std::filesystem::temp_directory_path(error) / "tamrix-vault-test.XXXXXX").string();
  // mkdtemp fills in the X characters of pattern in place, so pattern then holds the real folder
  // name. On failure path_ stays empty and the destructor removes nothing.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

}  // namespace tamrix::vault::test
