# TAMRIX_SANITIZE selects a sanitizer build for every target: "address" (with undefined-behaviour
# checks) or "thread". Empty means none.
set(TAMRIX_SANITIZE "" CACHE STRING "Sanitizers: empty, address or thread")

if(TAMRIX_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(TAMRIX_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TAMRIX_SANITIZE STREQUAL "")
  message(FATAL_ERROR "TAMRIX_SANITIZE must be empty, address or thread")
endif()
