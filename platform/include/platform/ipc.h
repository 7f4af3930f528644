// What a single running copy needs from the system: a lock that lives exactly as long as the
// process that holds it (flock), a local stream socket for hand-overs, and a way out.
#pragma once

#include "platform/file.h"
#include "platform/system.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A folder held open. Lock files and sockets are reached through it, so neither the length
// of its path nor a later change of what that path names matters.
Result<FileDescriptor> open_folder(const std::string& path);
// The same for a private folder of the current user: made with mode 0700 when missing (so are
// its missing parents), refused when it is not a real folder owned by the user, and closed to
// everyone else when it was open to them.
Result<FileDescriptor> open_private_folder(const std::string& path);

// A folder that is the current user's alone, as a runtime folder must be: a folder (links
// followed) owned by the user with the permissions 0700 exactly. EPERM when it is not; it is
// never changed.
Result<FileDescriptor> open_user_only_folder(const std::string& path);

// Holding the descriptor holds the lock; the system drops it when the process ends, however
// it ends, so a killed process never leaves a stale lock.
struct LockOutcome {
    FileDescriptor fd; // valid when the lock is ours
    bool held_elsewhere = false;
};
// The file `name` in the folder, created when missing; a link of that name is refused.
Result<LockOutcome> try_lock_file(const FileDescriptor& folder, const std::string& name);

// The host's name, for names of per-machine files in a home folder that several machines
// may share.
std::string host_name();

// Unix stream sockets named `name` in an open folder, whatever the length of the folder's
// path. Both answer non-blocking sockets.
// `listen_unix` replaces a leftover socket file of that name.
Result<FileDescriptor> listen_unix(const FileDescriptor& folder, const std::string& name, int backlog);
// EAGAIN when the listener's queue is full, ECONNREFUSED or ENOENT when nothing listens.
Result<FileDescriptor> connect_unix(const FileDescriptor& folder, const std::string& name);
// Accepts one waiting connection (non-blocking listener; nothing waiting is EAGAIN).
Result<FileDescriptor> accept_unix(const FileDescriptor& listener);

// Writes everything within the time (non-blocking descriptors), then closes the sending
// direction. ETIMEDOUT when the peer did not take it all in time.
Result<> send_all_and_shutdown(const FileDescriptor& socket, std::string_view bytes, std::chrono::milliseconds timeout);
// Waits at most `timeout` for one byte: the byte, nothing when the peer closed first, or
// ETIMEDOUT.
Result<std::optional<char>> read_byte_within(const FileDescriptor& socket, std::chrono::milliseconds timeout);

// The process's own arguments, as the command line gave them (/proc/self/cmdline).
std::vector<std::string> own_arguments();

// Ends the process at once with the code, running no exit handlers.
[[noreturn]] void exit_process_now(int code);

} // namespace platform
