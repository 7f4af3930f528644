/*
 * Turns dropped native paths into UTF-8 records and writes a list of them as compact JSON text.
 */
#include "common/drop_path.h"

#include "common/json_text.h"

#include "platform/system.h"

namespace tarnwick {

DropPath make_drop_path(const std::string& native_path) {
    // The directory test uses the native bytes, not the converted text.
    return DropPath{.path = utf8_lossy(native_path), .dir = platform::is_directory(native_path)};
}

// Appends to the buffer without clearing it; an empty list gives "[]".
void write_drop_paths_json(const std::vector<DropPath>& list, std::string& buffer) {
    buffer.push_back('[');
    bool first = true;
    for (const DropPath& entry : list) {
        if (!first)
            buffer.push_back(',');
        first = false;
        buffer.push_back('{');
        append_json_string(buffer, "path");
        buffer.push_back(':');
        append_json_string(buffer, entry.path);
        buffer.push_back(',');
        append_json_string(buffer, "dir");
        buffer.push_back(':');
        // Written as bare JSON literals, unquoted.
        buffer += entry.dir ? "true" : "false";
        buffer.push_back('}');
    }
    buffer.push_back(']');
}

} // namespace tarnwick
