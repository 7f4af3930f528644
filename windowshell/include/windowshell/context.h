// The built-in application context that a program hands to the window shell's build.
#pragma once

#include "windowshell/access.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace ws {

class AppHandle;

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// An RGBA image: width x height x 4 bytes, rows top to bottom, each pixel r, g, b, a.
struct Icon {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre_release;
    std::string build;
    friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Where the window shell's own pages come from.
struct FrontendFolder {
    std::string path;
};
struct FrontendAddress {
    std::string address;
};
using FrontendSource = std::variant<FrontendFolder, FrontendAddress>;

// A window that the shell would create by itself when its loop is ready.
struct WindowDescription {
    std::string label;
};

// How a Windows package provides its web runtime; kept for the Windows build, unused here.
struct WebviewInstallMode {
    std::optional<std::string> runtime_folder;
    bool silent = true;
};

struct AppSettings {
    std::string identifier;
    std::string product_name;
    std::string version;
    FrontendSource frontend_dir;
    std::optional<std::string> dev_url;
    std::vector<WindowDescription> windows;
    std::optional<std::string> csp;
    bool freeze_prototype = false;
    bool global_page_api = true;
    std::map<std::string, nlohmann::json> plugin_settings;
    std::vector<std::string> bundle_icons;
    std::optional<std::vector<std::string>> external_bins;
    WebviewInstallMode webview_install_mode;
};

struct PackageDetails {
    std::string name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view short_name;
};

// The program's embedded pages, served by the window shell under its own scheme.
class Assets {
public:
    virtual ~Assets() = default;
    virtual void prepare_pages(AppHandle& app) = 0;
    // The page's bytes, decompressed, or nothing.
    virtual std::optional<std::vector<std::uint8_t>> get_page(std::string_view path) const = 0;
    // Every entry: path and stored (compressed) bytes.
    virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_pages()
        const = 0;
    virtual std::vector<std::string_view> hashes_for_page(std::string_view path) const = 0;
};

struct AppContext {
    AppSettings settings;
    PackageDetails package;
    std::unique_ptr<Assets> assets;
    std::optional<Icon> default_window_icon;
    AccessTable access_table;
    std::vector<std::string_view> page_api_scripts;
};

} // namespace ws
