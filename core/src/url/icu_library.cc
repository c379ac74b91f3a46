// Loading ICU's common library at run time, under the version-suffixed names of its functions.
#include "url/icu_library.h"

#include <unicode/uvernum.h>

#include <string>

#include "sys/dynamic_library.h"

namespace tamrix::url {

#if !defined(TAMRIX_ICU_LIBRARY_PREFIX) || !defined(TAMRIX_ICU_LIBRARY_SUFFIX)
#error "TAMRIX_ICU_LIBRARY_PREFIX and TAMRIX_ICU_LIBRARY_SUFFIX must be set by the build"
#endif

// ICU's headers rename every function after the library's major version (uidna_openUTS46 becomes
// uidna_openUTS46_72), and the library exports only the renamed symbols. Expanding the name
// before turning it into a string gives the symbol this build was compiled against.
#define TAMRIX_STR2(x) #x
#define TAMRIX_STR(x) TAMRIX_STR2(x)

namespace {

constexpr const char* kIcuLibrary =
    TAMRIX_ICU_LIBRARY_PREFIX TAMRIX_STR(U_ICU_VERSION_MAJOR_NUM) TAMRIX_ICU_LIBRARY_SUFFIX;

}  // namespace

const char* icu_library_file() { return kIcuLibrary; }

std::optional<IcuIdna> load_icu_idna(const char* file) {
  auto library = sys::DynamicLibrary::open(file, sys::DynamicLibrary::Unload::kAllowed);
  if (!library.has_value()) return std::nullopt;
  IcuIdna idna{};
  if (!library->resolve(TAMRIX_STR(uidna_openUTS46), idna.open_uts46) ||
      !library->resolve(TAMRIX_STR(uidna_close), idna.close) ||
      !library->resolve(TAMRIX_STR(uidna_nameToASCII_UTF8), idna.name_to_ascii_utf8)) {
    return std::nullopt;  // closes the library
  }
  // The handle is never closed: the functions are used for the rest of the process.
  library->keep_loaded();
  return idna;
}

const IcuIdna* icu_idna() {
  // domain_to_ascii is a free function called from any thread with no object that could own the
  // library, so the table is a function-local constant: the language makes its initialisation
  // thread-safe and once only, and nothing changes it afterwards.
  static const std::optional<IcuIdna> idna = load_icu_idna(kIcuLibrary);
  return idna ? &*idna : nullptr;
}

}  // namespace tamrix::url
