// The built-in application context as the window shell receives it.
#include "context/app_context.h"

#include <gtest/gtest.h>
#include <variant>

namespace {

class AppContextValues : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        context = new ws::AppContext(tarnwick::build_app_context(tarnwick::make_asset_table()));
    }
    static void TearDownTestSuite() {
        delete context;
        context = nullptr;
    }
    static ws::AppContext* context;
};
ws::AppContext* AppContextValues::context = nullptr;

TEST_F(AppContextValues, Settings) {
    const ws::AppSettings& s = context->settings;
    EXPECT_EQ(s.identifier, "com.tarnwick.desktop");
    EXPECT_EQ(s.product_name, "Tarnwick");
    EXPECT_EQ(s.version, "0.83.1");
    ASSERT_TRUE(std::holds_alternative<ws::FrontendFolder>(s.frontend_dir));
    EXPECT_EQ(std::get<ws::FrontendFolder>(s.frontend_dir).path, "./frontend-placeholder");
    EXPECT_FALSE(s.dev_url);
    EXPECT_TRUE(s.windows.empty());
    EXPECT_FALSE(s.csp);
    EXPECT_FALSE(s.freeze_prototype);
    EXPECT_TRUE(s.global_page_api);
    EXPECT_TRUE(s.plugin_settings.empty());
    EXPECT_EQ(s.bundle_icons,
              (std::vector<std::string>{"icons/icon.png", "icons/icon.icns", "icons/icon.ico"}));
    ASSERT_TRUE(s.external_bins);
    EXPECT_EQ(*s.external_bins, std::vector<std::string>{"./binaries/node"});
    EXPECT_FALSE(s.webview_install_mode.runtime_folder);
    EXPECT_TRUE(s.webview_install_mode.silent);
}

TEST_F(AppContextValues, PackageDetails) {
    const ws::PackageDetails& p = context->package;
    EXPECT_EQ(p.name, "Tarnwick");
    EXPECT_EQ(p.version, (ws::SemVer{0, 83, 1, "", ""}));
    EXPECT_EQ(p.authors, "Tarnwick");
    EXPECT_EQ(p.description, "Tarnwick 桌面壳（windowshell）");
    EXPECT_EQ(p.short_name, "tarnwick");
}

TEST_F(AppContextValues, CarriesPagesIconAndAccessTable) {
    ASSERT_TRUE(context->assets);
    EXPECT_TRUE(context->assets->get_page("/index.html"));
    ASSERT_TRUE(context->default_window_icon);
    EXPECT_EQ(context->default_window_icon->width, 32u);
    EXPECT_EQ(context->default_window_icon->rgba.size(), 32u * 32u * 4u);
    EXPECT_EQ(context->access_table.allowed_commands.size(), 26u);
    EXPECT_FALSE(context->access_table.check_own_commands);
}

} // namespace
