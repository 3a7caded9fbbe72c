// A Transport for tests, driven by the test as the server side: wake-up
// replies are scripted (200 unless told otherwise), channels open on the
// next loop turn unless told to fail, hang or throw, and every text the
// client sends is recorded. Server frames and the stream end are delivered
// through the scheduler, never inside the test's call.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/json_io.hpp"
#include "app/net/transport.hpp"

namespace zepo::net {

class ScriptedTransport;

class ScriptedChannel : public WebSocketChannel, public std::enable_shared_from_this<ScriptedChannel> {
 public:
  ScriptedChannel(rt::Scheduler& scheduler, std::string url);

  // WebSocketChannel
  rt::Future<void> ready() override { return readyPromise_.future(); }
  std::unique_ptr<ChannelSubscription> listen(ChannelHandlers handlers) override;
  void sendText(const std::string& text) override;
  rt::Future<void> close() override;

  // The server's side.
  const std::string& url() const { return url_; }
  void completeReady();
  void failReady(const std::string& error = "connection refused");
  void serverSend(const game::Json& message);
  void serverSendText(const std::string& text);
  void serverSendBinary(const std::string& bytes);
  // The connection ends (the client's stream reports its end).
  void serverClose();

  const std::vector<std::string>& sentTexts() const { return sent_; }
  // Every sent text parsed (texts that are not JSON are left out).
  std::vector<game::Json> sent() const;
  // The sent messages of one "type".
  std::vector<game::Json> sentOfType(const std::string& type) const;
  void clearSent() { sent_.clear(); }
  bool isOpen() const { return opened_ && !ended_ && !closedByClient_; }
  bool closedByClient() const { return closedByClient_; }
  bool listening() const { return static_cast<bool>(handlers_); }
  bool failWrites = false;

 private:
  friend class ScriptedSubscription;
  void deliver(std::function<void(const ChannelHandlers&)> f);

  rt::Scheduler& scheduler_;
  std::string url_;
  rt::Promise<void> readyPromise_;
  std::shared_ptr<ChannelHandlers> handlers_;
  std::vector<std::string> sent_;
  bool opened_ = false;
  bool ended_ = false;
  bool closedByClient_ = false;
};

class ScriptedHttpClient : public HttpClient {
 public:
  explicit ScriptedHttpClient(rt::Scheduler& scheduler) : promise_(scheduler) {}
  rt::Future<int> get(const std::string& url) override;
  void close() override;

  const std::string& url() const { return url_; }
  bool closed() const { return closed_; }
  bool pending() const { return requested_ && !promise_.isCompleted(); }
  void reply(int status) { promise_.setValue(status); }
  void fail(const std::string& error) { promise_.setException(std::runtime_error(error)); }

 private:
  friend class ScriptedTransport;
  rt::Promise<int> promise_;
  std::string url_;
  bool requested_ = false;
  bool closed_ = false;
  ScriptedTransport* owner_ = nullptr;
};

class ScriptedTransport : public Transport {
 public:
  // How the next wake-up request ends: a status, a transport failure, or no
  // answer at all (until the client closes it or its time-out runs out).
  struct WakeReply {
    enum class Kind { status, fail, hang } kind = Kind::status;
    int status = 200;
  };
  // How the next channel opens.
  enum class OpenMode { open, fail, hang, throwOnOpen };

  explicit ScriptedTransport(rt::Scheduler& scheduler) : scheduler_(scheduler) {}

  std::shared_ptr<HttpClient> newHttpClient() override;
  std::shared_ptr<WebSocketChannel> openChannel(const std::string& url) override;

  // Replies used in order; when none is queued, `defaultWake` answers.
  void queueWake(WakeReply reply) { wakeQueue_.push_back(reply); }
  void queueWakeStatus(int status) { queueWake({WakeReply::Kind::status, status}); }
  WakeReply defaultWake;
  void queueOpen(OpenMode mode) { openQueue_.push_back(mode); }
  OpenMode defaultOpen = OpenMode::open;

  const std::vector<std::shared_ptr<ScriptedHttpClient>>& httpClients() const { return httpClients_; }
  const std::vector<std::shared_ptr<ScriptedChannel>>& channels() const { return channels_; }
  // The newest channel (null before the first).
  std::shared_ptr<ScriptedChannel> channel() const { return channels_.empty() ? nullptr : channels_.back(); }
  std::vector<std::string> wakeUrls() const;

 private:
  friend class ScriptedHttpClient;
  void answer(ScriptedHttpClient& client);

  rt::Scheduler& scheduler_;
  std::deque<WakeReply> wakeQueue_;
  std::deque<OpenMode> openQueue_;
  std::vector<std::shared_ptr<ScriptedHttpClient>> httpClients_;
  std::vector<std::shared_ptr<ScriptedChannel>> channels_;
};

}  // namespace zepo::net
