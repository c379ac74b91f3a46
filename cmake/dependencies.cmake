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

pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)

if(NOT APPLE AND NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
elseif(NOT APPLE)
  # Cross-compiled: Debian's libsecret-1-dev of another architecture cannot be installed beside
  # the machine's own, so the target is made of the machine's libsecret headers, which are the
  # same for every architecture, the target architecture's library and its GLib.
  pkg_check_modules(LIBSECRET IMPORTED_TARGET libsecret-1)
  if(NOT LIBSECRET_FOUND)
    pkg_check_modules(LIBSECRET_GIO REQUIRED IMPORTED_TARGET gio-2.0)
    find_path(LIBSECRET_INCLUDE_DIR libsecret/secret.h PATHS /usr/include/libsecret-1 REQUIRED
      NO_CMAKE_FIND_ROOT_PATH)
    find_library(LIBSECRET_LIBRARY NAMES libsecret-1.so.0 secret-1 REQUIRED)
    add_library(PkgConfig::LIBSECRET INTERFACE IMPORTED)
    target_include_directories(PkgConfig::LIBSECRET SYSTEM INTERFACE ${LIBSECRET_INCLUDE_DIR})
    target_link_libraries(PkgConfig::LIBSECRET INTERFACE ${LIBSECRET_LIBRARY}
      PkgConfig::LIBSECRET_GIO)
  endif()
endif()

if(TAMRIX_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # The fake servers of the tests. Debian builds cpp-httplib as a shared library whose objects
  # depend on its configuration macros (TLS support changes the layout of httplib::Request), so
  # its compile flags and the library both come from its pkg-config file.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(OpenSSL REQUIRED)
endif()

if(TAMRIX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
