// Transfer: one request in flight, with its easy handle and what has arrived of its response.
#pragma once

#include <curl/curl.h>

#include <asio/any_io_executor.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "base/result.h"
#include "http/client_settings.h"
#include "http/curl_handles.h"
#include "http/curl_library.h"
#include "http/message.h"
#include "http/response_head.h"

namespace tamrix::http {

// Built on the sending task's thread, then handed to the client's strand, which alone touches it
// while libcurl runs it. The strand ends it with finish() or fail(); both store the outcome and
// then signal `finished()`, after which the sending task may take the outcome. libcurl holds
// pointers into the object, so it never moves. It shares ownership of the loaded libcurl, which
// therefore outlives its easy handle even when the Client goes first.
class Transfer {
 public:
  using Outcome = Result<Response, TransportError>;
  // Carries one signal, sent when the outcome has been stored. Thread-safe. (Asio 1.22 cannot
  // tell its own channel traits apart for a lone error_code, hence the unused flag.)
  using Finished = asio::experimental::concurrent_channel<void(std::error_code, bool)>;

  // Checks `request` and configures an easy handle for it. A method or header name that is not
  // a token, or a header value that cannot be carried, fails here, before anything is sent.
  // `curl` is the loaded libcurl, `executor` the sending task's: the one `finished()` wakes.
  static Result<std::shared_ptr<Transfer>, TransportError> create(
      Request request, const ClientSettings& settings, std::shared_ptr<const CurlApi> curl,
      const asio::any_io_executor& executor);

  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // Zeroes the request's header values and body, and what it holds of the response body, before
  // they are released.
  ~Transfer();

  CURL* easy() const { return easy_.get(); }
  const CurlApi& curl() const { return *curl_; }

  // Ends the transfer after libcurl has reported it done with `code` and it has left the multi
  // handle. Decides between a response (with its body or the reason the body is missing) and a
  // transport failure. A request is sent once: when libcurl would send it again on a new
  // connection after a kept one failed before answering, the transfer ends instead, as a
  // transport failure.
  void finish(CURLcode code);
  // Ends the transfer with `error` instead; for transfers libcurl never ran to the end.
  void fail(TransportError error);

  // True when libcurl gave up on the transfer with `code` because a descriptor could not be had
  // for its connection (the socket, or the name resolution before it) and nothing of the request
  // has been sent: it may start again, from the beginning, once descriptors are free.
  bool met_descriptor_shortage(CURLcode code) const;
  // Forgets what the ended attempt left, before the transfer is handed to libcurl again.
  void prepare_new_start();
  // True when the ended attempt was refused its name resolution by the forecast of free
  // descriptors (which asks for room that a numeric host never uses), rather than by a failure.
  bool resolution_refused() const { return resolution_refused_; }
  // From now on names are resolved without the forecast: for a last attempt, whose failure is
  // then libcurl's own.
  void stop_forecasting() { forecast_resolution_ = false; }

  Finished& finished() { return finished_; }
  // Only after `finished()` has signalled; once.
  Outcome take_outcome() { return std::move(*outcome_); }

 private:
  Transfer(Request request, std::size_t body_limit, std::shared_ptr<const CurlApi> curl,
           const asio::any_io_executor& executor);

  static size_t on_body(char* data, size_t size, size_t count, void* self) noexcept;
  static size_t on_header(char* data, size_t size, size_t count, void* self) noexcept;
  static int on_prerequest(void* self, char* primary_ip, char* local_ip, int primary_port,
                           int local_port) noexcept;
  static curl_socket_t on_open_socket(void* self, curlsocktype purpose,
                                      curl_sockaddr* address) noexcept;
  static int on_resolver_start(void* resolver_state, void* reserved, void* self) noexcept;

  CURLcode configure(const ClientSettings& settings);
  std::string describe(CURLcode code) const;
  void complete(Outcome outcome);

  // Kept for the life of the transfer: libcurl reads the body from it without copying.
  Request request_;
  // Declared before the handles, so that it is released after them.
  std::shared_ptr<const CurlApi> curl_;
  HeaderList header_list_;
  EasyHandle easy_;
  char error_text_[CURL_ERROR_SIZE] = {};
  ResponseHead head_;
  // Grown without leaving copies behind: a body may carry the access token.
  std::string body_;
  const std::size_t body_limit_;
  // How often libcurl was about to send the request, in this attempt or an earlier one.
  int sends_ = 0;
  bool resend_held_ = false;  // a second send was stopped before any byte of it left
  bool body_unwanted_ = false;
  bool body_too_large_ = false;
  std::optional<Outcome> outcome_;
  // The last socket, or the name resolution, of this attempt failed for want of a descriptor.
  bool short_of_descriptors_ = false;
  bool resolution_refused_ = false;
  bool forecast_resolution_ = true;
  Finished finished_;
};

}  // namespace tamrix::http
