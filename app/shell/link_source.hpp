// The platform's incoming application links: the link the application was
// launched with and the links later launches hand to the running instance.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zepo::shell {

class LinkSource {
 public:
  using InitialLinkCallback = std::function<void(std::optional<std::string>)>;
  using LinkCallback = std::function<void(const std::string&)>;

  virtual ~LinkSource() = default;
  // Calls back with the launch link, or none.
  virtual void initialLink(InitialLinkCallback callback) = 0;
  // Every later link, in arrival order, for the rest of the process.
  virtual void subscribe(LinkCallback callback) = 0;
};

// The launcher's link source: the launcher's command-line and open handlers
// feed it; links that arrive before anyone listens are kept for the first
// subscriber. Also what tests drive.
class QueuedLinkSource : public LinkSource {
 public:
  // The link the first launch carried (call before initialLink is asked).
  void setInitialLink(std::optional<std::string> link) { initial_ = std::move(link); }
  // A link handed over by a later launch.
  void deliver(const std::string& link);

  void initialLink(InitialLinkCallback callback) override;
  void subscribe(LinkCallback callback) override;

 private:
  std::optional<std::string> initial_;
  std::vector<std::string> pending_;
  std::vector<LinkCallback> subscribers_;
};

// The process-wide link source that the launcher feeds.
QueuedLinkSource& applicationLinks();

}  // namespace zepo::shell
