// Wiping a JSON value's strings, depth first.
#include "json/wipe.h"

#include "base/wipe.h"

namespace tamrix::json {

void wipe(Value& value) noexcept {
  if (value.is_string()) {
    tamrix::wipe(value.as_string());
  } else if (value.is_array()) {
    for (Value& element : value.as_array()) wipe(element);
  } else if (value.is_object()) {
    for (auto& [name, member] : value.as_object()) {
      tamrix::wipe(name);
      wipe(member);
    }
  }
}

}  // namespace tamrix::json
