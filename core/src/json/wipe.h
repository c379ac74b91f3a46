// wipe: zeroes every string of a JSON value before the value is released.
#pragma once

#include "json/value.h"

namespace tamrix::json {

// Overwrites with zeros the whole buffer of every string in `value`, member names included, at
// every depth, leaving them empty; the value keeps its shape. For values parsed from, or built
// for, texts that carry a credential: whoever drops such a value wipes it first.
void wipe(Value& value) noexcept;

}  // namespace tamrix::json
