// TempDir: a private folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>

namespace tamrix::vault::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace tamrix::vault::test
