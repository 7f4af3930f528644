// The environment every child of the program gets: the launch's less the program's start-up
// tokens, plus the child's own variables, which replace inherited ones in any letter case.
#include "common/child_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarnwick {
namespace {

using Entries = std::vector<std::string>;

TEST(ChildEnvironment, LaunchLessStartUpTokensPlusAdditions) {
    const EnvironmentAdditions backend{{"TW_PORT", "3199"}, {"TW_DATA_DIR", "/d"}};
    struct Case {
        const char* what;
        Entries launch;
        EnvironmentAdditions additions;
        Entries expected;
    };
    const Case cases[] = {
        {"nothing launched", {}, backend, {"TW_PORT=3199", "TW_DATA_DIR=/d"}},
        {"nothing launched, nothing added", {}, {}, {}},
        {"others kept in their order",
         {"PATH=/bin", "TW_NODE_BIN=/n", "TW_START_PATH=/x", "TW_PYTHON=/missing"},
         backend,
         {"PATH=/bin", "TW_NODE_BIN=/n", "TW_START_PATH=/x", "TW_PYTHON=/missing", "TW_PORT=3199", "TW_DATA_DIR=/d"}},
        {"an added name replaces the inherited one", {"TW_PORT=1", "A=b"}, backend,
         {"A=b", "TW_PORT=3199", "TW_DATA_DIR=/d"}},
        {"in any letter case", {"tw_port=1", "Tw_Data_Dir=x"}, backend, {"TW_PORT=3199", "TW_DATA_DIR=/d"}},
        {"a longer name or a value is no match", {"TW_PORTS=1", "X=TW_PORT"}, backend,
         {"TW_PORTS=1", "X=TW_PORT", "TW_PORT=3199", "TW_DATA_DIR=/d"}},
        {"an entry without = is replaced by its name", {"TW_PORT", "odd"}, backend,
         {"odd", "TW_PORT=3199", "TW_DATA_DIR=/d"}},
        {"an empty value is replaced", {"TW_PORT="}, backend, {"TW_PORT=3199", "TW_DATA_DIR=/d"}},
        {"the start-up tokens are left out, for the back end and the opener alike",
         {"PATH=/bin", "DESKTOP_STARTUP_ID=ours_TIME1", "XDG_ACTIVATION_TOKEN=ours", "HOME=/h"},
         backend,
         {"PATH=/bin", "HOME=/h", "TW_PORT=3199", "TW_DATA_DIR=/d"}},
        {"the tokens with nothing added", {"DESKTOP_STARTUP_ID=ours_TIME1", "XDG_ACTIVATION_TOKEN=", "HOME=/h"}, {},
         {"HOME=/h"}},
        {"only the tokens' exact names",
         {"DESKTOP_STARTUP_ID_EXTRA=kept", "MY_DESKTOP_STARTUP_ID=kept", "desktop_startup_id=kept",
          "Xdg_Activation_Token=kept", "A=DESKTOP_STARTUP_ID=x", "XDG_ACTIVATION_TOKEN"},
         {},
         {"DESKTOP_STARTUP_ID_EXTRA=kept", "MY_DESKTOP_STARTUP_ID=kept", "desktop_startup_id=kept",
          "Xdg_Activation_Token=kept", "A=DESKTOP_STARTUP_ID=x", "XDG_ACTIVATION_TOKEN"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(child_environment(c.launch, c.additions), c.expected) << c.what;
}

} // namespace
} // namespace tarnwick
