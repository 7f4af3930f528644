// server.log: the start header, the two pumps that copy the back end's output into it line
// by line, and the tail read back for a failed start.
#pragma once

#include "platform/file.h"

#include <string>

namespace tarnwick {

// What one pump thread owns from its start to its end.
struct LogPump {
    std::string log_path;
    std::string tag; // "server" for standard output, "server!" for standard error
    platform::FileDescriptor pipe;
};

// Appends this run's header; every error is ignored.
void write_log_header(const std::string& log_path);

// Copies the pipe into the log, one record per line, opening and closing the file for each
// line, until the stream ends or a read fails; then writes what it holds of an unfinished
// last line and closes the pipe. Whatever the bytes are, the pump reads on: a line that is
// not valid UTF-8 is logged with U+FFFD for its invalid sequences. A line whose file cannot
// be opened is dropped and the pump reads on.
void pump_server_output(LogPump pump);

// Starts a detached thread running pump_server_output; a thread that cannot be made is fatal.
void start_log_pump(LogPump pump);

// The file's last 24 lines joined by line feeds, read up to its end or the first read error;
// each invalid UTF-8 sequence shows as U+FFFD, as in the pumps' records. "" when the file
// cannot be opened.
std::string read_log_tail(const std::string& log_path);

} // namespace tarnwick
