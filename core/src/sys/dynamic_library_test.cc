// Tests of DynamicLibrary: opening, finding functions, and the loader's reasons for failures.
#include "sys/dynamic_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace tamrix::sys {
namespace {

// The C library is in every process, so opening it again only adds a reference.
constexpr const char* kCLibrary = "libc.so.6";

TEST(DynamicLibrary, ResolvesAFunctionUnderItsOwnType) {
  auto library = DynamicLibrary::open(kCLibrary, DynamicLibrary::Unload::kAllowed);
  ASSERT_TRUE(library.has_value()) << library.error();
  decltype(&::strlen) found = nullptr;
  ASSERT_TRUE(library->resolve("strlen", found));
  EXPECT_EQ(found("four"), 4U);
}

TEST(DynamicLibrary, AMissingFunctionIsAnsweredWithTheLoadersReason) {
  auto library = DynamicLibrary::open(kCLibrary, DynamicLibrary::Unload::kAllowed);
  ASSERT_TRUE(library.has_value()) << library.error();
  decltype(&::strlen) found = nullptr;
  EXPECT_FALSE(library->resolve("tamrix_no_such_function", found));
  EXPECT_EQ(found, nullptr);
  EXPECT_NE(DynamicLibrary::last_error().find("tamrix_no_such_function"), std::string::npos);
}

TEST(DynamicLibrary, AMissingLibraryFailsWithTheLoadersReason) {
  auto library =
      DynamicLibrary::open("libtamrix-does-not-exist.so.9", DynamicLibrary::Unload::kNever);
  ASSERT_FALSE(library.has_value());
  EXPECT_NE(library.error().find("libtamrix-does-not-exist.so.9"), std::string::npos)
      << library.error();
}

}  // namespace
}  // namespace tamrix::sys
