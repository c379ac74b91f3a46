// Owners for libcurl's handles: an easy handle, a multi handle and a header list.
#pragma once

#include <curl/curl.h>
#include <string.h>

#include <memory>

#include "http/curl_library.h"

namespace tamrix::http {

// Each deleter calls libcurl through the table it was given, which must outlive the handle: the
// owner of a handle also holds the CurlLibrary the table belongs to.
struct EasyHandleDeleter {
  const CurlApi* curl = nullptr;
  void operator()(CURL* easy) const noexcept { curl->easy_cleanup(easy); }
};
struct MultiHandleDeleter {
  const CurlApi* curl = nullptr;
  void operator()(CURLM* multi) const noexcept { curl->multi_cleanup(multi); }
};
// The header lines may carry credentials, so each is zeroed before libcurl frees it.
struct HeaderListDeleter {
  const CurlApi* curl = nullptr;
  void operator()(curl_slist* list) const noexcept {
    for (curl_slist* entry = list; entry != nullptr; entry = entry->next) {
      if (entry->data != nullptr) ::explicit_bzero(entry->data, ::strlen(entry->data));
    }
    curl->slist_free_all(list);
  }
};

// An easy handle must be removed from its multi handle before it is destroyed, and every easy
// handle must leave a multi handle before that is destroyed; the owners do not check either.
using EasyHandle = std::unique_ptr<CURL, EasyHandleDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiHandleDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

}  // namespace tamrix::http
