/*
 * Encodes and decodes the message a later start sends to the running copy, and chooses the folder
 * and names of that copy's lock and socket. A message is a row of NUL-separated fields.
 * decode_handover accepts it only when the magic word, an all-digit argument count and the exact
 * number of fields agree. Names built from the identifier or the host are first cut down to plain
 * file-name characters.
 */
#include "handover.h"

#include <charconv>

namespace ws::detail {

namespace {

constexpr std::string_view magic = "tarnwick-handover-1";

// Keeps names within one path component.
std::string file_name_part(std::string_view text) {
    std::string out;
    for (char c : text) {
        // Every other character becomes '_', including '/' and any byte outside ASCII, so "my/app"
        // gives "my_app".
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        out += ok ? c : '_';
    }
    // An empty name, "." or ".." would not name a file of its own, so a '_' goes in front: ""
    // becomes "_" and ".." becomes "_..".
    if (out.empty() || out == "." || out == "..")
        out = "_" + out;
    return out;
}

} // namespace

std::string encode_handover(const Handover& handover) {
    std::string out(magic);
    // Each field is preceded by a NUL, so the whole message begins with the magic word, which the
    // decoder reads as field zero.
    auto field = [&out](std::string_view text) {
        out += '\0';
        out += text;
    };
    field(handover.cwd);
    field(handover.activation_token);
    field(std::to_string(handover.args.size()));
    for (const auto& arg : handover.args)
        field(arg);
    return out;
}

std::optional<Handover> decode_handover(std::string_view bytes) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = bytes.find('\0', start);
        // The last piece runs to the end of the bytes. A message that ends in a NUL therefore gets
        // an extra empty field, and the count check below then rejects it.
        fields.push_back(bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (fields.size() < 4 || fields[0] != magic)
        return std::nullopt;
    std::size_t count = 0;
    const auto text = fields[3];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // The count must be digits only, with nothing after them, and the field total must be exactly
    // four plus the count. For example, a count of "2" needs six fields.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty() || fields.size() != 4 + count)
        return std::nullopt;
    Handover handover{
        .cwd = std::string(fields[1]), .activation_token = std::string(fields[2]), .args = {}};
    for (std::size_t i = 0; i < count; ++i)
        handover.args.emplace_back(fields[4 + i]);
    return handover;
}

std::optional<InstancePlace> instance_place(std::string_view identifier, const AppFolders& folders,
                                            std::string_view host) {
    // The runtime folder wins when both are there. The name then comes from the identifier;
    // otherwise it comes from the host, so host "box1" gives "box1.lock" and "box1.sock".
    if (!folders.runtime && !folders.instance)
        return std::nullopt;
    const bool in_runtime = folders.runtime.has_value();
    const std::string name = file_name_part(in_runtime ? identifier : host);
    return InstancePlace{.folder = in_runtime ? *folders.runtime : *folders.instance,
                         .private_folder = !in_runtime,
                         .lock_name = name + ".lock",
                         .socket_name = name + ".sock"};
}

std::string pick_activation_token(std::optional<std::string> xdg_activation_token,
                                  std::optional<std::string> desktop_startup_id) {
    // An empty value counts as none, so an empty XDG_ACTIVATION_TOKEN falls through to
    // DESKTOP_STARTUP_ID, and two empties give an empty token.
    if (xdg_activation_token && !xdg_activation_token->empty())
        return *xdg_activation_token;
    if (desktop_startup_id && !desktop_startup_id->empty())
        return *desktop_startup_id;
    return {};
}

} // namespace ws::detail
