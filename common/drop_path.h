// One file-system entry dropped on the main window, and the JSON form of a list of them.
#pragma once

#include <string>
#include <vector>

namespace tarnwick {

struct DropPath {
    std::string path; // UTF-8; invalid bytes of the file path replaced by U+FFFD
    bool dir = false; // a folder, following links; false when it cannot be told

    friend bool operator==(const DropPath&, const DropPath&) = default;
};

// Converts the path and reads its metadata once, following links.
DropPath make_drop_path(const std::string& native_path);

// Appends [{"path":"…","dir":false},…] to `buffer`.
void write_drop_paths_json(const std::vector<DropPath>& list, std::string& buffer);

} // namespace tarnwick
