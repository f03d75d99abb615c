// A page call as the dispatcher sees it: the command name, its arguments, and the
// responder through which exactly one answer goes back.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/json.h"
#include "lib/result.h"

namespace qv {

// Answers one page call. Implementations are thread-safe; only the first answer counts.
// Both answers are JSON text.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(std::string json) = 0;
  virtual void reject(std::string json) = 0;
};

// JSON text for the page; invalid UTF-8 in strings is replaced rather than thrown on.
std::string to_json_text(const Json& value);

// A command's successful answer as JSON text. Built from a JSON value (members in key
// order) or, where a reply's member order is part of its form, from prepared text.
struct Reply {
  std::string json;
  Reply(const Json& value) : json(to_json_text(value)) {}  // NOLINT: implicit by design
  static Reply raw(std::string text) {
    Reply reply{Json()};
    reply.json = std::move(text);
    return reply;
  }
};

using RawBytes = std::vector<std::uint8_t>;
// Arguments: a JSON object, or a raw byte payload.
using InvokePayload = std::variant<Json, RawBytes>;

struct InvokeCall {
  std::string command;
  InvokePayload payload = Json::object();
  std::shared_ptr<Responder> responder;
};

// The value a refused call carries: a serialised AppError object or a JSON string.
using Rejection = Json;
using CommandOutcome = Result<Reply, Rejection>;
// The answer of a command that awaits a reply: called once, from whichever thread the
// reply came back on.
using CommandDone = std::function<void(CommandOutcome)>;

Rejection reject_with(const AppError& error);

// Typed access to a call's JSON arguments, with the framework's rejection texts.
class CommandArgs {
 public:
  CommandArgs(std::string_view command, const InvokePayload& payload) : command_(command), payload_(payload) {}

  Result<std::string, Rejection> string(std::string_view key) const;
  // Missing and null both read as nothing.
  Result<std::optional<std::string>, Rejection> optional_string(std::string_view key) const;
  // Any JSON value, passed on uninterpreted (a present null is a value).
  Result<Json, Rejection> value(std::string_view key) const;
  // A JSON member the caller decodes itself; `decode` returns the reader's message on failure.
  Result<const Json*, Rejection> member(std::string_view key) const;
  Rejection invalid(std::string_view key, std::string_view detail) const;

  std::string_view command() const { return command_; }

 private:
  std::string_view command_;
  const InvokePayload& payload_;
};

// The reader's message for a value of the wrong type, e.g. "invalid type: integer `5`, expected a string".
std::string invalid_type_message(const Json& value, std::string_view expected);

}  // namespace qv
