# TAMRIX_PLATFORM: whose platform files the build compiles, "linux" or "macos".
#
# A macOS build compiles the _macos files. So does the stand-in build (TAMRIX_MACOS_STANDIN, the
# macos-standin preset): on Linux, against declarations of the Apple calls written for the tests
# in core/tests/macos_standin, so that the macOS files keep compiling and their logic keeps being
# tested where no Mac is at hand. What comes from outside those files stays the real system's
# (the libraries loaded at run time, the vault's credential store): those choices test APPLE.
option(TAMRIX_MACOS_STANDIN
  "Compile the macOS platform files on Linux, against the tests' stand-in of the Apple calls" OFF)
if(TAMRIX_MACOS_STANDIN AND (APPLE OR NOT TAMRIX_BUILD_TESTS))
  message(FATAL_ERROR "TAMRIX_MACOS_STANDIN is for Linux builds with the tests, where the "
    "stand-ins live: a macOS build has the real calls")
endif()
if(APPLE OR TAMRIX_MACOS_STANDIN)
  set(TAMRIX_PLATFORM macos)
else()
  set(TAMRIX_PLATFORM linux)
endif()
