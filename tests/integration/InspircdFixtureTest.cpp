/*
 * Points the server fixture at a nonexistent binary and expects a failure that names the path,
 * with no server running.
 */
#include <gtest/gtest.h>

#include "support/InspircdFixture.h"

namespace {

TEST(InspircdFixture, MissingBinaryFailsWithAClearMessage)
{
    const QByteArray saved = qgetenv("VELMORA_INSPIRCD");
    qputenv("VELMORA_INSPIRCD", "/nonexistent/inspircd");
    InspircdFixture server;
    const ::testing::AssertionResult started = server.start(2000);
    // Restored before ASSERT_FALSE, which returns on failure and would leave the bad path set for
    // later tests in this process.
    if (saved.isEmpty())
        qunsetenv("VELMORA_INSPIRCD");
    else
        qputenv("VELMORA_INSPIRCD", saved);
    ASSERT_FALSE(started);
    EXPECT_NE(std::string(started.message()).find("inspircd not found at /nonexistent/inspircd"), std::string::npos)
        << started.message();
    EXPECT_FALSE(server.isRunning());
}

} // namespace
