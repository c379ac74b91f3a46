# TAMRIX_PLATFORM: which platform files (`_linux` or `_macos`) the libraries compile. macOS
# builds take the macOS files; so does a Linux build with TAMRIX_MACOS_STANDIN, which compiles
# them against the stand-ins of core/tests/macos_standin so that their code runs under test here.
option(TAMRIX_MACOS_STANDIN "Compile the macOS platform files on Linux against test stand-ins" OFF)
if(APPLE OR TAMRIX_MACOS_STANDIN)
  set(TAMRIX_PLATFORM macos)
else()
  set(TAMRIX_PLATFORM linux)
endif()
if(TAMRIX_MACOS_STANDIN AND (APPLE OR NOT TAMRIX_BUILD_TESTS))
  message(FATAL_ERROR "TAMRIX_MACOS_STANDIN is for Linux builds with the tests, where the "
    "stand-ins live")
endif()
