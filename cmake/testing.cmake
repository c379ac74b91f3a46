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

# tamrix_test_program(VAR target): in VAR, the path by which tests start the program `target`
# themselves, or hand it to a program under test to start. That is the program itself, except in
# a build for another processor whose programs run under CMAKE_CROSSCOMPILING_EMULATOR: there the
# machine cannot start them directly, so VAR names a shell script of the build tree
# (bin/emulated/TARGET) that runs the program under the emulator with the arguments it was given
# and the name it was started by, so that a program started through a link to the script sees
# the link's name, as it would seeing its own.
function(tamrix_test_program var target)
  if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(${var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
    return()
  endif()
  set(script "${PROJECT_BINARY_DIR}/bin/emulated/${target}")
  set(${var} "${script}" PARENT_SCOPE)
  # One script per program, however many folders ask for it.
  get_property(made GLOBAL PROPERTY TAMRIX_EMULATED_PROGRAMS)
  if(target IN_LIST made)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY TAMRIX_EMULATED_PROGRAMS ${target})
  set(emulator "")
  foreach(word IN LISTS CMAKE_CROSSCOMPILING_EMULATOR)
    string(APPEND emulator "'${word}' ")
  endforeach()
  file(GENERATE OUTPUT "${script}"
    CONTENT "#!/bin/sh\nexec ${emulator}-0 \"$0\" '$<TARGET_FILE:${target}>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                     WORLD_EXECUTE)
endfunction()

# TAMRIX_TEST_EMULATED (0 or 1) for the test programs: whether the programs under test run under
# an emulator, which cannot show some failures to start a program as the system does.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(TAMRIX_TEST_EMULATED 1)
else()
  set(TAMRIX_TEST_EMULATED 0)
endif()
