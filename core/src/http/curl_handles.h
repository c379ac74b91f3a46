// Owners for libcurl's handles: an easy handle, a multi handle and a header list.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace tamrix::http {

struct EasyHandleDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct MultiHandleDeleter {
  void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

// An easy handle must be removed from its multi handle before it is destroyed, and every easy
// handle must leave a multi handle before that is destroyed; the owners do not check either.
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiHandleDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

}  // namespace tamrix::http
