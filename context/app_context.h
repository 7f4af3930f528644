// The built-in application context handed to the window shell when it is built.
#pragma once

#include "context/asset_table.h"
#include "windowshell/context.h"

#include <string_view>

namespace tarnwick {

inline constexpr std::string_view APP_IDENTIFIER = "com.tarnwick.desktop";
inline constexpr std::string_view PRODUCT_NAME = "Tarnwick";
inline constexpr std::string_view APP_VERSION = "0.83.1";
inline constexpr std::string_view FRONTEND_DIR = "./frontend-placeholder";
inline constexpr std::string_view PACKAGE_AUTHORS = "Tarnwick";
inline constexpr std::string_view PACKAGE_DESCRIPTION = "Tarnwick 桌面壳（windowshell）";
inline constexpr std::string_view PACKAGE_SHORT_NAME = "tarnwick";

// Settings, package details, default window icon, access table and page scripts, with the
// page table taken over. Reads no file and no environment; an unparsable version is fatal.
ws::AppContext build_app_context(AssetTable assets);

} // namespace tarnwick
