/*
 * Plays the server in memory. A wake-up request or a new channel takes the next scripted outcome
 * from its queue, or the default when the queue is empty. Server frames go through deliver(),
 * which posts them to the scheduler, and the channel's flags decide whether the client may still
 * send. The transport keeps a shared pointer to every client and channel it hands out, so a test
 * can inspect them after the client has let go.
 */
#include "app/net/scripted_transport.hpp"

#include <stdexcept>

namespace zepo::net {

class ScriptedSubscription : public ChannelSubscription {
 public:
  ScriptedSubscription(rt::Scheduler& scheduler, std::weak_ptr<ScriptedChannel> channel)
      : scheduler_(scheduler), channel_(std::move(channel)) {}
  rt::Future<void> cancel() override {
    // The channel is held weakly, so a subscription does not keep it alive; cancelling after it is
    // gone does nothing and still returns a completed future.
    if (auto channel = channel_.lock()) channel->handlers_.reset();
    return rt::makeReadyFuture(scheduler_);
  }

 private:
  rt::Scheduler& scheduler_;
  std::weak_ptr<ScriptedChannel> channel_;
};

ScriptedChannel::ScriptedChannel(rt::Scheduler& scheduler, std::string url)
    : scheduler_(scheduler), url_(std::move(url)), readyPromise_(scheduler) {}

std::unique_ptr<ChannelSubscription> ScriptedChannel::listen(ChannelHandlers handlers) {
  // A channel has one set of handlers, and a later listen() replaces it.
  handlers_ = std::make_shared<ChannelHandlers>(std::move(handlers));
  return std::make_unique<ScriptedSubscription>(scheduler_, weak_from_this());
}

void ScriptedChannel::sendText(const std::string& text) {
  // A refused text is not recorded, so sentTexts() holds only what was sent on an open channel.
  if (!opened_ || ended_ || closedByClient_ || failWrites) throw std::runtime_error("channel is not open");
  sent_.push_back(text);
}

rt::Future<void> ScriptedChannel::close() {
  // Closing from this side does not call onDone, and frames still reach the handlers until the
  // subscription is cancelled.
  closedByClient_ = true;
  return rt::makeReadyFuture(scheduler_);
}

void ScriptedChannel::completeReady() {
  // Once the promise is settled, also by failReady(), this changes nothing, so a failed channel
  // never counts as opened.
  if (readyPromise_.isCompleted()) return;
  opened_ = true;
  readyPromise_.setValue();
}

void ScriptedChannel::failReady(const std::string& error) {
  readyPromise_.setException(std::runtime_error(error));
}

void ScriptedChannel::deliver(std::function<void(const ChannelHandlers&)> f) {
  // The handlers are looked up when the frame arrives, so a cancelled
  // subscription receives nothing.
  scheduler_.post([weak = weak_from_this(), f = std::move(f)] {
    auto self = weak.lock();
    if (!self) return;
    // This copy keeps the handlers alive while f runs, even if one of them cancels the
    // subscription and so resets handlers_.
    std::shared_ptr<ChannelHandlers> handlers = self->handlers_;
    if (handlers) f(*handlers);
  });
}

void ScriptedChannel::serverSend(const game::Json& message) { serverSendText(message.dump()); }

void ScriptedChannel::serverSendText(const std::string& text) {
  deliver([text](const ChannelHandlers& h) {
    if (h.onFrame) h.onFrame(IncomingFrame{true, text});
  });
}

void ScriptedChannel::serverSendBinary(const std::string& bytes) {
  deliver([bytes](const ChannelHandlers& h) {
    if (h.onFrame) h.onFrame(IncomingFrame{false, bytes});
  });
}

void ScriptedChannel::serverClose() {
  if (!opened_ || ended_) return;
  // Set at once, so sendText() throws from here on, although onDone arrives only when the
  // scheduler runs the posted task. The check above keeps the end from being reported twice.
  ended_ = true;
  deliver([](const ChannelHandlers& h) {
    if (h.onDone) h.onDone();
  });
}

std::vector<game::Json> ScriptedChannel::sent() const {
  std::vector<game::Json> out;
  for (const std::string& text : sent_) {
    // Tests that send raw text read it through sentTexts(); here it is skipped.
    game::Json message = game::Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!message.is_discarded()) out.push_back(std::move(message));
  }
  return out;
}

std::vector<game::Json> ScriptedChannel::sentOfType(const std::string& type) const {
  std::vector<game::Json> out;
  for (game::Json& message : sent()) {
    // value() throws on anything but an object, so arrays and bare values are sorted out first.
    if (message.is_object() && message.value("type", "") == type) out.push_back(std::move(message));
  }
  return out;
}

rt::Future<int> ScriptedHttpClient::get(const std::string& url) {
  if (closed_) throw std::runtime_error("client closed");
  url_ = url;
  requested_ = true;
  rt::Future<int> future = promise_.future();
  // The answer may settle the promise inside this call, so the returned future can already be
  // complete. A client made without a transport has no owner and waits for reply(), fail() or
  // close().
  if (owner_) owner_->answer(*this);
  return future;
}

void ScriptedHttpClient::close() {
  closed_ = true;
  // Ends a request left hanging; a result that has already arrived is kept.
  if (!promise_.isCompleted()) promise_.setException(std::runtime_error("request aborted"));
}

std::shared_ptr<HttpClient> ScriptedTransport::newHttpClient() {
  auto client = std::make_shared<ScriptedHttpClient>(scheduler_);
  client->owner_ = this;
  httpClients_.push_back(client);
  return client;
}

void ScriptedTransport::answer(ScriptedHttpClient& client) {
  // Each request uses up one queued reply: with a single 503 queued and the default untouched,
  // three requests get 503, 200 and 200.
  WakeReply reply = defaultWake;
  if (!wakeQueue_.empty()) {
    reply = wakeQueue_.front();
    wakeQueue_.pop_front();
  }
  switch (reply.kind) {
    case WakeReply::Kind::status:
      client.reply(reply.status);
      break;
    case WakeReply::Kind::fail:
      client.fail("connection refused");
      break;
    case WakeReply::Kind::hang:
      break;
  }
}

std::shared_ptr<WebSocketChannel> ScriptedTransport::openChannel(const std::string& url) {
  OpenMode mode = defaultOpen;
  if (!openQueue_.empty()) {
    mode = openQueue_.front();
    openQueue_.pop_front();
  }
  // Thrown before a channel exists, so channels() does not grow, but the queued mode is spent.
  if (mode == OpenMode::throwOnOpen) throw std::invalid_argument("bad address: " + url);
  auto channel = std::make_shared<ScriptedChannel>(scheduler_, url);
  channels_.push_back(channel);
  // The channel is opened before it is returned, so it accepts texts at once. With hang neither
  // branch runs, and the test can settle it later through completeReady() or failReady().
  if (mode == OpenMode::open) {
    channel->completeReady();
  } else if (mode == OpenMode::fail) {
    channel->failReady();
  }
  return channel;
}

std::vector<std::string> ScriptedTransport::wakeUrls() const {
  std::vector<std::string> out;
  // In order of creation; a client whose get() has not been called gives an empty string.
  for (const auto& client : httpClients_) out.push_back(client->url());
  return out;
}

}  // namespace zepo::net
