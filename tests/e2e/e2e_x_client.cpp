// e2e_x_client.cpp - the driver's X connections when games are played side
// by side: connections opened and closed on several threads at once, as
// play_side_by_side does, each connected and each leaving nothing behind.
// libXext's record of the Generic Event extension is shared by the whole
// process and kept without a lock; opened and closed at once, connections
// lost parts of it (a LeakSanitizer report when this program ends) or
// crashed in libXext.
#include "harness.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

constexpr int THREADS = 4;
constexpr int CONNECTIONS_EACH = 40;

TEST(XClientSideBySide, ConnectionsOpenedAndClosedOnSeveralThreadsAtOnce)
{
    if (!have_xvfb())
        GTEST_SKIP() << "Xvfb is not installed";
    XServer server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    std::atomic<int> connected{0};
    play_side_by_side(THREADS * CONNECTIONS_EACH, THREADS, [&](int) {
        XClient x(server.display());
        connected += x.connected();
    });
    EXPECT_EQ(connected, THREADS * CONNECTIONS_EACH);
}

} // namespace
