// Product analytics: named events about what users do.
//
// `track` is the only path of analytics events. Events go to the installed
// sink; on this desktop the sink is inert (everything is accepted, nothing is
// sent), and the application makes the same calls as everywhere else.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zepo::shell {

// Properties: a JSON object whose values are strings, numbers or booleans.
using AnalyticsProperties = nlohmann::json;

class AnalyticsSink {
 public:
  virtual ~AnalyticsSink() = default;
  virtual void setUp(const std::string& projectKey, const std::string& host) = 0;
  virtual void capture(const std::string& event, const AnalyticsProperties& properties) = 0;
  virtual void identify(const std::string& userId) = 0;
  virtual void reset() = 0;
};

// Accepts every call and sends nothing.
class InertAnalyticsSink : public AnalyticsSink {
 public:
  void setUp(const std::string&, const std::string&) override {}
  void capture(const std::string&, const AnalyticsProperties&) override {}
  void identify(const std::string&) override {}
  void reset() override {}
};

// Remembers every call (tests).
class RecordingAnalyticsSink : public AnalyticsSink {
 public:
  struct Event {
    std::string name;
    AnalyticsProperties properties;
    std::optional<std::string> userId;  // the identified user at the time
  };
  void setUp(const std::string& projectKey, const std::string& host) override {
    setUpWith.emplace_back(projectKey, host);
  }
  void capture(const std::string& event, const AnalyticsProperties& properties) override {
    events.push_back({event, properties, userId});
  }
  void identify(const std::string& id) override { userId = id; }
  void reset() override { userId.reset(); }

  std::vector<std::string> names() const;
  std::vector<std::pair<std::string, std::string>> setUpWith;
  std::vector<Event> events;
  std::optional<std::string> userId;
};

// Captures one event; returns at once. No failure reaches the caller.
void track(const std::string& event, const AnalyticsProperties& properties = AnalyticsProperties::object());
// Ties the following events to a signed-in user.
void identifyUser(const std::string& userId);
// Forgets the identified user (sign-out).
void resetUser();

// Sets the analytics client up from the deployment settings (project key and
// ingest host; the CMake cache variables ZEPO_ANALYTICS_PROJECT_KEY and
// ZEPO_ANALYTICS_HOST, else the environment variables of those names); an
// empty key skips the set-up. Awaited once at start-up.
void bootstrapPostHog();

// Installs a sink (nullptr restores the inert one); returns the previous one.
AnalyticsSink* setAnalyticsSink(AnalyticsSink* sink);

// Installs a sink for the scope's lifetime.
class ScopedAnalyticsSink {
 public:
  explicit ScopedAnalyticsSink(AnalyticsSink& sink) : previous_(setAnalyticsSink(&sink)) {}
  ~ScopedAnalyticsSink() { setAnalyticsSink(previous_); }
  ScopedAnalyticsSink(const ScopedAnalyticsSink&) = delete;
  ScopedAnalyticsSink& operator=(const ScopedAnalyticsSink&) = delete;

 private:
  AnalyticsSink* previous_;
};

}  // namespace zepo::shell
