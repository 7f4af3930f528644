#include "context/app_context.h"

#include "context/access_table.h"
#include "context/semver.h"
#include "context/window_icon.h"

#include "windowshell/page_api.h"

#include <memory>
#include <string>

namespace tarnwick {

ws::AppContext build_app_context(AssetTable assets) {
    ws::AppSettings settings;
    settings.product_name = PRODUCT_NAME;
    settings.version = APP_VERSION;
    settings.identifier = APP_IDENTIFIER;
    settings.frontend_dir = ws::FrontendFolder{std::string(FRONTEND_DIR)};

    settings.bundle_icons = {"icons/icon.png", "icons/icon.icns", "icons/icon.ico"};
    settings.external_bins = std::vector<std::string>{"./binaries/node"};

    // Everything else stays unset: no development server, no windows of the shell's own, no
    // content security policy, no plug-in settings, the machine's own web runtime.
    settings.dev_url.reset();
    settings.windows.clear();
    settings.csp.reset();
    settings.freeze_prototype = false;
    settings.global_page_api = true;
    settings.plugin_settings.clear();
    settings.webview_install_mode = ws::WebviewInstallMode{std::nullopt, true};

    auto owned_assets = std::make_unique<AssetTable>(assets);

    // No icon is no error: windows then simply carry none of the program's own.
    std::optional<ws::Icon> icon = load_default_window_icon();

    auto version = parse_semver(std::string(APP_VERSION));
    if (!version)
        ws::fatal("the built-in version " + std::string(APP_VERSION) +
                  " is not a semantic version: " + version.error().text);

    ws::AppContext context;
    context.settings = std::move(settings);
    context.package = ws::PackageDetails{.name = std::string(PRODUCT_NAME),
                                         .version = *std::move(version),
                                         .authors = PACKAGE_AUTHORS,
                                         .description = PACKAGE_DESCRIPTION,
                                         .short_name = PACKAGE_SHORT_NAME};
    context.default_window_icon = std::move(icon);
    context.access_table = build_access_table();
    context.assets = std::move(owned_assets);
    // The window shell's page API bundle belongs here once the window shell ships one.
    context.page_api_scripts = {ws::page_api_bundle()};
    return context;
}

} // namespace tarnwick
