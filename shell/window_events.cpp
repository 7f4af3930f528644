#include "shell/window_events.h"

#include "common/drop_path.h"
#include "common/shell_state.h"

#include <type_traits>

namespace tarnwick {

std::optional<std::string> record_drop(Shell& shell, const std::vector<std::string>& paths) {
    if (paths.empty())
        return std::nullopt;
    std::vector<DropPath> list;
    list.reserve(paths.size());
    for (const std::string& path : paths)
        list.push_back(make_drop_path(path));
    // Stored before the event goes out, so a page that takes the list on the event finds it.
    shell.replace_drop_paths(list);
    std::string json;
    json.reserve(128);
    write_drop_paths_json(list, json);
    return json;
}

void on_main_window_event(ws::AppHandle& app, const ws::WindowEvent& event,
                          const StopBackend& stop_backend) {
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, ws::WindowEvent::CloseRequested>) {
                // The close goes on: the window closes once the back end has ended.
                stop_backend(app);
            } else if constexpr (std::is_same_v<Kind, ws::WindowEvent::DragDropped>) {
                if (auto payload = record_drop(app.state<Shell>(), kind.paths))
                    (void)app.emit(NATIVE_DROP_EVENT, *payload);
            }
        },
        event.kind);
}

} // namespace tarnwick
