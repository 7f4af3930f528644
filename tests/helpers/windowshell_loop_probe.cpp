// Builds an application with an empty context and reports, one line each on standard output,
// what the loop does: the set-up hook, run events, managed-state registration. The first
// argument picks the scenario, the second a code or a signal; the process's exit code is the
// loop's.
#include "windowshell/app.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <unistd.h>

namespace {

struct Counter {
    int value = 0;
};

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

const char* name_of(const ws::RunEvent& event) {
    switch (event.kind.index()) {
    case 0: return "exit";
    case 1: return "exit-requested";
    case 2: return "window";
    case 3: return "webview";
    case 4: return "ready";
    case 5: return "resumed";
    default: return "main-events-cleared";
    }
}

} // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc > 1 ? argv[1] : "exit-code";
    const int code = argc > 2 ? std::stoi(argv[2]) : 0;

    ws::Builder builder;
    builder.setup([&](ws::AppHandle& app) -> ws::Result<> {
        say("setup");
        if (scenario == "state") {
            auto first = std::make_unique<Counter>();
            first->value = 1;
            auto second = std::make_unique<Counter>();
            second->value = 2;
            std::printf("manage-first %d\n", app.manage(std::move(first)) ? 1 : 0);
            std::printf("manage-second %d\n", app.manage(std::move(second)) ? 1 : 0);
            std::printf("state %d\n", app.state<Counter>().value);
            app.exit(0);
        } else if (scenario == "exit-code") {
            app.exit(code);
        } else if (scenario == "prevent-once") {
            app.exit(code);
        } else if (scenario == "end-in-setup") {
            // As a signal arriving while the hook waits for something.
            ::kill(::getpid(), code);
            say(app.sleep_unless_end_requested(std::chrono::seconds(60)) ? "slept" : "sleep-cut-short");
            say(app.end_requested() ? "end-requested" : "no-end-request");
        }
        return {};
    });

    ws::AppContext context;
    context.settings.identifier = "com.tarnwick.looptest";
    auto app = std::move(builder).build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "build failed: %s\n", app.error().text.c_str());
        return 100;
    }

    int exit_requests = 0;
    std::move(*app).run([&](ws::AppHandle& handle, ws::RunEvent& event) {
        say(name_of(event));
        if (auto* requested = std::get_if<ws::RunEvent::ExitRequested>(&event.kind)) {
            ++exit_requests;
            std::printf("requested-code %d\n", requested->code.value_or(-1));
            // The first request is prevented in this scenario; the ready event asks again.
            if (scenario == "prevent-once" && exit_requests == 1)
                requested->prevent_exit();
        }
        if (scenario == "prevent-once" && std::holds_alternative<ws::RunEvent::Ready>(event.kind))
            handle.exit(code + 1);
        if (scenario == "end-when-ready" && std::holds_alternative<ws::RunEvent::Ready>(event.kind))
            ::kill(::getpid(), code);
        std::fflush(stdout);
    });
}
