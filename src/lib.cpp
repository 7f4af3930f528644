#include "src/lib.h"

#include "context/app_context.h"
#include "context/asset_table.h"
#include "shell/commands.h"
#include "shell/main_window.h"
#include "shell/second_instance.h"
#include "supervisor/setup.h"
#include "supervisor/stop.h"

#include "platform/thread.h"
#include "windowshell/app.h"
#include "windowshell/error.h"
#include "windowshell/single_instance.h"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace tarnwick {

namespace {

// Building the context is deep work; it gets a stack of its own rather than the main
// thread's.
constexpr std::size_t CONTEXT_THREAD_STACK = 8 * 1024 * 1024;

void on_run_event(ws::AppHandle& app, ws::RunEvent& event) {
    // Only the end of the loop matters: the back end must not outlive the program. Every
    // other event, an exit request included, goes on unchanged.
    if (std::holds_alternative<ws::RunEvent::Exit>(event.kind))
        stop_backend(app);
}

// The set-up hook is where the back end and the window meet: the supervisor starts the one,
// then opens the other through the shell, whose close request stops the back end again.
ws::Result<> set_up(ws::AppHandle& app) {
    return setup_app(app, [](ws::AppHandle& handle, std::string nav_origin, const url::Url& start_url) {
        return open_main_window(handle, std::move(nav_origin), start_url, stop_backend);
    });
}

ws::AppContext build_context_on_its_own_thread(AssetTable assets) {
    std::optional<ws::AppContext> context;
    auto thread = platform::Thread::start(
        "build-context", CONTEXT_THREAD_STACK,
        [&context, table = std::move(assets)]() mutable {
            context.emplace(build_app_context(std::move(table)));
        });
    if (!thread)
        ws::fatal("unable to create thread with 8MiB stack: " + thread.error().describe());
    thread->join();
    return std::move(*context);
}

} // namespace

void run() {
    ws::Builder builder;
    builder.plugin(ws::single_instance_plugin(on_second_instance));
    builder.invoke_handler(invoke_handler).setup(set_up);

    ws::AppContext context = build_context_on_its_own_thread(make_asset_table());

    // A later start of the program ends inside the build, with code 0.
    auto app = std::move(builder).build(std::move(context));
    if (!app)
        ws::fatal("初始化窗口外壳失败: " + app.error().text);
    std::move(*app).run(on_run_event);
}

} // namespace tarnwick
