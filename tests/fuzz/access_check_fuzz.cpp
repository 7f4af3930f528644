// The program's access table under any caller: the check never crashes; a page command from a
// page that the window shell did not serve itself is admitted exactly when the page is
// http://127.0.0.1 on one of the back end's ports and the window is "main"; from
// the program's own pages it is always admitted; a command that the table does not name is
// refused to every page the shell did not serve.
//
// Input: one byte choosing the command key, one with flags, then line-feed separated fields:
// window label, web view label, page address, and a command key of its own.
#include "context/access_table.h"
#include "context/backend_ports.h"
#include "url/url.h"
#include "windowshell/access.h"

#include <algorithm>
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

const ws::AccessTable& program_table() {
    static const ws::AccessTable table = tarnwick::build_access_table();
    return table;
}

std::string_view take_field(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view field = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return field;
}

bool is_back_end_page(const url::Url& page) {
    const auto port = page.port_number();
    return page.scheme() == "http" && page.hostname() == "127.0.0.1" && port &&
           std::find(tarnwick::BACKEND_PORTS.begin(), tarnwick::BACKEND_PORTS.end(), *port) !=
               tarnwick::BACKEND_PORTS.end();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    static constexpr std::string_view known_keys[] = {
        "tw_window", "tw_window_state", "tw_window_fullscreen", "tw_take_drop_paths",
        "core:event|listen", "core:window|is_maximized", "core:window|close", "core:webview|eval", "tw_other"};
    const std::uint8_t choice = data[0];
    const std::uint8_t flags = data[1];
    std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
    std::string_view window = take_field(rest);
    std::string_view webview = take_field(rest);
    const std::string_view address_text = take_field(rest);
    const std::string_view own_key = take_field(rest);
    if (flags & 1)
        window = "main";
    if (flags & 2)
        webview = "main";
    const bool own_page = (flags & 4) != 0;
    const std::string_view key = choice < std::size(known_keys) ? known_keys[choice] : own_key;

    const auto parsed = url::parse(address_text);
    const url::Url* page = parsed ? &*parsed : nullptr;
    const auto result = ws::check_access(program_table(), ws::AccessRequest{key, window, webview, page, own_page});

    const bool page_command = std::find(tarnwick::PAGE_COMMANDS.begin(), tarnwick::PAGE_COMMANDS.end(), key) !=
                              tarnwick::PAGE_COMMANDS.end();
    // The table grants to the window label "main"; it names no web view labels.
    const bool main_caller = window == "main";
    if (page_command) {
        const bool expected = own_page || (page && is_back_end_page(*page) && main_caller);
        if (result.has_value() != expected)
            std::fprintf(stderr, "key %.*s window %.*s webview %.*s page %s own %d: %s\n", int(key.size()), key.data(),
                         int(window.size()), window.data(), int(webview.size()), webview.data(),
                         page ? page->href().c_str() : "(none)", own_page, result ? "admitted" : result.error().text.c_str());
        fuzz::require(result.has_value() == expected, "a page command is admitted exactly from own pages and from the back end's pages in \"main\"");
    }
    const bool named = program_table().allowed_commands.find(key) != program_table().allowed_commands.end();
    fuzz::require(named || own_page || !result, "a command the table does not name is refused to other pages");
    // The window shell's own commands are checked on every page, own pages included.
    fuzz::require(!key.starts_with(ws::builtin_command_prefix) || !result || (named && main_caller),
                  "a built-in command is admitted only when granted to \"main\"");
    fuzz::require(result || result.error().text.find(key) != std::string::npos, "a refusal names the command");
    return 0;
}
