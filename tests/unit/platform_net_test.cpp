// TCP on the loopback address: a held port refuses a second listener and, once closed, any
// connection; a port whose server closed its connections first is free again at once.
#include "platform/file.h"
#include "platform/net.h"

#include "tests/common/loopback.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <span>

namespace platform {
namespace {

TEST(LoopbackSockets, AHeldPortCannotBeListenedOnAgainAndRefusesWhenClosed) {
    auto listening = listen_loopback(0, 128);
    ASSERT_TRUE(listening);
    FileDescriptor held = std::move(*listening);
    const std::uint16_t port = tarnwick::test_support::local_port(held);
    auto again = listen_loopback(port, 128);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().code, EADDRINUSE);
    held.reset();
    auto refused = connect_loopback(port);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ECONNREFUSED);
}

// A server that closed its connections first leaves them in TIME_WAIT; the port must still
// count as free, or a quick restart of the program would move the back end to another port.
TEST(LoopbackSockets, APortWhoseServerClosedItsConnectionsIsFreeAgain) {
    auto listening = listen_loopback(0, 128);
    ASSERT_TRUE(listening);
    FileDescriptor listener = std::move(*listening);
    const std::uint16_t port = tarnwick::test_support::local_port(listener);
    auto client = connect_loopback(port);
    ASSERT_TRUE(client);
    auto served = tarnwick::test_support::accept_one(listener);
    ASSERT_TRUE(served.valid());
    served.reset(); // the server side closes first and keeps the TIME_WAIT
    char byte = 0;
    (void)read_some(*client, std::span<char>(&byte, 1));
    client->reset();
    listener.reset();
    EXPECT_TRUE(listen_loopback(port, 128));
}

} // namespace
} // namespace platform
