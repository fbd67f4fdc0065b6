#pragma once
// Ports kept for a listener that a test starts or hands to the program. A
// port that a probe listened on and gave up can be taken before the
// listener binds it: as the source port of any process's outgoing
// connection, or by another test's listener. A socket bound to it with
// SO_REUSEADDR that never listens keeps it: the kernel gives it to no
// connection and to no bind to port 0, while a listener that sets
// SO_REUSEADDR too (the program's DCC and ident listeners, ngircd, inspircd,
// znc, dante, tinyproxy, openssl s_server) can still listen on it. A connect
// to a held port nobody listens on is refused.
//
// Consecutive ports come from the kernel's ephemeral range: below it lie the
// ports that DCC ranges name (the default 1024-5000 among them), which
// programs bind by number, with SO_REUSEADDR, at random.

#include <QtGlobal>
#include <utility>
#include <vector>

class HeldPorts {
public:
    // `count` consecutive ports; fails the test (and holds none) when none
    // could be found.
    explicit HeldPorts(int count = 1);
    ~HeldPorts();
    HeldPorts(const HeldPorts &) = delete;
    HeldPorts &operator=(const HeldPorts &) = delete;

    bool ok() const { return !m_fds.empty(); }
    // The i-th port of the run; 0 when none is held.
    quint16 port(int i = 0) const { return ok() ? quint16(m_first + i) : 0; }
    quint16 last() const { return port(int(m_fds.size()) - 1); }
    // Lets go of the i-th port, for the test to take it in another way.
    void release(int i);

private:
    std::vector<int> m_fds;
    quint16 m_first = 0;
};

// The kernel's range of source ports for outgoing connections
// (/proc/sys/net/ipv4/ip_local_port_range).
std::pair<quint16, quint16> EphemeralPorts();
