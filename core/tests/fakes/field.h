// Field: one header field, as the fake servers record and send them.
#pragma once

#include <string>

namespace tamrix::fakes {

struct Field {
  std::string name;
  std::string value;
};

}  // namespace tamrix::fakes
