# Optimised builds are hardened as Debian hardens its packages: a stack protector in every
# function with an array or an address taken, libc calls checked against the sizes the compiler
# knows (which needs optimisation, hence not in Debug), and relocations made read-only once
# every symbol has been bound at start (full RELRO). scripts/check-hardening checks the programs.
#
# Binding every symbol at start holds in every build, not only the optimised ones: the lazy
# binder saves the vector registers on the stack of the thread that first calls a function, and
# they may hold a piece of the access token that a copy had just moved, left there afterwards.
set(tamrix_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
add_compile_options(
  "$<${tamrix_optimised}:-fstack-protector-strong>"
  # A compiler that defines its own level would warn about the redefinition.
  "$<${tamrix_optimised}:-U_FORTIFY_SOURCE>"
  "$<${tamrix_optimised}:-D_FORTIFY_SOURCE=2>")
add_link_options("LINKER:-z,relro,-z,now")
