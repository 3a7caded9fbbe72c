/*
 * Reads two parts of an engine reply held as a JSON tree: its list of events and its success flag.
 */
#include "app/game/result_decoding.hpp"

namespace zepo::game {

std::vector<Json> decodeEvents(const Json& reply, EventCopy copy) {
  const Json* list = optionalList(reply, "events");
  std::vector<Json> events;
  // A reply without a list yields no events rather than an error.
  if (list == nullptr) return events;
  events.reserve(list->size());
  for (const Json& event : *list) {
    if (copy == EventCopy::asObjects) expectObject(event, "event");
    events.push_back(event);
  }
  return events;
}

// A missing "ok", or one that is not a boolean such as 1, counts as false.
bool replyIsOk(const Json& reply) {
  auto it = reply.find("ok");
  return it != reply.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace zepo::game
