// A later start's side of the hand-over.
#pragma once

#include "platform/file.h"

#include <chrono>
#include <string>
#include <string_view>

namespace ws::detail {

enum class HandoverOutcome { Taken, NotTaken };

// Hands the message to the copy listening on `socket_name` in the open folder and waits for
// its acknowledgement, all within `within`. Only an acknowledgement counts as taken. A
// connection that the running copy closes unanswered (it had no room, or the message came
// too slowly) is tried again; one that stays unanswered is left to a running copy that is
// busy, which takes it when its loop runs again.
HandoverOutcome send_handover(const platform::FileDescriptor& folder, const std::string& socket_name, std::string_view message,
                              std::chrono::milliseconds within);

} // namespace ws::detail
