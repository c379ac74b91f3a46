# Cross-compiling for 64-bit Arm Linux with Debian's cross compiler, against the Arm builds of the
# libraries installed beside the machine's own (scripts/install-arm64-deps). The Arm programs run
# on this machine through qemu's user-mode emulator, with / as the root of the Arm libraries
# (Debian puts them, and the Arm loader, where an Arm system would have them).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers only of the Arm architecture; programs (pkg-config, the shells the tests
# start) are the machine's own.
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config of the Arm libraries")

# What ctest starts (the test programs, and their listing of cases) runs under the emulator.
find_program(TAMRIX_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAMRIX_QEMU_AARCH64} -L /)
