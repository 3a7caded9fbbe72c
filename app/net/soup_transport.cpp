/*
 * Runs WebSocket channels and one-shot GET requests on libsoup. Opening a channel starts an
 * asynchronous connect; its completion callback stores the connection, attaches the signal
 * handlers and settles the ready future, after which libsoup's signals feed the handlers given to
 * listen(). Channels are owned by shared pointers, while the pending connect and the subscription
 * hold them only weakly, so neither keeps a channel alive. The channels of one transport share its
 * session, but each HTTP client has a request client of its own. Channel state carries no locks
 * and relies on calls and callbacks sharing one main context.
 */
#include "app/net/soup_transport.hpp"

#include <libsoup/soup.h>

#include <stdexcept>

#include "app/net/http_client.hpp"

namespace zepo::net {

namespace {

// The message is copied before g_clear_error frees it; that call also resets the caller's pointer
// to null. A null error is accepted and gives "unknown error".
std::string takeErrorMessage(GError*& error) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

// libsoup opens WebSockets from http(s) addresses.
std::string httpSchemeFor(const std::string& url) {
  if (url.rfind("ws://", 0) == 0) return "http://" + url.substr(5);
  if (url.rfind("wss://", 0) == 0) return "https://" + url.substr(6);
  if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) return url;
  throw std::invalid_argument("WebSocket address must start with ws:// or wss://");
}

// The wake-up GET: its own request client (so its own libsoup session, and
// closing it aborts exactly this request), with libsoup's usual 60 s I/O
// time-out; the caller's own time-out is shorter.
class SoupHttpClient : public HttpClient {
 public:
  static constexpr unsigned kSessionTimeoutSeconds = 60;

  explicit SoupHttpClient(rt::Scheduler& scheduler) : requests_(scheduler, kSessionTimeoutSeconds) {}

  rt::Future<int> get(const std::string& url) override {
    if (closed_) throw std::logic_error("HTTP client closed");
    if (requested_) throw std::logic_error("HTTP client already used");
    rt::Future<HttpResponse> reply = requests_.send(HttpRequest{"GET", url, {}, std::nullopt});
    // Set only after send() has returned, so a send that throws does not use up the client's
    // single request.
    requested_ = true;
    return reply.then([](const HttpResponse& response) { return response.status; });
  }

  void close() override {
    if (closed_) return;
    // Set before the abort, so a close() called again from within it returns at once.
    closed_ = true;
    requests_.abort();
  }

 private:
  HttpRequestClient requests_;
  bool requested_ = false;
  bool closed_ = false;
};

class SoupChannel;

// Holds its channel weakly: cancelling after the channel has gone just returns a completed future.
class SoupSubscription : public ChannelSubscription {
 public:
  SoupSubscription(rt::Scheduler& scheduler, std::weak_ptr<SoupChannel> channel)
      : scheduler_(scheduler), channel_(std::move(channel)) {}
  rt::Future<void> cancel() override;

 private:
  rt::Scheduler& scheduler_;
  std::weak_ptr<SoupChannel> channel_;
};

// Owns one reference each to the session, the cancellable and, once connected, the connection. It
// must be owned by a shared_ptr before open() is called, because open() uses weak_from_this().
class SoupChannel : public WebSocketChannel, public std::enable_shared_from_this<SoupChannel> {
 public:
  SoupChannel(rt::Scheduler& scheduler, SoupSession* session)
      : scheduler_(scheduler), session_(SOUP_SESSION(g_object_ref(session))), cancellable_(g_cancellable_new()),
        ready_(scheduler) {}

  ~SoupChannel() override {
    g_cancellable_cancel(cancellable_);
    if (connection_ != nullptr) {
      // The signal handlers hold a raw pointer to this object, so they are detached before the
      // close below can emit anything and before another owner's reference lets the connection
      // outlive the channel.
      g_signal_handlers_disconnect_by_data(connection_, this);
      if (soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN) {
        soup_websocket_connection_close(connection_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
      }
      g_object_unref(connection_);
    }
    g_object_unref(cancellable_);
    g_object_unref(session_);
  }

  void open(const std::string& url) {
    SoupMessage* message = soup_message_new("GET", httpSchemeFor(url).c_str());
    if (message == nullptr) throw std::invalid_argument("invalid WebSocket address");
    // The callback gets a heap-allocated weak pointer instead of `this`, since the channel may be
    // destroyed before the connect finishes. connected() takes ownership of it and frees it. It is
    // allocated after the address checks, so their throws leave nothing behind.
    auto* self = new std::weak_ptr<SoupChannel>(weak_from_this());
    soup_session_websocket_connect_async(session_, message, nullptr, nullptr, G_PRIORITY_DEFAULT, cancellable_,
                                         &SoupChannel::connected, self);
    g_object_unref(message);
  }

  rt::Future<void> ready() override { return ready_.future(); }

  std::unique_ptr<ChannelSubscription> listen(ChannelHandlers handlers) override {
    handlers_ = std::make_shared<ChannelHandlers>(std::move(handlers));
    return std::make_unique<SoupSubscription>(scheduler_, weak_from_this());
  }

  void sendText(const std::string& text) override {
    if (connection_ == nullptr || soup_websocket_connection_get_state(connection_) != SOUP_WEBSOCKET_STATE_OPEN) {
      throw std::runtime_error("WebSocket is not open");
    }
    soup_websocket_connection_send_text(connection_, text.c_str());
  }

  rt::Future<void> close() override {
    // Recorded for a connect still in flight: cancelling normally makes it fail, and if a
    // connection arrives all the same, connected() sees the flag and closes it. The returned
    // future is already complete and does not wait for the peer's closing handshake.
    closing_ = true;
    if (connection_ == nullptr) {
      g_cancellable_cancel(cancellable_);
    } else if (soup_websocket_connection_get_state(connection_) == SOUP_WEBSOCKET_STATE_OPEN) {
      soup_websocket_connection_close(connection_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
    }
    return rt::makeReadyFuture(scheduler_);
  }

  void dropHandlers() { handlers_.reset(); }

 private:
  static void connected(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::weak_ptr<SoupChannel>> weak(static_cast<std::weak_ptr<SoupChannel>*>(data));
    GError* error = nullptr;
    SoupWebsocketConnection* connection = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
    // The strong reference keeps the channel alive to the end of this callback. If the channel has
    // already gone, the result still has to be collected, and its error or connection released
    // here.
    std::shared_ptr<SoupChannel> self = weak->lock();
    if (!self) {
      g_clear_error(&error);
      if (connection != nullptr) {
        soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, nullptr);
        g_object_unref(connection);
      }
      return;
    }
    if (connection == nullptr) {
      self->ready_.setException(std::runtime_error(takeErrorMessage(error)));
      return;
    }
    // The finish call hands over a reference, which the destructor releases.
    self->connection_ = connection;
    // g_object_set takes variadic arguments, so the limit must be widened to the property's 64-bit
    // type by hand; a plain unsigned would be read wrongly. The value is 8 * 1024 * 1024 = 8388608
    // bytes.
    g_object_set(connection, "max-incoming-payload-size", static_cast<guint64>(SoupTransport::kMaxIncomingPayload), nullptr);
    g_signal_connect(connection, "message", G_CALLBACK(&SoupChannel::onMessage), self.get());
    g_signal_connect(connection, "error", G_CALLBACK(&SoupChannel::onError), self.get());
    g_signal_connect(connection, "closed", G_CALLBACK(&SoupChannel::onClosed), self.get());
    if (self->closing_) {
      soup_websocket_connection_close(connection, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
      self->ready_.setException(std::runtime_error("WebSocket closed while opening"));
      return;
    }
    self->ready_.setValue();
  }

  static void onMessage(SoupWebsocketConnection*, gint type, GBytes* bytes, gpointer data) {
    auto* self = static_cast<SoupChannel*>(data);
    // The local copy keeps the handlers alive if onFrame cancels the subscription, which resets
    // handlers_ in mid-call. Nothing after the call touches `self`.
    std::shared_ptr<ChannelHandlers> handlers = self->handlers_;
    if (!handlers || !handlers->onFrame) return;
    gsize size = 0;
    const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    // GLib may return null data for an empty message, and std::string must not be built from null.
    // Passing the size keeps zero bytes inside binary frames.
    handlers->onFrame(IncomingFrame{type == SOUP_WEBSOCKET_DATA_TEXT, std::string(raw != nullptr ? raw : "", size)});
  }

  static void onError(SoupWebsocketConnection*, GError* error, gpointer data) {
    auto* self = static_cast<SoupChannel*>(data);
    std::shared_ptr<ChannelHandlers> handlers = self->handlers_;
    if (handlers && handlers->onError) handlers->onError(error != nullptr && error->message ? error->message : "");
  }

  static void onClosed(SoupWebsocketConnection*, gpointer data) {
    auto* self = static_cast<SoupChannel*>(data);
    // Guards onDone so that it runs at most once per channel.
    if (self->ended_) return;
    self->ended_ = true;
    std::shared_ptr<ChannelHandlers> handlers = self->handlers_;
    if (handlers && handlers->onDone) handlers->onDone();
  }

  rt::Scheduler& scheduler_;
  SoupSession* session_;
  GCancellable* cancellable_;
  SoupWebsocketConnection* connection_ = nullptr;
  rt::Promise<void> ready_;
  std::shared_ptr<ChannelHandlers> handlers_;
  bool closing_ = false;
  bool ended_ = false;
};

rt::Future<void> SoupSubscription::cancel() {
  if (auto channel = channel_.lock()) channel->dropHandlers();
  return rt::makeReadyFuture(scheduler_);
}

}  // namespace

SoupTransport::SoupTransport(rt::Scheduler& scheduler)
    : scheduler_(scheduler), session_(soup_session_new_with_options("user-agent", "zepo", nullptr)) {}

SoupTransport::~SoupTransport() {
  // Cancels the requests still pending on the shared session. Channels hold their own references,
  // so the session object itself may outlive the transport.
  soup_session_abort(session_);
  g_object_unref(session_);
}

std::shared_ptr<HttpClient> SoupTransport::newHttpClient() { return std::make_shared<SoupHttpClient>(scheduler_); }

std::shared_ptr<WebSocketChannel> SoupTransport::openChannel(const std::string& url) {
  auto channel = std::make_shared<SoupChannel>(scheduler_, session_);
  // Called after make_shared, when weak_from_this() works. If the address is rejected, the
  // exception passes to the caller and the channel is destroyed.
  channel->open(url);
  return channel;
}

}  // namespace zepo::net
