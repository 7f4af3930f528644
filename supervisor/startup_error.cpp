/*
 * Turns a failed start into text: the JSON body of the startup-error event, the two-line report
 * for standard error, and the messages for each way the supervisor can fail.
 * report_startup_failure ties them together in a fixed order: report, then event, then exit with
 * code 1. This way the report reaches standard error even when the event cannot be delivered.
 */
#include "supervisor/startup_error.h"

#include "common/json_text.h"
#include "context/backend_ports.h"

#include "platform/system.h"

namespace tarnwick {

// Keys and values alike go through append_json_string, which quotes and escapes them; a message
// a"b with an empty tail gives {"message":"a\"b","log_tail":""}.
std::string startup_error_json(const StartupError& error) {
    std::string json = "{";
    append_json_string(json, "message");
    json += ':';
    append_json_string(json, error.message);
    json += ',';
    append_json_string(json, "log_tail");
    json += ':';
    append_json_string(json, error.log_tail);
    json += '}';
    return json;
}

std::string startup_failure_report(const StartupError& error) {
    return "[Tarnwick] 启动失败：" + error.message + "\n" + error.log_tail + "\n";
}

// The range shown is the first and last entry of BACKEND_PORTS, so the text follows that list.
std::string no_free_port_message() {
    return "端口 " + std::to_string(BACKEND_PORTS.front()) + "–" + std::to_string(BACKEND_PORTS.back()) +
           " 全部被占用，无法启动本地服务。";
}

std::string entry_missing_message(std::string_view entry_path) {
    return "找不到服务入口：" + std::string(entry_path);
}

std::string start_failed_message(std::string_view node_program, std::string_view error_text) {
    return "后端起不来（Node：" + std::string(node_program) + "）：" + std::string(error_text);
}

std::string exited_early_message(std::string_view exit_status_text) {
    return "后端进程已退出（" + std::string(exit_status_text) + "）。";
}

std::string no_answer_message() { return "后端服务 30 秒内没有起来。"; }

std::string invalid_address_message(std::string_view parser_error) {
    return "窗口地址非法：" + std::string(parser_error);
}

void report_startup_failure(ws::AppHandle& app, const StartupError& error) {
    platform::write_stderr(startup_failure_report(error));
    (void)app.emit(STARTUP_ERROR_EVENT, startup_error_json(error));
    app.exit(STARTUP_FAILURE_EXIT_CODE);
}

} // namespace tarnwick
