// Client: the process's HTTP/1.1 client, libcurl's multi interface driven by an Asio executor.
#pragma once

#include <curl/curl.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/result.h"
#include "http/client_settings.h"
#include "http/curl_handles.h"
#include "http/curl_library.h"
#include "http/message.h"
#include "sys_async/descriptor_holders.h"

namespace tamrix::http {

class Transfer;

// One Client serves the whole process: it keeps one connection cache, so sequential requests to
// an origin reuse a kept-alive connection. send() may be called from any number of tasks at once
// on a multi-threaded io_context; every libcurl call on the shared state runs on the client's
// strand, and no worker thread waits for the network, so a server that never answers holds up
// only its own requests.
//
// Every request: the settings' user-agent, `accept: */*`, no accept-encoding and no
// decompression, no cookies, HTTP/1.1 only, redirects handed back unchanged, the proxy of the
// URL's scheme from the settings, and server certificates verified against the system's trust
// store. A body is held up to the settings' body limit; libcurl itself refuses a head past 300 KiB
// (a transport failure).
//
// Every request is sent once. When a kept connection breaks after the request went out and
// before any byte of the response, libcurl would send it again on a new connection (it has no
// option against that); the transfer refuses that second send, so the request ends with a
// TransportError and the caller decides whether to try again. Before reusing a kept connection,
// libcurl checks whether the server has closed it: against a server that closes connections idle
// for 1 s, 20 requests 1.1 s apart, in three runs, all succeeded, each on a new connection. A
// server that closes the connection just as a request goes out still costs that request.
//
// A request whose connection cannot be made because the descriptor table is full, while other
// operations of the process that hold descriptors are in flight (see ClientSettings::descriptors),
// has sent nothing: it waits until one of them ends and then starts again. Its time limit counts
// from that new start, since the request starts when it can be sent. With none of them in flight
// it fails as any connection failure does. A request that has reached the network is never sent
// again. Idle connections are kept up to kMaxIdleConnections.
//
// libcurl is loaded, and set up, by the first send() (see CurlLibrary): a process that never
// sends a request never loads it. If it cannot be loaded, creating the client still succeeds and
// every send() fails with a TransportError that says why.
//
// Destroy the client before its io_context is destroyed. Destroying it while requests are in
// flight ends each of them with a TransportError; their tasks resume on their own executors and
// never touch the client again.
class Client : public std::enable_shared_from_this<Client> {
 public:
  // The client loads the build's libcurl when its first request needs it. Creating it touches no
  // libcurl code and does not fail; the Result stays so that a check added here would not change
  // the callers, and its error would be a message that can be shown to the user as it is.
  static Result<std::shared_ptr<Client>, std::string> create(const asio::any_io_executor& executor,
                                                             ClientSettings settings);
  // As above, with the libcurl to load instead of the build's.
  static Result<std::shared_ptr<Client>, std::string> create(const asio::any_io_executor& executor,
                                                             ClientSettings settings,
                                                             std::shared_ptr<CurlLibrary> library);

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // Sends one request and waits for its response, or for the reason there is none. The caller
  // holds the client while the request starts; once send() is waiting, the client may go (the
  // request then ends with a TransportError). A request whose method, header name or header value
  // cannot be sent fails at once with a TransportError and nothing reaches the network; so does
  // every request when libcurl cannot be loaded. The first call loads libcurl on the calling
  // thread (a few milliseconds, once), and calls made meanwhile wait for it. If the
  // awaiting task is cancelled, the request still runs to its end in the background and its outcome
  // is dropped.
  //
  // Build the Request in a variable and move it in: GCC 12 destroys some temporaries of a
  // co_await expression twice, and `co_await client.send(Request{...})` is one of them.
  asio::awaitable<Result<Response, TransportError>> send(Request request);

  // The count of descriptor holders this client takes part in, from its settings.
  const std::shared_ptr<sys::DescriptorHolders>& descriptors() const {
    return settings_.descriptors;
  }

  // Enough for the few origins and proxies the process talks to, each with a burst of parallel
  // requests, while keeping the connections the server has closed meanwhile (which libcurl only
  // notices when it looks at them again) from piling up toward the descriptor limit.
  static constexpr long kMaxIdleConnections = 16;

 private:
  struct SocketWatch;
  // A transfer in libcurl's hands, counted among the descriptor holders.
  struct Running {
    std::shared_ptr<Transfer> transfer;
    sys::DescriptorHolders::Hold hold;
    // The holders' ends when it started.
    std::uint64_t seen = 0;
  };

  Client(const asio::any_io_executor& executor, ClientSettings settings,
         std::shared_ptr<CurlLibrary> library);

  static int on_socket(CURL* easy, curl_socket_t socket, int what, void* self,
                       void* socket_data) noexcept;
  static int on_timer(CURLM* multi, long timeout_ms, void* self) noexcept;

  // All of these run on the strand.
  // Makes the multi handle on the first request; false when libcurl could not make one.
  bool open_multi(const CurlApi& curl);
  void start(const std::shared_ptr<Transfer>& transfer);
  void watch_socket(curl_socket_t socket, int what);
  void arm(const std::shared_ptr<SocketWatch>& watch, bool for_reading);
  void set_timer(long timeout_ms);
  void socket_action(curl_socket_t socket, int events);
  // Runs the timeouts libcurl asked for during the last call, then hands out finished transfers.
  void settle();
  void collect_finished();
  // After a shortage: starts `transfer` again now, later (once a holder ends), or never.
  void start_again(const std::shared_ptr<Transfer>& transfer, std::uint64_t seen);
  void restart_parked(const std::shared_ptr<Transfer>& transfer);

  asio::strand<asio::any_io_executor> strand_;
  const ClientSettings settings_;
  asio::steady_timer timer_;
  // Declared before the multi handle, so that it is released after it.
  const std::shared_ptr<CurlLibrary> library_;
  // Both set together by the first request's open_multi(); curl_ points into library_.
  const CurlApi* curl_ = nullptr;
  MultiHandle multi_;
  std::unordered_map<curl_socket_t, std::shared_ptr<SocketWatch>> sockets_;
  std::unordered_map<CURL*, Running> transfers_;
  // Transfers waiting for a descriptor holder to end; they hold nothing meanwhile.
  std::unordered_map<Transfer*, std::shared_ptr<Transfer>> parked_;
  bool timeout_due_ = false;  // libcurl asked for a timeout of zero
  bool closing_ = false;
};

}  // namespace tamrix::http
