// What a later start hands to the running copy, and where the two meet. Plain functions.
#pragma once

#include "user_folders.h"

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

// Where the lock and the socket of the running copy are: a folder and two names in it.
struct InstancePlace {
    std::string folder;
    bool private_folder = false; // made and kept private by the lock itself
    std::string lock_name;
    std::string socket_name;
    friend bool operator==(const InstancePlace&, const InstancePlace&) = default;
};

// In the runtime folder (which lives exactly as long as the user's sessions) when there is
// one; else in the application's private folder in the user's state folder, with names for
// this machine, since a home folder may be shared by several. None when neither folder can
// be had.
std::optional<InstancePlace> instance_place(std::string_view identifier, const AppFolders& folders,
                                            std::string_view host);

// The activation token of this start: XDG_ACTIVATION_TOKEN, else DESKTOP_STARTUP_ID.
std::string pick_activation_token(std::optional<std::string> xdg_activation_token,
                                  std::optional<std::string> desktop_startup_id);

} // namespace ws::detail
