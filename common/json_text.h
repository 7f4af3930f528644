// The program's own JSON text: compact, UTF-8, strings escaped by one fixed rule.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

// Appends `text` as a JSON string: '"' and '\\' escaped; U+0008, U+0009, U+000A, U+000C and
// U+000D as \b \t \n \f \r; other characters below U+0020 as \u00xx (lower-case hex); every
// other byte ("/", U+007F and non-ASCII included) unchanged. `text` must be valid UTF-8.
void append_json_string(std::string& out, std::string_view text);

std::string json_string(std::string_view text);

// Bytes as UTF-8 text, each invalid sequence replaced by U+FFFD (the conversion of paths and
// other outside bytes to text).
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// The same check without simdjson, whose choice of vector unit is an object that exit()
// destroys: for code that may still run while the process ends (the log pumps, which are
// never joined).
bool is_valid_utf8_plain(std::string_view bytes);

} // namespace tarnwick
