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

# Dragonbox (header-only) gives the writer's doubles their shortest digits. Debian installs it
# under a directory named for its version.
find_path(DRAGONBOX_INCLUDE_DIR dragonbox/dragonbox.h PATH_SUFFIXES dragonbox-1.1.3 REQUIRED)
add_library(tamrix_dragonbox INTERFACE)
target_include_directories(tamrix_dragonbox SYSTEM INTERFACE ${DRAGONBOX_INCLUDE_DIR})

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
  # GoogleTest itself is found by cmake/testing.cmake.
  # The fake servers of the tests. Debian builds cpp-httplib as a shared library whose objects
  # depend on its configuration macros (TLS support changes the layout of httplib::Request), so
  # its compile flags and the library both come from its pkg-config file.
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  find_package(OpenSSL REQUIRED)
  # That library is compiled against one standard library (Debian's against libstdc++). A build
  # against another (the libcxx preset) compiles the same version from its whole header, which
  # holds the implementation too: Debian's source package, unpacked by scripts/httplib-source,
  # with the same configuration macros.
  set(TAMRIX_HTTPLIB_SOURCE_DIR "" CACHE PATH
      "cpp-httplib source tree whose httplib.h to compile in (empty: the installed library)")
  add_library(tamrix_httplib INTERFACE)
  if(TAMRIX_HTTPLIB_SOURCE_DIR)
    if(NOT EXISTS "${TAMRIX_HTTPLIB_SOURCE_DIR}/httplib.h")
      message(FATAL_ERROR "no httplib.h in ${TAMRIX_HTTPLIB_SOURCE_DIR}: run scripts/httplib-source")
    endif()
    pkg_check_modules(HTTPLIB_CODECS REQUIRED IMPORTED_TARGET zlib libbrotlidec libbrotlienc)
    target_include_directories(tamrix_httplib SYSTEM INTERFACE ${TAMRIX_HTTPLIB_SOURCE_DIR})
    target_compile_options(tamrix_httplib INTERFACE ${HTTPLIB_CFLAGS_OTHER})
    target_link_libraries(tamrix_httplib INTERFACE PkgConfig::HTTPLIB_CODECS OpenSSL::SSL
      OpenSSL::Crypto Threads::Threads)
  else()
    target_link_libraries(tamrix_httplib INTERFACE PkgConfig::HTTPLIB)
  endif()
endif()

if(TAMRIX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
