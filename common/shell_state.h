// Shell: the program's one record of shared, changeable state. Each field has its own lock;
// a lock is held only to copy, replace or take the value, never two at once and never across
// a call out.
#pragma once

#include "common/drop_path.h"

#include "platform/process.h"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarnwick {

class Shell {
public:
    // Empty until the back end answered, then "http://127.0.0.1:{port}/".
    std::string origin() const {
        std::lock_guard lock(m_origin_lock);
        return m_origin;
    }
    void set_origin(std::string origin) {
        std::lock_guard lock(m_origin_lock);
        m_origin = std::move(origin);
    }

    // The last non-empty drop replaces the stored list as a whole.
    void replace_drop_paths(std::vector<DropPath> list) {
        std::vector<DropPath> previous;
        std::lock_guard lock(m_drop_paths_lock);
        previous.swap(m_drop_paths);
        m_drop_paths = std::move(list);
    }
    // Moves the stored list out and leaves an empty one.
    std::vector<DropPath> take_drop_paths() {
        std::lock_guard lock(m_drop_paths_lock);
        return std::exchange(m_drop_paths, {});
    }

    // A record already held is discarded: its handles close, the process is not stopped.
    void store_child(platform::Child child) {
        std::lock_guard lock(m_child_lock);
        m_child = std::move(child);
    }
    std::optional<platform::Child> take_child() {
        std::lock_guard lock(m_child_lock);
        return std::exchange(m_child, std::nullopt);
    }

private:
    mutable std::mutex m_origin_lock;
    std::string m_origin;
    std::mutex m_drop_paths_lock;
    std::vector<DropPath> m_drop_paths;
    std::mutex m_child_lock;
    std::optional<platform::Child> m_child;
};

} // namespace tarnwick
