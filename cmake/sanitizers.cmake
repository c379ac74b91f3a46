# TAMRIX_SANITIZE selects a sanitizer build for every target: "address" (with undefined-behaviour
# checks) or "thread". Empty means none.
set(TAMRIX_SANITIZE "" CACHE STRING "Sanitizers: empty, address or thread")

if(TAMRIX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(TAMRIX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  # g++ 12 warns that atomic_thread_fence, which Asio uses, is not instrumented; the warning
  # would otherwise break every build of ours under -Werror.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=thread)
elseif(NOT TAMRIX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TAMRIX_SANITIZE must be empty, address or thread")
endif()
