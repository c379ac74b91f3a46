// The multi handle's sockets and timer mapped onto Asio: descriptor waits and a steady timer, all
// on one strand.
#include "http/client.h"

#include <asio/dispatch.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <cassert>
#include <chrono>
#include <system_error>
#include <utility>

#include "http/transfer.h"

namespace tamrix::http {

namespace {

constexpr const char* kCannotStart = "Could not start the HTTP client";
constexpr const char* kShutDown = "The HTTP client was shut down";

}  // namespace

// One of libcurl's sockets as Asio sees it. The descriptor never owns the socket: libcurl opens
// and closes it, and tells us first (CURL_POLL_REMOVE), so the descriptor is released, never
// closed, and cannot close a number that libcurl has already handed to a new connection.
struct Client::SocketWatch {
  SocketWatch(const asio::strand<asio::any_io_executor>& strand, curl_socket_t socket)
      : descriptor(strand), fd(socket) {}
  SocketWatch(const SocketWatch&) = delete;
  SocketWatch& operator=(const SocketWatch&) = delete;
  ~SocketWatch() { forget(); }

  // Stops watching: pending waits end with operation_aborted and find `live` false.
  void forget() {
    live = false;
    if (descriptor.is_open()) static_cast<void>(descriptor.release());
  }

  asio::posix::stream_descriptor descriptor;
  curl_socket_t fd;
  int wanted = CURL_POLL_NONE;  // what libcurl last asked for
  bool reading = false;         // a read wait is pending
  bool writing = false;         // a write wait is pending
  bool live = true;
};

Result<std::shared_ptr<Client>, std::string> Client::create(const asio::any_io_executor& executor,
                                                            ClientSettings settings) {
  return create(executor, std::move(settings), std::make_shared<CurlLibrary>());
}

Result<std::shared_ptr<Client>, std::string> Client::create(const asio::any_io_executor& executor,
                                                            ClientSettings settings,
                                                            std::shared_ptr<CurlLibrary> library) {
  // libcurl reads a zero limit as "no limit", which must never happen by accident.
  assert(settings.time_limit.count() > 0);
  return std::shared_ptr<Client>(new Client(executor, std::move(settings), std::move(library)));
}

Client::Client(const asio::any_io_executor& executor, ClientSettings settings,
               std::shared_ptr<CurlLibrary> library)
    : strand_(asio::make_strand(executor)),
      settings_(std::move(settings)),
      timer_(strand_),
      library_(std::move(library)) {}

Client::~Client() {
  // No handler of ours is running: each holds a strong reference while it runs. Sockets are
  // released before libcurl closes them, and libcurl's callbacks during the clean-up are ignored.
  closing_ = true;
  for (auto& [fd, watch] : sockets_) watch->forget();
  sockets_.clear();
  for (auto& [easy, running] : transfers_) {
    // A transfer is only ever added once the multi handle exists.
    curl_->multi_remove_handle(multi_.get(), easy);
    running.transfer->fail(TransportError{kShutDown});
  }
  transfers_.clear();
  // Their wake-ups find the client gone and leave them alone.
  for (auto& [key, transfer] : parked_) transfer->fail(TransportError{kShutDown});
  parked_.clear();
  multi_.reset();
}

asio::awaitable<Result<Response, TransportError>> Client::send(Request request) {
  const auto executor = co_await asio::this_coro::executor;
  auto loaded = library_->load();
  if (!loaded) {
    wipe_request(request);
    co_return unexpected(TransportError{std::move(loaded).error()});
  }
  // Shares the library's ownership: the transfer may outlive the client.
  std::shared_ptr<const CurlApi> curl(library_, *loaded);
  auto created = Transfer::create(std::move(request), settings_, std::move(curl), executor);
  if (!created) co_return unexpected(std::move(created).error());
  std::shared_ptr<Transfer> transfer = std::move(*created);

  // Runs at once on this thread when the strand is idle, which saves a hand-over per request.
  asio::dispatch(strand_, [weak = weak_from_this(), transfer] {
    if (auto self = weak.lock()) {
      self->start(transfer);
    } else {
      transfer->fail(TransportError{kShutDown});
    }
  });

  // From here on the client is not touched: it may be gone by the time the signal arrives.
  auto [error, signalled] = co_await transfer->finished().async_receive(
      asio::experimental::as_tuple(asio::use_awaitable));
  if (error) co_return unexpected(TransportError{error.message()});
  co_return transfer->take_outcome();
}

bool Client::open_multi(const CurlApi& curl) {
  MultiHandle multi(curl.multi_init(), MultiHandleDeleter{&curl});
  if (!multi) return false;
  CURLM* handle = multi.get();
  void* self = this;
  const bool ok =
      curl.multi_setopt(handle, CURLMOPT_SOCKETFUNCTION, &Client::on_socket) == CURLM_OK &&
      curl.multi_setopt(handle, CURLMOPT_SOCKETDATA, self) == CURLM_OK &&
      curl.multi_setopt(handle, CURLMOPT_TIMERFUNCTION, &Client::on_timer) == CURLM_OK &&
      curl.multi_setopt(handle, CURLMOPT_TIMERDATA, self) == CURLM_OK &&
      curl.multi_setopt(handle, CURLMOPT_MAXCONNECTS, kMaxIdleConnections) == CURLM_OK;
  if (!ok) return false;
  curl_ = &curl;
  multi_ = std::move(multi);
  return true;
}

void Client::start(const std::shared_ptr<Transfer>& transfer) {
  // libcurl is not loaded before the first request, so that request makes the multi handle; if
  // that fails, the next request tries again.
  if (!multi_ && !open_multi(transfer->curl())) {
    transfer->fail(TransportError{kCannotStart});
    return;
  }
  const std::shared_ptr<sys::DescriptorHolders>& descriptors = settings_.descriptors;
  const std::uint64_t seen = descriptors->ended();
  const auto entry =
      transfers_.emplace(transfer->easy(), Running{transfer, descriptors->hold(), seen}).first;
  const CURLMcode code = curl_->multi_add_handle(multi_.get(), transfer->easy());
  if (code != CURLM_OK) {
    entry->second.hold.release_unused();
    transfers_.erase(entry);
    transfer->fail(TransportError{curl_->multi_strerror(code)});
    return;
  }
  settle();
}

int Client::on_socket(CURL*, curl_socket_t socket, int what, void* self, void*) noexcept {
  try {
    static_cast<Client*>(self)->watch_socket(socket, what);
    return 0;
  } catch (...) {
    return -1;
  }
}

int Client::on_timer(CURLM*, long timeout_ms, void* self) noexcept {
  try {
    static_cast<Client*>(self)->set_timer(timeout_ms);
    return 0;
  } catch (...) {
    return -1;
  }
}

void Client::watch_socket(curl_socket_t socket, int what) {
  if (closing_) return;
  if (what == CURL_POLL_REMOVE) {
    if (auto found = sockets_.find(socket); found != sockets_.end()) {
      found->second->forget();
      sockets_.erase(found);
    }
    return;
  }
  auto& watch = sockets_[socket];
  if (!watch) {
    auto fresh = std::make_shared<SocketWatch>(strand_, socket);
    std::error_code error;
    fresh->descriptor.assign(socket, error);
    if (error) {
      // Unwatchable; libcurl's own time limit still ends the transfer.
      sockets_.erase(socket);
      return;
    }
    watch = std::move(fresh);
  }
  watch->wanted = what;
  if ((what & CURL_POLL_IN) != 0) arm(watch, true);
  if ((what & CURL_POLL_OUT) != 0) arm(watch, false);
}

void Client::arm(const std::shared_ptr<SocketWatch>& watch, bool for_reading) {
  bool& pending = for_reading ? watch->reading : watch->writing;
  if (pending) return;
  pending = true;
  const auto type = for_reading ? asio::posix::descriptor_base::wait_read
                                : asio::posix::descriptor_base::wait_write;
  watch->descriptor.async_wait(
      type, [weak = weak_from_this(), watch, for_reading](std::error_code error) {
        auto self = weak.lock();
        if (!self) return;
        (for_reading ? watch->reading : watch->writing) = false;
        if (!watch->live || error == asio::error::operation_aborted) return;
        // A wait libcurl has lost interest in since it was started is dropped unreported.
        const int direction = for_reading ? CURL_POLL_IN : CURL_POLL_OUT;
        if ((watch->wanted & direction) == 0) return;
        int events = for_reading ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
        if (error) events |= CURL_CSELECT_ERR;
        self->socket_action(watch->fd, events);
        // libcurl reports only changes of interest, so a wait it still wants is renewed here.
        if (watch->live && (watch->wanted & direction) != 0) self->arm(watch, for_reading);
      });
}

void Client::set_timer(long timeout_ms) {
  if (closing_) return;
  if (timeout_ms < 0) {
    timer_.cancel();
    return;
  }
  if (timeout_ms == 0) {
    // libcurl must not be re-entered from its own callback; settle() runs the timeout as soon as
    // the current call returns, without a round trip through the timer queue.
    timer_.cancel();
    timeout_due_ = true;
    return;
  }
  timer_.expires_after(std::chrono::milliseconds(timeout_ms));
  timer_.async_wait([weak = weak_from_this()](std::error_code error) {
    if (error) return;
    if (auto self = weak.lock()) self->socket_action(CURL_SOCKET_TIMEOUT, 0);
  });
}

void Client::socket_action(curl_socket_t socket, int events) {
  int running = 0;
  curl_->multi_socket_action(multi_.get(), socket, events, &running);
  settle();
}

void Client::settle() {
  do {
    while (timeout_due_) {
      timeout_due_ = false;
      int running = 0;
      curl_->multi_socket_action(multi_.get(), CURL_SOCKET_TIMEOUT, 0, &running);
    }
    // Removing a finished transfer may ask for another immediate timeout.
    collect_finished();
  } while (timeout_due_);
}

void Client::collect_finished() {
  int queued = 0;
  while (CURLMsg* message = curl_->multi_info_read(multi_.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    // The message is freed by the removal below; copy what is needed first.
    CURL* easy = message->easy_handle;
    const CURLcode code = message->data.result;
    curl_->multi_remove_handle(multi_.get(), easy);
    auto found = transfers_.find(easy);
    if (found == transfers_.end()) continue;
    Running running = std::move(found->second);
    transfers_.erase(found);
    if (running.transfer->met_descriptor_shortage(code)) {
      // It opened nothing, so its end frees nothing for others.
      running.hold.release_unused();
      sys::ShortageStep step = settings_.descriptors->step(running.seen);
      if (step == sys::ShortageStep::kFail && running.transfer->resolution_refused()) {
        // Only a forecast said no; one attempt without it finds out, and fails as it would have.
        running.transfer->stop_forecasting();
        step = sys::ShortageStep::kRetry;
      }
      if (step != sys::ShortageStep::kFail) {
        start_again(running.transfer, running.seen);
        continue;
      }
    }
    running.hold.release();
    running.transfer->finish(code);
  }
}

void Client::start_again(const std::shared_ptr<Transfer>& transfer, std::uint64_t seen) {
  // Parked even for a start at once: the wake-up goes through the strand's queue, never into
  // libcurl from inside its own message loop.
  parked_.emplace(transfer.get(), transfer);
  settings_.descriptors->after_end(seen, [weak = weak_from_this(), strand = strand_, transfer] {
    asio::post(strand, [weak, transfer] {
      if (auto self = weak.lock()) self->restart_parked(transfer);
    });
  });
}

void Client::restart_parked(const std::shared_ptr<Transfer>& transfer) {
  // Gone when the client shut down meanwhile, which ended it already.
  if (parked_.erase(transfer.get()) == 0) return;
  transfer->prepare_new_start();
  start(transfer);
}

}  // namespace tamrix::http
