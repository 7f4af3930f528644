// The one rule for every per-user folder of the application: XDG variables count only when
// absolute, else the defaults under an absolute $HOME, else none.
#include "windowshell/src/user_folders.h"

#include <gtest/gtest.h>

namespace {

using ws::detail::AppFolders;
using ws::detail::app_folders;
using ws::detail::FolderEnvironment;

TEST(AppFolders, OneRuleForEveryFolder) {
    const std::string id = "com.tarnwick.desktop";
    struct Case {
        const char* what;
        FolderEnvironment environment;
        AppFolders expected;
    };
    const Case cases[] = {
        {"absolute XDG values are used",
         {"/h", "/d", "/s", "/c", "/run/user/7"},
         {"/d/" + id, "/s/" + id + "/logs", "/s/" + id + "/webview", "/c/" + id + "/webview", "/run/user/7",
          "/s/" + id + "/instance"}},
        {"relative XDG values are ignored, not taken from the working folder",
         {"/h", "rel", "rel", "./c", "run"},
         {"/h/.local/share/" + id, "/h/.local/state/" + id + "/logs", "/h/.local/state/" + id + "/webview",
          "/h/.cache/" + id + "/webview", std::nullopt, "/h/.local/state/" + id + "/instance"}},
        {"unset XDG values take the defaults under HOME",
         {"/h", {}, {}, {}, {}},
         {"/h/.local/share/" + id, "/h/.local/state/" + id + "/logs", "/h/.local/state/" + id + "/webview",
          "/h/.cache/" + id + "/webview", std::nullopt, "/h/.local/state/" + id + "/instance"}},
        {"without an absolute HOME only absolute XDG values give folders",
         {"home", {}, "/s", "rel", {}},
         {std::nullopt, "/s/" + id + "/logs", "/s/" + id + "/webview", std::nullopt, std::nullopt,
          "/s/" + id + "/instance"}},
        {"nothing at all", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app_folders(id, c.environment), c.expected) << c.what;
}

TEST(AppFolders, AnIdentifierThatIsNoPlainNameGetsNoFolderOfItsOwn) {
    const FolderEnvironment environment{"/h", "/d", "/s", "/c", "/run/user/7"};
    for (const char* identifier : {"", ".", "..", "../escape", "a/b"}) {
        AppFolders expected;
        expected.runtime = "/run/user/7";
        EXPECT_EQ(app_folders(identifier, environment), expected) << identifier;
    }
}

} // namespace
