/*
 * Routes analytics calls to one process-wide sink: the installed one, or an inert fallback when
 * none is installed. The sink is looked up at each call inside guarded, which turns a thrown
 * exception into a log line. The installed pointer is not owned, so a sink must stay alive until
 * another replaces it.
 */
#include "app/shell/analytics.hpp"

#include <glib.h>

#include "app/shell/log.hpp"

#ifndef ZEPO_ANALYTICS_PROJECT_KEY
#define ZEPO_ANALYTICS_PROJECT_KEY ""
#endif
#ifndef ZEPO_ANALYTICS_HOST
#define ZEPO_ANALYTICS_HOST ""
#endif

namespace zepo::shell {
namespace {
AnalyticsSink* installed = nullptr;

AnalyticsSink& sink() {
  static InertAnalyticsSink inert;
  return installed != nullptr ? *installed : inert;
}

// A deployment setting: the build's value, else the environment's.
std::string setting(const char* built, const char* variable) {
  if (*built != '\0') return built;
  const char* value = g_getenv(variable);
  return value != nullptr ? value : "";
}

template <class F>
void guarded(const char* what, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& error) {
    logDebug(std::string(what) + " failed: " + error.what());
  } catch (...) {
    logDebug(std::string(what) + " failed");
  }
}
}  // namespace

std::vector<std::string> RecordingAnalyticsSink::names() const {
  std::vector<std::string> out;
  for (const Event& event : events) out.push_back(event.name);
  return out;
}

void track(const std::string& event, const AnalyticsProperties& properties) {
  // A null JSON value becomes an empty object before it reaches the sink. The conversion sits
  // inside the guarded lambda, so an exception from copying the properties is caught too.
  guarded("track", [&] { sink().capture(event, properties.is_null() ? AnalyticsProperties::object() : properties); });
}

void identifyUser(const std::string& userId) {
  guarded("identifyUser", [&] { sink().identify(userId); });
}

void resetUser() {
  guarded("resetUser", [&] { sink().reset(); });
}

void bootstrapPostHog() {
  std::string key = setting(ZEPO_ANALYTICS_PROJECT_KEY, "ZEPO_ANALYTICS_PROJECT_KEY");
  if (key.empty()) return;
  std::string host = setting(ZEPO_ANALYTICS_HOST, "ZEPO_ANALYTICS_HOST");
  guarded("bootstrapPostHog", [&] { sink().setUp(key, host); });
}

AnalyticsSink* setAnalyticsSink(AnalyticsSink* sink) {
  // ScopedAnalyticsSink puts this returned pointer back, so nested scopes must end in reverse
  // order of their creation.
  AnalyticsSink* previous = installed;
  installed = sink;
  return previous;
}

}  // namespace zepo::shell
