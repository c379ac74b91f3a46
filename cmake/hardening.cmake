# Optimised builds are hardened as Debian hardens its packages: a stack protector in every
# function with an array or an address taken, libc calls checked against the sizes the compiler
# knows (which needs optimisation, hence not in Debug), and relocations made read-only once
# every symbol has been bound at start (full RELRO). Stack frames larger than a guard page are
# probed page by page, so that no allocation can jump over the guard into another mapping, and
# indirect branches land only on marked targets: Intel's CET markers on x86-64, pointer
# authentication and branch target identification on 64-bit Arm. scripts/check-hardening checks
# the programs, and the compile commands for the last two, which leave no mark that readelf
# shows with Debian 12's start files.
#
# Binding every symbol at start holds in every build, not only the optimised ones: the lazy
# binder saves the vector registers on the stack of the thread that first calls a function, and
# they may hold a piece of the access token that a copy had just moved, left there afterwards.
set(tamrix_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options(
  "$<${tamrix_optimised}:-fstack-protector-strong>"
  "$<${tamrix_optimised}:-fstack-clash-protection>"
  # A compiler that defines its own level would warn about the redefinition.
  "$<${tamrix_optimised}:-U_FORTIFY_SOURCE>"
  "$<${tamrix_optimised}:-D_FORTIFY_SOURCE=2>")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  add_compile_options("$<${tamrix_optimised}:-fcf-protection>")
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  add_compile_options("$<${tamrix_optimised}:-mbranch-protection=standard>")
endif()
add_link_options("LINKER:-z,relro,-z,now")
