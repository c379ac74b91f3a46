// Emulation: what the tests of a build for another processor, whose programs run here under an
// emulator (cmake/testing.cmake), cannot see, and why.
#pragma once

namespace tamrix::testing {

// Whether the programs under test, and the test programs themselves, run under an emulator.
inline constexpr bool kEmulated = TAMRIX_TEST_EMULATED != 0;

// Why a case that needs a program to fail to start is not run under emulation.
inline constexpr char kNoStartFailure[] =
    "under the emulator every program is started: one that is missing, not executable or a "
    "folder starts the emulator, which then ends with status 127, instead of failing to start "
    "with the system's error";

// Why a case that looks at a process from outside is not run under emulation.
inline constexpr char kEmulatorProcess[] =
    "the process is the emulator's: its descriptors, signal state, memory and limits hold the "
    "emulator's own besides the program's";

}  // namespace tamrix::testing
