// vbsrun FILE...: runs script files as one module through the script control.
// The object "host" (members global) offers Echo, which prints its text and a
// line end. An unhandled error prints "error N line L: description" on
// standard error and exits with 1.
#include "platform/vbscript/ScriptControl.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: vbsrun FILE...\n");
        return 2;
    }
    vbs::ScriptControl control;
    auto host = std::make_shared<vbs::HostObject>(QStringLiteral("Host"));
    host->addMethod(QStringLiteral("Echo"), 1, 1, [](const std::vector<vbs::Variant> &args) {
        QString text = args[0].isNull() ? QStringLiteral("Null") : args[0].toString();
        std::fputs(text.toUtf8().constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return vbs::Variant();
    });
    control.AddObject(QStringLiteral("host"), host, true);
    control.setMsgBoxHandler([](const QString &prompt, int, const QString &) {
        std::printf("%s\n", prompt.toUtf8().constData());
        return 1;
    });
    if (qEnvironmentVariableIsSet("VBSRUN_TIMEOUT_MS"))
        control.setTimeout(qEnvironmentVariableIntValue("VBSRUN_TIMEOUT_MS"));
    if (qEnvironmentVariableIsSet("VBSRUN_MAX_DEPTH"))
        control.setMaxCallDepth(qEnvironmentVariableIntValue("VBSRUN_MAX_DEPTH"));
    vbs::ScriptModule module = control.GlobalModule();
    for (int i = 1; i < argc; ++i) {
        QFile f(QString::fromLocal8Bit(argv[i]));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        QString code = QString::fromUtf8(f.readAll());
        try {
            module.AddCode(code);
        } catch (const vbs::ScriptException &e) {
            QString text = e.name.isEmpty() ? e.description : QStringLiteral("%1: '%2'").arg(e.description, e.name);
            std::fprintf(stderr, "error %d line %d: %s\n", e.number, e.line, text.toUtf8().constData());
            return 1;
        }
    }
    return 0;
}
