// The one rule for every per-user folder of the application: XDG variables count only when
// absolute, else the defaults under an absolute $HOME, else none.
#include "windowshell/src/user_folders.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using ws::detail::AppFolders;
using ws::detail::app_folders;
using ws::detail::FolderEnvironment;
using ws::detail::relative_folder_changes;
using ws::detail::runtime_folder_warning;
using ws::detail::VariableChange;

TEST(AppFolders, OneRuleForEveryFolder) {
    const std::string id = "com.tarnwick.desktop";
    struct Case {
        const char* what;
        FolderEnvironment environment;
        AppFolders expected;
    };
    // Each expected value lists the data, logs, state webview, cache webview, runtime and instance
    // folders; relative values fall back to the defaults under HOME, and the runtime folder has no
    // default, so it stays empty.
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
    // A relative HOME such as "home" gives no defaults, so in the fourth case only the absolute
    // state value /s yields folders, and an empty environment yields none.
    for (const auto& c : cases)
        EXPECT_EQ(app_folders(id, c.environment), c.expected) << c.what;
}

TEST(AppFolders, AnIdentifierThatIsNoPlainNameGetsNoFolderOfItsOwn) {
    const FolderEnvironment environment{"/h", "/d", "/s", "/c", "/run/user/7"};
    // An empty name, a dot name or one with '/' gets no data, state or cache folder; the runtime
    // folder is not per-application and is still given.
    for (const char* identifier : {"", ".", "..", "../escape", "a/b"}) {
        AppFolders expected;
        expected.runtime = "/run/user/7";
        EXPECT_EQ(app_folders(identifier, environment), expected) << identifier;
    }
}

// The same rule for the libraries inside the program: what is not absolute is taken out of
// the environment before they read it.
TEST(RelativeFolderChanges, RelativeValuesAreRemovedAndListsKeepTheirAbsoluteEntries) {
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        std::vector<VariableChange> changes;
    };
    // A change with an empty value removes the variable; a list keeps its absolute entries, so
    // /a:rel:/b::./c:/c/ becomes /a:/b:/c/, dropping rel, the empty entry and ./c while the
    // trailing slash stays.
    const Case cases[] = {
        {"absolute values stay",
         {"XDG_DATA_HOME=/d", "XDG_CONFIG_HOME=/c", "XDG_STATE_HOME=/s", "XDG_CACHE_HOME=/k", "XDG_RUNTIME_DIR=/r",
          "XDG_DATA_DIRS=/usr/share:/opt/share", "XDG_CONFIG_DIRS=/etc/xdg"},
         {}},
        {"every relative single folder is removed",
         {"XDG_DATA_HOME=rel", "XDG_CONFIG_HOME=./c", "XDG_STATE_HOME=../s", "XDG_CACHE_HOME=~/k",
          "XDG_RUNTIME_DIR=run"},
         {{"XDG_DATA_HOME", {}}, {"XDG_CONFIG_HOME", {}}, {"XDG_STATE_HOME", {}}, {"XDG_CACHE_HOME", {}},
          {"XDG_RUNTIME_DIR", {}}}},
        {"an empty single folder counts as relative", {"XDG_CACHE_HOME="}, {{"XDG_CACHE_HOME", {}}}},
        {"a list keeps its absolute entries in their order",
         {"XDG_DATA_DIRS=/a:rel:/b::./c:/c/"}, {{"XDG_DATA_DIRS", "/a:/b:/c/"}}},
        {"a list with nothing absolute is removed", {"XDG_CONFIG_DIRS=rel:"}, {{"XDG_CONFIG_DIRS", {}}}},
        {"an empty list is removed", {"XDG_DATA_DIRS="}, {{"XDG_DATA_DIRS", {}}}},
        {"other variables are not folders of this rule",
         {"XDG_SESSION_TYPE=x11", "XDG_CURRENT_DESKTOP=GNOME", "XDG_DESKTOP_DIR=Desktop", "HOME=home",
          "xdg_cache_home=rel", "XDG_CACHE_HOME_X=rel", "TMPDIR=tmp"},
         {}},
        {"the first entry of a name is the one that counts",
         {"XDG_CACHE_HOME=/k", "XDG_CACHE_HOME=rel", "XDG_STATE_HOME=rel", "XDG_STATE_HOME=/s"},
         {{"XDG_STATE_HOME", {}}}},
        {"an entry without = is no variable", {"XDG_CACHE_HOME"}, {}},
    };
    // Case matters and near names such as XDG_CACHE_HOME_X are left alone; for a repeated name the
    // first entry decides, so XDG_STATE_HOME=rel then /s is removed while XDG_CACHE_HOME=/k then
    // rel is kept.
    for (const auto& c : cases)
        EXPECT_EQ(relative_folder_changes(c.entries), c.changes) << c.what;
}

TEST(RuntimeFolderWarning, OneLineNamingTheFolderAndWhyItCannotBeOpened) {
    // EPERM gives the plain sentence with no cause; other errors, as ENOENT shows, add the error's
    // description in parentheses before the newline.
    EXPECT_EQ(runtime_folder_warning("/run/user/7", platform::Error{EPERM, "fstat"}),
              "$XDG_RUNTIME_DIR is not used: \"/run/user/7\" is not a folder of this user with mode 0700\n");
    const std::string missing = runtime_folder_warning("/gone", platform::Error{ENOENT, "open"});
    EXPECT_TRUE(missing.ends_with("with mode 0700 (" + platform::Error{ENOENT, "open"}.describe() + ")\n")) << missing;
    // Line breaks, a carriage return and DEL in the path each show as '?', so the warning stays
    // one line ending in its only newline.
    const std::string odd = runtime_folder_warning("/a\nb\rc\x7f", platform::Error{EPERM, "fstat"});
    EXPECT_TRUE(odd.starts_with("$XDG_RUNTIME_DIR is not used: \"/a?b?c?\"")) << odd;
    EXPECT_EQ(odd.find('\n'), odd.size() - 1) << odd;
}

} // namespace
