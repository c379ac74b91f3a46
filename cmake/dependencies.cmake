# Every third-party dependency comes from the distribution's packages; nothing is downloaded.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

# Standalone Asio is header-only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(tamrix_asio INTERFACE)
target_include_directories(tamrix_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
# Asio 1.22 decides between aligned_alloc/free and operator new/delete for its recycled memory
# by a libstdc++ macro that is defined only once a standard header has been included; a file that
# includes Asio first would get the other pair (an ODR violation that AddressSanitizer reports
# as alloc-dealloc-mismatch). Fixing the choice keeps every file alike.
target_compile_definitions(tamrix_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED
  ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(tamrix_asio INTERFACE Threads::Threads)

# fast_float (header-only) reads the JSON reader's doubles: correctly rounded, as
# std::from_chars is, but present on every standard library the programs build against.
find_path(FAST_FLOAT_INCLUDE_DIR fast_float/fast_float.h REQUIRED)
add_library(tamrix_fast_float INTERFACE)
target_include_directories(tamrix_fast_float SYSTEM INTERFACE ${FAST_FLOAT_INCLUDE_DIR})

pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)

if(NOT APPLE)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
endif()

if(TAMRIX_BUILD_TESTS)
  # GoogleTest itself is found by cmake/testing.cmake.
  # The fake servers of the tests. Debian builds cpp-httplib as a shared library whose objects
  # depend on its configuration macros (TLS support changes the layout of httplib::Request), so
  # its compile flags and the library both come from its pkg-config file.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  # That library was compiled against one standard library; a build against another (the libcxx
  # preset: Debian's is built against libstdc++) cannot link it, and leaves out the test programs
  # that serve HTTP through it (TAMRIX_HTTP_FAKES).
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LIBRARIES PkgConfig::HTTPLIB)
  check_cxx_source_compiles([[
    #include <httplib.h>
    int main() { httplib::Server server; return server.bind_to_any_port("127.0.0.1"); }]]
    TAMRIX_HTTP_FAKES)
  unset(CMAKE_REQUIRED_LIBRARIES)
  if(NOT TAMRIX_HTTP_FAKES)
    message(STATUS "cpp-httplib does not link with this standard library: the test programs "
      "that run its fake HTTP servers are left out")
  endif()
  find_package(OpenSSL REQUIRED)
endif()

if(TAMRIX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
