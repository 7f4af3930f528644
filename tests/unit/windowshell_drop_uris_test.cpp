// Dropped text/uri-list data as local paths.
#include "windowshell/src/drop_uris.h"

#include <gtest/gtest.h>

namespace {

using ws::detail::local_paths_from_uri_list;

TEST(DropUris, LocalFilesInOrderOthersSkipped) {
    const std::string list =
        "# a comment\r\n"
        "file:///home/u/a%20file%20%C3%A9.txt\r\n"
        "https://example.com/x\r\n"
        "file:///home/u/folder\r\n"
        "\r\n"
        "mailto:someone@example.com\r\n";
    EXPECT_EQ(local_paths_from_uri_list(list),
              (std::vector<std::string>{"/home/u/a file é.txt", "/home/u/folder"}));
}

TEST(DropUris, EmptyAndMalformed) {
    EXPECT_TRUE(local_paths_from_uri_list("").empty());
    EXPECT_TRUE(local_paths_from_uri_list("\r\n\r\n").empty());
    EXPECT_TRUE(local_paths_from_uri_list("file:relative\r\n").empty());
    // A list without the final line break still counts its last entry.
    EXPECT_EQ(local_paths_from_uri_list("file:///tmp/x"), (std::vector<std::string>{"/tmp/x"}));
}

} // namespace
