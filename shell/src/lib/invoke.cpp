/*
 * Turns a page call's payload into typed values or into the rejection sent back. The typed readers
 * look their key up through member, which refuses a byte payload, then a non-object, then an
 * absent key; string and optional_string go on to check the type, while value copies whatever is
 * there. A failed lookup is passed on unchanged.
 */
#include "lib/invoke.h"

namespace qv {

Rejection reject_with(const AppError& error) { return serialize_app_error(error); }

std::string to_json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string invalid_type_message(const Json& value, std::string_view expected) {
  std::string found;
  switch (value.type()) {
    case Json::value_t::null: found = "null"; break;
    case Json::value_t::boolean: found = std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`"; break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: found = "integer `" + value.dump() + "`"; break;
    case Json::value_t::number_float: found = "floating point `" + value.dump() + "`"; break;
    case Json::value_t::string: found = "string " + value.dump(); break;
    case Json::value_t::array: found = "sequence"; break;
    case Json::value_t::object: found = "map"; break;
    // Binary and discarded values end up here.
    default: found = "value"; break;
  }
  return "invalid type: " + found + ", expected " + std::string(expected);
}

// An array under `id` where command `open` wants a string gives "invalid args `id` for command
// `open`: invalid type: sequence, expected a string".
Rejection CommandArgs::invalid(std::string_view key, std::string_view detail) const {
  return Json("invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " +
              std::string(detail));
}

Result<const Json*, Rejection> CommandArgs::member(std::string_view key) const {
  if (std::holds_alternative<RawBytes>(payload_)) {
    return fail(invalid(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                                 " but the IPC call used a bytes payload"));
  }
  const Json& args = std::get<Json>(payload_);
  if (!args.is_object()) return fail(invalid(key, invalid_type_message(args, "a map")));
  auto it = args.find(key);
  if (it == args.end()) {
    return fail(invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
  }
  // Points into the payload, which CommandArgs holds only by reference, so the pointer must not
  // outlive or survive a change to it.
  return &*it;
}

Result<std::string, Rejection> CommandArgs::string(std::string_view key) const {
  auto found = member(key);
  if (!found) return fail(std::move(found).error());
  const Json& v = *found.value();
  if (!v.is_string()) return fail(invalid(key, invalid_type_message(v, "a string")));
  return v.get<std::string>();
}

Result<std::optional<std::string>, Rejection> CommandArgs::optional_string(std::string_view key) const {
  // Only an object lacking the key counts as omitted. A byte payload or a non-object falls through
  // to member and is rejected, so a malformed call is not taken for a left-out option.
  if (std::holds_alternative<Json>(payload_)) {
    const Json& args = std::get<Json>(payload_);
    if (args.is_object() && !args.contains(key)) return std::optional<std::string>{};
  }
  auto found = member(key);
  if (!found) return fail(std::move(found).error());
  const Json& v = *found.value();
  if (v.is_null()) return std::optional<std::string>{};
  if (!v.is_string()) return fail(invalid(key, invalid_type_message(v, "a string")));
  return std::optional<std::string>(v.get<std::string>());
}

Result<Json, Rejection> CommandArgs::value(std::string_view key) const {
  auto found = member(key);
  if (!found) return fail(std::move(found).error());
  return *found.value();
}

}  // namespace qv
