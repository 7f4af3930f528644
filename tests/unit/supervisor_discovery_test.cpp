// Folders and program discovery: the fallbacks, the order of the candidates, the search of
// a bare program name.
#include "supervisor/discovery.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tarnwick {
namespace {

// Builds the PathExists check from a fixed set, so the finders see a fake file system. A path
// counts only if it matches a set entry exactly: "./node" and "node" are different entries.
PathExists existing(std::set<std::string> paths) {
    return [paths = std::move(paths)](const std::string& path) { return paths.contains(path); };
}

// The fallback chain is resource, then data, then log. The app folder is the resource folder plus
// "/app", or the bare "app" without one. A missing data folder takes the app folder, and a missing
// log folder takes the data folder. The log path is always the log folder plus "/server.log". For
// example, resource "/opt/tw" with no data or log folder gives "/opt/tw/app" three times and
// "/opt/tw/app/server.log".
TEST(ResolveFolders, EachMissingFolderFallsBackToThePreviousOne) {
    struct Case {
        std::optional<std::string> resource, data, log;
        BackendFolders expected;
    };
    const Case cases[] = {
        {"/opt/tw", "/h/.local/share/com.tarnwick.desktop", "/h/.local/state/com.tarnwick.desktop/logs",
         {"/opt/tw/app", "/h/.local/share/com.tarnwick.desktop", "/h/.local/state/com.tarnwick.desktop/logs",
          "/h/.local/state/com.tarnwick.desktop/logs/server.log"}},
        // No resource folder: the relative "app".
        {std::nullopt, "/d", "/l", {"app", "/d", "/l", "/l/server.log"}},
        // No data folder: the application folder; the log folder still its own.
        {"/opt/tw", std::nullopt, "/l", {"/opt/tw/app", "/opt/tw/app", "/l", "/l/server.log"}},
        // Only the log folder missing: the data folder itself, without "logs".
        {"/opt/tw", "/d", std::nullopt, {"/opt/tw/app", "/d", "/d", "/d/server.log"}},
        // Neither: all three are the application folder.
        {"/opt/tw", std::nullopt, std::nullopt, {"/opt/tw/app", "/opt/tw/app", "/opt/tw/app", "/opt/tw/app/server.log"}},
        {std::nullopt, std::nullopt, std::nullopt, {"app", "app", "app", "app/server.log"}},
    };
    // Each field is compared on its own, so a failure names the folder that went wrong.
    for (const auto& c : cases) {
        BackendFolders got = resolve_folders(c.resource, c.data, c.log);
        EXPECT_EQ(got.app_dir, c.expected.app_dir);
        EXPECT_EQ(got.data_dir, c.expected.data_dir);
        EXPECT_EQ(got.log_dir, c.expected.log_dir);
        EXPECT_EQ(got.log_path, c.expected.log_path);
    }
}

// The first case shows that the variable is returned as given, spaces included, even when no such
// file exists. Without it, "node" beside the program's folder is used if it exists. Otherwise the
// result is the bare "node", left for a later search.
TEST(FindNode, TakesTheVariableThenNodeBesideTheProgramThenTheBareName) {
    struct Case {
        std::string name;
        std::optional<std::string> variable;
        std::optional<std::string> exe;
        std::set<std::string> existing;
        std::string expected;
    };
    // The root case checks that "/tarnwick" yields "/node" and not "//node".
    const Case cases[] = {
        {"variable used unchanged, not tested", " /no/such node ", "/opt/tw/tarnwick", {"/opt/tw/node"}, " /no/such node "},
        {"beside the program", std::nullopt, "/opt/tw/tarnwick", {"/opt/tw/node"}, "/opt/tw/node"},
        {"nothing beside: the bare name", std::nullopt, "/opt/tw/tarnwick", {}, "node"},
        {"no program path: the bare name", std::nullopt, std::nullopt, {"/opt/tw/node"}, "node"},
        {"program at the root", std::nullopt, "/tarnwick", {"/node"}, "/node"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_node(c.variable, c.exe, existing(c.existing)), c.expected) << c.name;
}

// The candidates are tried in order: the variable, then the resource folder plus
// "/python/bin/python3", then the app folder plus "/.venv/bin/python". Unlike find_node, the
// variable counts only if it exists. If nothing exists, the result is nullopt.
TEST(FindPython, TakesTheFirstCandidateThatExists) {
    const std::string bundled = "/opt/tw/python/bin/python3";
    const std::string venv = "/opt/tw/app/.venv/bin/python";
    struct Case {
        std::string name;
        std::optional<std::string> variable;
        std::optional<std::string> resource;
        std::string app_dir;
        std::set<std::string> existing;
        std::optional<std::string> expected;
    };
    // In the case without a resource folder, the bundled path is in the set but is never built, so
    // the relative venv under "app" is chosen.
    const Case cases[] = {
        {"variable that exists", "/usr/bin/python3", "/opt/tw", "/opt/tw/app", {"/usr/bin/python3", bundled}, "/usr/bin/python3"},
        {"variable that does not exist is passed over", "/nope", "/opt/tw", "/opt/tw/app", {bundled}, bundled},
        {"bundled wins over the venv", std::nullopt, "/opt/tw", "/opt/tw/app", {bundled, venv}, bundled},
        {"venv", std::nullopt, "/opt/tw", "/opt/tw/app", {venv}, venv},
        {"no resource folder: the bundled candidate is skipped", std::nullopt, std::nullopt, "app",
         {bundled, "app/.venv/bin/python"}, "app/.venv/bin/python"},
        {"none", "/nope", "/opt/tw", "/opt/tw/app", {}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_python(c.variable, c.resource, c.app_dir, existing(c.existing)), c.expected) << c.name;
}

// The program's folder is searched before PATH, which is split on ':'. PATH ":/a::" therefore
// tries only "/a/node".
TEST(FindProgram, SearchesTheProgramFolderThenPathSkippingEmptyEntries) {
    struct Case {
        std::string name;
        std::optional<std::string> exe_dir;
        std::optional<std::string> path;
        std::set<std::string> existing;
        std::optional<std::string> expected;
    };
    // The empty-entries case lists "/node", "./node" and "node", so joining an empty entry in any
    // of those ways would produce a match.
    const Case cases[] = {
        {"program folder first", "/opt/tw", "/usr/bin", {"/opt/tw/node", "/usr/bin/node"}, "/opt/tw/node"},
        {"then PATH in order", "/opt/tw", "/a:/b:/c", {"/b/node", "/c/node"}, "/b/node"},
        {"empty entries never mean the current folder", std::nullopt, ":/a::", {"/node", "./node", "node"}, std::nullopt},
        {"found nowhere", "/opt/tw", "/a:/b", {}, std::nullopt},
        {"no PATH", "/opt/tw", std::nullopt, {"/usr/bin/node"}, std::nullopt},
        {"last entry", std::nullopt, "/a:/z", {"/z/node"}, "/z/node"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(find_program("node", c.exe_dir, c.path, existing(c.existing)), c.expected) << c.name;

    // Any slash, even in a relative name, counts as a folder part. Only a bare name like "node"
    // has none.
    EXPECT_TRUE(has_folder_part("/usr/bin/node"));
    EXPECT_TRUE(has_folder_part("./node"));
    EXPECT_TRUE(has_folder_part("bin/node"));
    EXPECT_FALSE(has_folder_part("node"));
}

} // namespace
} // namespace tarnwick
