// What a later start hands to the running copy, and where the two meet. Plain functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ws::detail {

struct Handover {
    std::string cwd;
    std::string activation_token; // empty: none was given
    std::vector<std::string> args;
    friend bool operator==(const Handover&, const Handover&) = default;
};

// Fields separated by NUL bytes (none of them can hold one): a magic word, the working
// folder, the token, the number of arguments, then each argument.
std::string encode_handover(const Handover& handover);
std::optional<Handover> decode_handover(std::string_view bytes);

struct InstancePaths {
    std::string dir;     // must exist; private to the user in the fallback case
    bool private_dir = false; // the fallback folder that the lock creates itself
    std::string lock;
    std::string socket;
};

// In the runtime folder (which lives exactly as long as the user's sessions) when there is
// one (an absolute path), else in a private folder under /tmp keyed by identifier and uid.
InstancePaths instance_paths(std::string_view identifier, std::optional<std::string> runtime_dir, unsigned uid);

// The activation token of this start: XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID.
std::string pick_activation_token(std::optional<std::string> xdg_activation_token,
                                  std::optional<std::string> desktop_startup_id);

} // namespace ws::detail
