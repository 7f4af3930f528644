/*
 * Hands out a script that, when window.tarnwick exists and is not yet frozen, adds frozen app and
 * window objects whose functions each send one fixed command through that object's own invoke, and
 * then freezes window.tarnwick itself.
 */
#include "windowshell/page_api.h"

namespace ws {

std::string_view page_api_bundle() {
    // The frozen check makes a second run do nothing. Each window function passes { label:
    // String(label) } only when a label is given, and {} otherwise, so win.title('main') invokes
    // 'core:window|title' with { label: 'main' }.
    static constexpr std::string_view script = R"JS((function () {
  'use strict';
  const api = window.tarnwick;
  if (!api || Object.isFrozen(api)) return;
  const invoke = api.invoke;
  const call = (command) => (label) => invoke(command, label === undefined ? {} : { label: String(label) });
  const app = {
    name: () => invoke('core:app|name'),
    version: () => invoke('core:app|version'),
    identifier: () => invoke('core:app|identifier'),
    shellVersion: () => invoke('core:app|shell_version'),
  };
  const queries = {
    isMaximized: 'is_maximized', isMinimized: 'is_minimized', isFullscreen: 'is_fullscreen',
    isFocused: 'is_focused', isDecorated: 'is_decorated', isResizable: 'is_resizable',
    isVisible: 'is_visible', title: 'title', scaleFactor: 'scale_factor', innerSize: 'inner_size',
    outerSize: 'outer_size', innerPosition: 'inner_position', outerPosition: 'outer_position',
    toggleMaximize: 'internal_toggle_maximize',
  };
  const win = {};
  for (const name of Object.keys(queries)) win[name] = call('core:window|' + queries[name]);
  Object.defineProperty(api, 'app', { value: Object.freeze(app), enumerable: true });
  Object.defineProperty(api, 'window', { value: Object.freeze(win), enumerable: true });
  Object.freeze(api);
})();
)JS";
    return script;
}

} // namespace ws
