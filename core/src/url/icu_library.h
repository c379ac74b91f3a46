// IcuIdna: ICU's UTS #46 functions, loaded into the process when a non-ASCII domain needs them.
#pragma once

#include <unicode/uidna.h>

#include <optional>

namespace tamrix::url {

// The functions IDNA uses, with the types the ICU headers of this build declare.
struct IcuIdna {
  decltype(&::uidna_openUTS46) open_uts46;
  decltype(&::uidna_close) close;
  decltype(&::uidna_nameToASCII_UTF8) name_to_ascii_utf8;
};

// The ICU common library this build was compiled against ("libicuuc.so.72"), as the dynamic
// loader is asked for it.
const char* icu_library_file();

// Loads `file` and resolves the functions under the names ICU's headers give them (with the
// version suffix, "uidna_openUTS46_72"); nullopt when the library or a function is missing. The
// library is never unloaded.
std::optional<IcuIdna> load_icu_idna(const char* file);

// The process's ICU, loaded from icu_library_file() by the first call; nullptr when that load
// failed, which every later call reports too. Thread-safe; calls made while the first one runs
// wait for it.
const IcuIdna* icu_idna();

}  // namespace tamrix::url
