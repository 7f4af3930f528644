// Opens one window of the window shell on a page and reports, one line each on standard
// output, what the shell does: navigations put to the handler, window events, program
// commands that reached the dispatcher, hand-overs of later starts and run events. Lines on
// standard input drive the window ("maximize", "close", "bg 30,144,255,255", …) and answer
// "result <op> ok <value>" or "result <op> err <text>".
//
// Options:
//   --url URL            page to open (default tarnwick://localhost/index.html)
//   --label L --title T --size WxH --min WxH --undecorated --hidden
//   --remote PATTERN     a page pattern admitted besides own pages (repeatable)
//   --window-glob G      window labels the grant covers (default "main")
//   --deny-nav TEXT      the navigation handler refuses targets containing TEXT
//   --prevent-close N    the first N close requests are prevented
//   --identifier ID      settings.identifier; --single-instance adds the plug-in
//   --icon               a 16x16 default window icon
//   --second-window L    opens a second window labelled L on the same page
//   --setup-sleep-ms N   the set-up hook blocks the loop this long before building
#include "windowshell/access.h"
#include "windowshell/app.h"
#include "windowshell/invoke.h"
#include "windowshell/page_api.h"
#include "windowshell/single_instance.h"
#include "windowshell/window.h"

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glib-unix.h>
#include <glib.h>
#include <nlohmann/json.hpp>

namespace {

// Flushes after every line so a test reading through a pipe sees each report as soon as it
// happens, not when the buffer fills.
void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Serves three fixed pages from a static map and lists no pages and no hashes. The index page
// tries two built-in commands and sends what each returned, or the error text, to the program
// through probe_echo.
class Pages final : public ws::Assets {
public:
    void prepare_pages(ws::AppHandle&) override {}
    std::optional<std::vector<std::uint8_t>> get_page(std::string_view path) const override {
        static const std::map<std::string_view, std::string_view> pages{
            // Reports through the program command what an own page may do.
            {"/index.html", R"(<!doctype html><title>own index</title><script src="/app.js"></script>
<p id=own>own index page</p><script>
(async () => {
  const r = { script: window.ownScriptLoaded === true, href: location.href };
  const attempt = async (name, f) => {
    try { r[name] = { ok: await f() }; } catch (e) { r[name] = { err: String(e) }; }
  };
  await attempt('name', () => tarnwick.invoke('core:app|name'));
  await attempt('minimize', () => tarnwick.invoke('core:window|minimize'));
  await tarnwick.invoke('probe_echo', { value: { own: r } });
})();
</script>)"},
            {"/other.html", "<!doctype html><title>own other</title><p>other</p>"},
            {"/app.js", "window.ownScriptLoaded = true;"},
        };
        // The lookup is by exact path, so "/" or "/index.html?x" finds nothing and gets nullopt.
        auto found = pages.find(path);
        if (found == pages.end())
            return std::nullopt;
        return std::vector<std::uint8_t>(found->second.begin(), found->second.end());
    }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> list_pages() const override { return {}; }
    std::vector<std::string_view> hashes_for_page(std::string_view) const override { return {}; }
};

// Defaults match the usage text at the top; a field left untouched by parse_options keeps them.
struct Options {
    std::string url = "tarnwick://localhost/index.html";
    std::string label = "main";
    std::string title = "probe";
    double width = 800, height = 600;
    std::optional<std::pair<double, double>> min;
    bool decorations = true;
    bool visible = true;
    std::vector<std::string> remotes;
    std::string window_glob = "main";
    std::string deny_nav;
    int prevent_close = 0;
    std::string identifier = "com.tarnwick.probe";
    bool single_instance = false;
    bool icon = false;
    std::string second_window;
    int setup_sleep_ms = 0;
};

// Splits at the first 'x': "800x600" gives 800 and 600. With no 'x', find gives npos, npos + 1
// wraps to 0, and both halves are the whole text, so "640" gives 640 by 640; text stod cannot read
// throws.
std::pair<double, double> parse_size(const std::string& text) {
    const auto x = text.find('x');
    return {std::stod(text.substr(0, x)), std::stod(text.substr(x + 1))};
}

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the following argument and skips past it; a flag given last gets the empty string.
        // Unknown arguments fall through every branch and are ignored.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--url") o.url = next();
        else if (arg == "--label") o.label = next();
        else if (arg == "--title") o.title = next();
        else if (arg == "--size") std::tie(o.width, o.height) = parse_size(next());
        else if (arg == "--min") o.min = parse_size(next());
        else if (arg == "--undecorated") o.decorations = false;
        else if (arg == "--hidden") o.visible = false;
        else if (arg == "--remote") o.remotes.push_back(next());
        else if (arg == "--window-glob") o.window_glob = next();
        else if (arg == "--deny-nav") o.deny_nav = next();
        else if (arg == "--prevent-close") o.prevent_close = std::stoi(next());
        else if (arg == "--identifier") o.identifier = next();
        else if (arg == "--single-instance") o.single_instance = true;
        else if (arg == "--icon") o.icon = true;
        else if (arg == "--second-window") o.second_window = next();
        else if (arg == "--setup-sleep-ms") o.setup_sleep_ms = std::stoi(next());
    }
    return o;
}

// The program-side commands of this probe and the built-in commands it grants.
const std::vector<std::string> granted_keys = {
    "probe_echo", "probe_missing", "core:event|listen", "core:event|unlisten", "core:event|emit", "core:event|emit_to",
    "core:app|name", "core:app|version", "core:app|identifier", "core:app|shell_version",
    "core:window|scale_factor", "core:window|inner_position", "core:window|outer_position",
    "core:window|inner_size", "core:window|outer_size", "core:window|is_fullscreen",
    "core:window|is_minimized", "core:window|is_maximized", "core:window|is_focused",
    "core:window|is_decorated", "core:window|is_resizable", "core:window|is_visible", "core:window|title",
    "core:window|internal_toggle_maximize"};

// Every granted key gets one rule for own pages plus one rule per --remote pattern, each limited
// to window labels matching the glob. A pattern that does not compile ends the process with code
// 2, and the patterns are compiled again for each key.
ws::AccessTable make_table(const Options& o) {
    ws::AccessTable table;
    for (const auto& key : granted_keys) {
        std::vector<ws::CallerRule> rules;
        auto own = ws::CallerRule{ws::OwnPages{}, {}, {}, std::nullopt};
        own.window_labels.push_back(*ws::Glob::compile(o.window_glob));
        rules.push_back(std::move(own));
        for (const auto& text : o.remotes) {
            auto pattern = ws::UrlPattern::compile(text);
            if (!pattern) {
                std::fprintf(stderr, "bad pattern %s: %s\n", text.c_str(), pattern.error().text.c_str());
                std::exit(2);
            }
            ws::CallerRule rule{ws::RemotePages{*pattern}, {}, {}, std::nullopt};
            rule.window_labels.push_back(*ws::Glob::compile(o.window_glob));
            rules.push_back(std::move(rule));
        }
        table.allowed_commands.emplace(key, std::move(rules));
    }
    return table;
}

// Turns each window event into one short word for the output. The two drag events that carry paths
// add them as a JSON array, and the final branch stands for whatever alternative remains.
std::string describe(const ws::WindowEvent& event) {
    using E = ws::WindowEvent;
    return std::visit(
        [](const auto& e) -> std::string {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, E::CloseRequested>) return "close-requested";
            else if constexpr (std::is_same_v<T, E::Destroyed>) return "destroyed";
            else if constexpr (std::is_same_v<T, E::Resized>)
                return "resized " + std::to_string(e.width) + "x" + std::to_string(e.height);
            else if constexpr (std::is_same_v<T, E::Moved>) return "moved";
            else if constexpr (std::is_same_v<T, E::Focused>) return std::string("focused ") + (e.focused ? "1" : "0");
            else if constexpr (std::is_same_v<T, E::ScaleFactorChanged>) return "scale-factor";
            else if constexpr (std::is_same_v<T, E::ThemeChanged>) return "theme";
            else if constexpr (std::is_same_v<T, E::DragEntered>) return "drag-entered " + nlohmann::json(e.paths).dump();
            else if constexpr (std::is_same_v<T, E::DragOver>) return "drag-over";
            else if constexpr (std::is_same_v<T, E::DragDropped>)
                return "drag-dropped " + nlohmann::json(e.paths).dump();
            else return "drag-left";
        },
        event.kind);
}

// Writes "result <op> ok" for void, "ok true"/"ok false" for bool, and "ok" plus href() for any
// other type, which here is only the address returned by url(); a failure gives "err" and the
// error text.
template <class T>
void report(const std::string& op, const ws::Result<T>& result) {
    if (!result) {
        say("result " + op + " err " + result.error().text);
        return;
    }
    if constexpr (std::is_same_v<T, void>)
        say("result " + op + " ok");
    else if constexpr (std::is_same_v<T, bool>)
        say("result " + op + " ok " + (*result ? "true" : "false"));
    else
        say("result " + op + " ok " + result->href());
}

// Windows as they were built, kept by label: their handles outlive the windows themselves.
std::map<std::string, ws::Window> built_windows;

// op is the word echoed in the result line and name picks the operation; they differ only for
// "kept" lines, where op is "kept <name>". "close-second" closes whichever window run_line passed
// in.
void run_window_op(const ws::Window& window, const std::string& op, const std::string& name,
                   const std::string& rest) {
    if (name == "maximize") report(op, window.maximize());
    else if (name == "unmaximize") report(op, window.unmaximize());
    else if (name == "minimize") report(op, window.minimize());
    else if (name == "unminimize") report(op, window.unminimize());
    else if (name == "show") report(op, window.show());
    else if (name == "focus") report(op, window.set_focus());
    else if (name == "is_maximized") report(op, window.is_maximized());
    else if (name == "is_fullscreen") report(op, window.is_fullscreen());
    else if (name == "start_dragging") report(op, window.start_dragging());
    else if (name == "close" || name == "close-second") report(op, window.close());
    else if (name == "url") report(op, window.url());
    else if (name == "bg") {
        // Fields sscanf cannot read keep these defaults, so "bg 30,144,255" leaves alpha at 255.
        // The casts keep the low byte, so 300 becomes 44.
        unsigned r = 0, g = 0, b = 0, a = 255;
        std::sscanf(rest.c_str(), "%u,%u,%u,%u", &r, &g, &b, &a);
        report(op, window.set_background_color({static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(a)}));
    } else if (name == "listen") {
        // Adds a further listener whose lines say "late listener"; it captures the label by value,
        // not the window handle.
        window.on_window_event([label = window.label()](const ws::WindowEvent& event) {
            say("event " + label + " late listener " + describe(event));
        });
        say("result " + op + " ok");
    } else say("result " + op + " err unknown");
}

// Splits at the first space: "emit ready {"a":1}" gives "emit" and "ready {"a":1}". With no space
// the rest is empty.
std::pair<std::string, std::string> split_word(const std::string& text) {
    const auto space = text.find(' ');
    return {text.substr(0, space), space == std::string::npos ? "" : text.substr(space + 1)};
}

void run_line(ws::AppHandle& app, const Options& o, const std::string& line) {
    const auto [op, rest] = split_word(line);
    // Exit is requested with code 0; the run callback then reports the requested and final exit
    // events.
    if (op == "quit") {
        app.exit(0);
        return;
    }
    if (op == "emit") {
        const auto gap = rest.find(' ');
        // The event name runs up to the next space and the rest is the payload; with no payload
        // the text "null" is sent.
        report(op, app.emit(rest.substr(0, gap), gap == std::string::npos ? "null" : rest.substr(gap + 1)));
        return;
    }
    // "kept <label> <op> …": the operation on the handle kept from the build, not looked up again.
    if (op == "kept") {
        const auto [label, command] = split_word(rest);
        const auto [name, arguments] = split_word(command);
        // built_windows holds the handle from the latest build under each label, so the test can
        // act on a window after it has closed and see how that handle answers.
        auto kept = built_windows.find(label);
        if (kept == built_windows.end())
            say("result kept " + name + " err never built");
        else
            run_window_op(kept->second, "kept " + name, name, arguments);
        return;
    }
    // Only "close-second" acts on the second window's label; every other operation goes to the
    // main label.
    const std::string label = op == "close-second" ? o.second_window : o.label;
    auto window = app.get_webview_window(label);
    if (!window) {
        say("result " + op + " err no window");
        return;
    }
    run_window_op(*window, op, op, rest);
}

// State shared by callbacks that take no user data: the stdin watch, the set-up hook, and window
// event handlers. app stays null until the set-up hook runs.
struct Probe {
    Options options;
    int closes_prevented = 0;
    std::string input;
    ws::AppHandle* app = nullptr;
};

Probe probe;

// Reads up to 1024 bytes, appends them to the pending input, and runs each complete line; a
// trailing partial line waits for the next read. End of input or a read error removes the watch,
// so no later command is read. Empty lines are skipped.
gboolean on_stdin(gint fd, GIOCondition, gpointer) {
    char buffer[1024];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0)
        return G_SOURCE_REMOVE;
    probe.input.append(buffer, static_cast<std::size_t>(got));
    std::size_t end;
    while ((end = probe.input.find('\n')) != std::string::npos) {
        const std::string line = probe.input.substr(0, end);
        probe.input.erase(0, end + 1);
        if (!line.empty() && probe.app)
            run_line(*probe.app, probe.options, line);
    }
    return G_SOURCE_CONTINUE;
}

// Builds one window from the shared options, with only the label varying, so a second window opens
// on the same page at the same size. Each navigation is reported with the verdict; an empty deny
// text allows every target.
ws::Result<ws::Window> open_window(ws::AppHandle& app, const std::string& label) {
    const Options& o = probe.options;
    auto address = url::parse(o.url);
    if (!address)
        return ws::fail("bad url: " + address.error());
    ws::WebviewWindowBuilder builder(app, label, *address);
    builder.title(o.title).inner_size(o.width, o.height).visible(o.visible).decorations(o.decorations);
    if (o.min)
        builder.min_inner_width(o.min->first).min_inner_height(o.min->second);
    builder.on_navigation([deny = o.deny_nav, label](const url::Url& target) {
        const bool allowed = deny.empty() || target.href().find(deny) == std::string::npos;
        say("nav " + label + " " + target.href() + (allowed ? " allow" : " deny"));
        return allowed;
    });
    auto window = builder.build();
    if (!window)
        return window;
    // The handle is recorded before the listener is attached, so it is there even if a later step
    // fails.
    built_windows.insert_or_assign(label, *window);
    window->on_window_event([label](const ws::WindowEvent& event) {
        // The prevented count is shared by all windows: with --prevent-close 2 and two windows,
        // the first two close requests in total are prevented, whichever window they come from.
        // Each prevented one is reported as "close-requested prevented" in place of the plain
        // description.
        if (auto* close = std::get_if<ws::WindowEvent::CloseRequested>(&event.kind)) {
            if (probe.closes_prevented < probe.options.prevent_close) {
                ++probe.closes_prevented;
                close->prevent_close();
                say("event " + label + " close-requested prevented");
                return;
            }
        }
        say("event " + label + " " + describe(event));
    });
    return window;
}

} // namespace

// Order matters: options are parsed before anything reads them, the plug-in, handler and hook are
// registered on the builder, the context is filled, and only then is the app built and run.
int main(int argc, char** argv) {
    probe.options = parse_options(argc, argv);
    const Options& o = probe.options;

    ws::Builder builder;
    if (o.single_instance) {
        // Reports the later start's arguments and working folder as JSON, then shows, unminimizes
        // and focuses the main window if it exists, ignoring each call's result.
        builder.plugin(ws::single_instance_plugin([](ws::AppHandle& app, std::vector<std::string> args, std::string cwd) {
            say("second-instance " + nlohmann::json{{"args", args}, {"cwd", cwd}}.dump());
            if (auto window = app.get_webview_window(probe.options.label)) {
                (void)window->show();
                (void)window->unminimize();
                (void)window->set_focus();
            }
        }));
    }
    // Returning false leaves every other command unhandled here, including probe_missing, which is
    // granted but has no handler. For probe_echo the "value" argument is dumped, or "null" when
    // absent or empty, and the same text is both reported and resolved.
    builder.invoke_handler([](ws::Invoke& call) {
        if (call.command() != "probe_echo")
            return false;
        auto value = call.optional_json("value");
        const std::string text = value && *value ? (*value)->dump() : "null";
        say("dispatch probe_echo " + text);
        call.resolve_json(text);
        return true;
    });
    builder.setup([](ws::AppHandle& app) -> ws::Result<> {
        // The static copy keeps the handle alive after the hook returns, so the pointer in probe
        // stays valid for on_stdin.
        static ws::AppHandle handle = app;
        probe.app = &handle;
        say("setup");
        // Holds the loop, as a set-up hook that waits for its back end does.
        if (probe.options.setup_sleep_ms > 0)
            g_usleep(static_cast<gulong>(probe.options.setup_sleep_ms) * 1000);
        // A failed build is reported but does not end the hook, so the loop still runs and stdin
        // is still watched.
        if (auto window = open_window(app, probe.options.label); !window)
            say("build-error " + window.error().text);
        else
            say("built");
        if (!probe.options.second_window.empty()) {
            auto second = open_window(app, probe.options.second_window);
            say(second ? "built-second" : "build-error " + second.error().text);
        }
        // Standard input is watched only after the windows are built, so commands sent earlier
        // wait in the pipe until then.
        g_unix_fd_add(0, G_IO_IN, on_stdin, nullptr);
        return {};
    });

    ws::AppContext context;
    context.settings.identifier = o.identifier;
    context.settings.product_name = "Probe";
    context.settings.version = "1.2.3";
    // Own pages come from Pages; the access table is built from the options before the app exists.
    context.assets = std::make_unique<Pages>();
    context.access_table = make_table(o);
    context.page_api_scripts = {ws::page_api_bundle()};
    // The icon is 16 by 16 with 1024 bytes, every one set to 200.
    if (o.icon)
        context.default_window_icon = ws::Icon{std::vector<std::uint8_t>(16 * 16 * 4, 200), 16, 16};
    auto app = std::move(builder).build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "build failed: %s\n", app.error().text.c_str());
        // Exit code 100 marks a failed app build, apart from any code the loop returns.
        return 100;
    }
    say("built-app");
    // The run callback reports only the exit request and the final exit; other run events pass
    // silently.
    std::move(*app).run([](ws::AppHandle&, ws::RunEvent& event) {
        if (std::holds_alternative<ws::RunEvent::ExitRequested>(event.kind))
            say("run exit-requested");
        else if (std::holds_alternative<ws::RunEvent::Exit>(event.kind))
            say("run exit");
    });
}
