# tamrix_gtest(target SOURCES file... LIBRARIES lib...): one GoogleTest program, its cases
# registered with CTest one by one. LIBRARIES names what is tested and the program's main
# (tamrix_test_main in core/, GTest::gtest_main in vault/).
include(GoogleTest)

function(tamrix_gtest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} GTest::gtest GTest::gmock)
  tamrix_warnings(${target})
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
