// The port box follows "Use SSL/TLS" only while it holds a usual port.
#include <gtest/gtest.h>

#include "core/ServerAddress.h"

// Runs a table of port text and box state through PortAfterTlsChoice: with the box on, 6667 or an
// empty port becomes 6697, with it off 6697 becomes 6667, and another port such as 7000 stays.
TEST(PortAfterTlsChoice, OnlyTheUsualPortsFollowTheBox)
{
    struct Case {
        const char *port;
        bool tls;
        const char *after;
    };
    for (const Case &c : {Case{"6667", true, "6697"}, Case{"", true, "6697"}, Case{" 6667 ", true, "6697"},
                          Case{"6697", false, "6667"}, Case{"7000", true, "7000"}, Case{"6697", true, "6697"},
                          Case{"6667", false, "6667"}, Case{"", false, ""}}) {
        SCOPED_TRACE(std::string(c.port) + (c.tls ? " on" : " off"));
        EXPECT_EQ(PortAfterTlsChoice(QString::fromLatin1(c.port), c.tls), QString::fromLatin1(c.after));
    }
}
