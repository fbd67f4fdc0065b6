// Runs snippets through the script control with a host object whose Echo
// prints a line, for the language conformance tables.
#pragma once

#include "platform/vbscript/ScriptControl.h"

#include <gtest/gtest.h>

namespace vbstest {

using namespace vbs;

struct Case {
    const char *name;
    const char *code;
    const char *out;   // expected output, lines joined with '|'
    int err = 0;       // expected error number (0: none)
    int line = 0;      // expected error line (0: not checked)
};

struct Result {
    QString out;
    int err = 0;
    int line = 0;
};

// Each piece of code is added as its own unit of the same module.
inline Result runUnits(const QStringList &units)
{
    QStringList lines;
    ScriptControl sc;
    auto host = std::make_shared<HostObject>();
    host->addMethod(QStringLiteral("Echo"), 1, 1, [&lines](const std::vector<Variant> &a) {
        lines << (a[0].isNull() ? QStringLiteral("Null") : a[0].toString());
        return Variant();
    });
    sc.AddObject(QStringLiteral("host"), host, true);
    Result r;
    try {
        for (const QString &code : units)
            sc.AddCode(code);
    } catch (const ScriptException &e) {
        r.err = e.number;
        r.line = e.line;
    }
    sc.Reset();
    r.out = lines.join(QLatin1Char('|'));
    return r;
}

inline Result runScript(const QString &code) { return runUnits({code}); }

inline void runTable(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Result r = runScript(QString::fromUtf8(c.code));
        EXPECT_EQ(r.out.toStdString(), std::string(c.out)) << c.code;
        EXPECT_EQ(r.err, c.err) << c.code;
        if (c.line) {
            EXPECT_EQ(r.line, c.line) << c.code;
        }
    }
}

} // namespace vbstest
