# TAMRIX_BUILD_FUZZ: the libFuzzer targets of fuzz/, built with clang (the `fuzz` preset).
#
# Every file of the build gets coverage instrumentation and AddressSanitizer with
# UndefinedBehaviorSanitizer, so the libraries under test report what the fuzzer reaches; only
# the fuzz programs link libFuzzer's driver (-fsanitize=fuzzer).
#
# clang 14 cannot compile our coroutines against libstdc++ 12 (Asio leaves its coroutine types
# out for that pair, and forcing them in fails in the assembler with debug information), so the
# targets test libraries without coroutines and link them whole: base, sys, json, url, rpc,
# account_rules and vault's own. Only the fuzz_targets target is built in this preset.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TAMRIX_BUILD_FUZZ needs clang (libFuzzer); use the fuzz preset")
endif()
if(NOT TAMRIX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TAMRIX_BUILD_FUZZ brings its own sanitizers; leave TAMRIX_SANITIZE empty")
endif()

add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all
  -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)

# tamrix_fuzz_target(name source... LIBRARIES lib...): one libFuzzer program in bin/.
function(tamrix_fuzz_target name)
  cmake_parse_arguments(arg "" "" "LIBRARIES" ${ARGN})
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  tamrix_warnings(${name})
  add_dependencies(fuzz_targets ${name})
endfunction()
