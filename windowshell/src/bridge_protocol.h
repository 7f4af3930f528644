// The page bridge's wire format, as plain functions: what a page posts, what it gets back,
// and the scripts that the shell evaluates in a page. No GTK or WebKit here.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ws::detail {

// A call as posted by the bridge script: the call key, then a JSON object
// {"cmd": "<command key>", "args": <any JSON value>}.
struct BridgeCall {
    std::string command;
    nlohmann::json args; // an object unless the page sent something else
};

// How deep the arguments of a call may nest arrays and objects (the arguments object counts
// as one level). Copying, writing and comparing a JSON value recurse, so a deeper message is
// refused before anything is built from it; real pages stay far below.
inline constexpr std::size_t max_argument_depth = 256;

// Text of the rejection for a message without the right call key.
inline constexpr std::string_view bad_key_text = "call rejected: missing or invalid call key";

// Checks the call key first (nothing else is looked at when it is wrong), then the JSON.
std::expected<BridgeCall, std::string> parse_bridge_message(std::string_view message,
                                                            std::string_view call_key);

// Reply texts that the bridge script decodes: "1" + JSON value, or "0" + error text.
std::string reply_ok(std::string_view json_value);
std::string reply_error(std::string_view text);

// A JavaScript string literal (JSON string syntax, with U+2028/U+2029 escaped as well).
std::string js_string_literal(std::string_view text);

// The page's dispatch call for one event: its name, the JSON text of the payload and the
// ids of the listeners that the document registered for it.
std::string event_dispatch_script(std::string_view event, std::string_view json_payload,
                                  const std::vector<std::uint64_t>& listener_ids);

// The bridge script for one run, with the call key built in.
std::string bridge_script(std::string_view call_key);

// Content type of an own page by its file extension; "application/octet-stream" otherwise.
std::string_view mime_type_for_path(std::string_view path);

// Event names are kept simple so that they can never smuggle script text:
// letters, digits, '-', '/', ':' and '_', 1 to 128 bytes.
bool valid_event_name(std::string_view name);

} // namespace ws::detail
