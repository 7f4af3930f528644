// The window shell's page API bundle: a page script for AppContext::page_api_scripts. With
// global_page_api on, it adds to the bridge's global object (window.tarnwick) helpers over
// the built-in commands and then freezes the object:
//   tarnwick.app.{name, version, identifier, shellVersion}()            -> Promise
//   tarnwick.window.{isMaximized, isMinimized, isFullscreen, isFocused, isDecorated,
//                    isResizable, isVisible, title, scaleFactor, innerSize, outerSize,
//                    innerPosition, outerPosition, toggleMaximize}(label?) -> Promise
// What a page may call through them is still decided by the access table.
#pragma once

#include <string_view>

namespace ws {

std::string_view page_api_bundle();

} // namespace ws
