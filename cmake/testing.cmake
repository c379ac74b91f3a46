# tamrix_gtest(target SOURCES file... LIBRARIES lib...): one GoogleTest program, its cases
# registered with CTest one by one. LIBRARIES names what is tested and the program's main
# (tamrix_test_main in core/, GTest::gtest_main in vault/).
include(GoogleTest)

# Debian's GoogleTest libraries are built against libstdc++; a build against another standard
# library (the libcxx preset) builds GoogleTest from Debian's source package instead, with that
# build's own compiler and flags. Only what the test programs link is built.
set(TAMRIX_GTEST_SOURCE_DIR "" CACHE PATH
    "GoogleTest source tree to build with the project (empty: the installed libraries)")
if(TAMRIX_GTEST_SOURCE_DIR)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  # Its build defines the same GTest:: targets as the installed package's CMake files.
  add_subdirectory(${TAMRIX_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

function(tamrix_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} GTest::gtest GTest::gmock)
  tamrix_warnings(${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
