// Short turns on macOS: there is no request for them; threads run as the system decides.
#include <optional>

#include "sys/short_turns.h"

namespace tamrix::sys {

bool prefer_short_turns() { return false; }

std::optional<unsigned long long> turn_nanoseconds() { return std::nullopt; }

}  // namespace tamrix::sys
