#pragma once
// Name look-ups for /dns. Answers arrive later through the callback (on the
// event loop), so a slow or dead resolver never freezes the program.

#include <QString>
#include <functional>

class HostResolver {
public:
    using Done = std::function<void(const QString &result)>;
    virtual ~HostResolver() = default;
    // The host's first IPv4 address in dotted form; "" when the look-up fails.
    virtual void LookUpHost(const QString &host, Done done) = 0;
    // The host name of a dotted IPv4 address; "" when it has none or fails.
    virtual void LookUpAddress(const QString &address, Done done) = 0;
};

// The system's resolver (platform/HostLookup), with a deadline on every look-up.
class SystemResolver : public HostResolver {
public:
    static constexpr int DeadlineMs = 15000;
    void LookUpHost(const QString &host, Done done) override;
    void LookUpAddress(const QString &address, Done done) override;
};
