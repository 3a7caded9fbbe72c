// Failures of the app-side game model and of the engine bridge.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zepo::game {

// A JSON value that is missing, null or of another type where a record needs
// it, or a reply that is not JSON at all.
class TypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A refused operation, or a lookup that found no matching element. Its
// message is the text to show.
class StateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value outside what an operation accepts. message() is the bare message
// ("must be >= 1", "unknown RoundPhase: Playing"); name() the argument it
// concerns, if any.
class ArgumentError : public std::invalid_argument {
 public:
  explicit ArgumentError(const std::string& message)
      : std::invalid_argument(message), message_(message) {}
  ArgumentError(std::string name, const std::string& message, std::int64_t value)
      : std::invalid_argument("Invalid argument (" + name + "): " + message + ": " +
                              std::to_string(value)),
        name_(std::move(name)),
        message_(message) {}

  const std::string& name() const { return name_; }
  const std::string& message() const { return message_; }

 private:
  std::string name_;
  std::string message_;
};

// The engine library could not be opened, or one of its symbols is missing.
class EngineLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace zepo::game
