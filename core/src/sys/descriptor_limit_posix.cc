// raise_descriptor_limit: getrlimit, the clamp, setrlimit.
#include <algorithm>

#include "sys/descriptor_limit.h"

namespace tamrix::sys {

rlim_t raised_soft_limit(rlim_t soft, rlim_t hard, rlim_t ceiling) {
  // RLIM_INFINITY is the largest rlim_t, so min() handles it as "no bound" on either side.
  const rlim_t wanted = std::min(hard, ceiling);
  return std::max(soft, wanted);
}

void raise_descriptor_limit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t wanted = raised_soft_limit(limit.rlim_cur, limit.rlim_max, descriptor_ceiling());
  if (wanted == limit.rlim_cur) return;
  limit.rlim_cur = wanted;
  // Failing here is not worth stopping for: the limit simply stays where it was.
  static_cast<void>(::setrlimit(RLIMIT_NOFILE, &limit));
}

}  // namespace tamrix::sys
