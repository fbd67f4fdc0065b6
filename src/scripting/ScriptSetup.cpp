#include "scripting/ScriptSetup.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/SettingsRecords.h"
#include "platform/GuardedFile.h"
#include "scripting/ScriptHost.h"
#include "scripting/clsScript.h"
#include "scripting/clsScriptEnvironment.h"

namespace {
const QString kSection = QStringLiteral("Scripts");

// The file part and the module name of a [Scripts] entry.
struct ScriptEntry {
    QString file;
    QString module;
};

ScriptEntry SplitEntry(const QString &value)
{
    const qsizetype colon = value.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return {value, QString()};
    return {value.left(colon), value.mid(colon + 1)};
}

QString ScriptFilePath(const QString &file)
{
    QString name = file;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return program().ProgramFolder + QStringLiteral("scripts/") + name;
}

// A file that exists but cannot be read just now keeps its entry: only a
// file that is gone leaves the list.
bool StillThere(const QString &path)
{
    return QFileInfo::exists(path);
}
} // namespace

QString ReadScriptFile(const QString &path, bool *ok)
{
    const GuardedFile::Result f = GuardedFile::readReported(path, GuardedFile::ScriptCap);
    if (!f.ok()) {
        if (ok)
            *ok = false;
        return QString();
    }
    const QByteArray &bytes = f.bytes;
    if (ok)
        *ok = true;
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    // Scripts written on Windows are in its 8-bit code page.
    text.clear();
    text.reserve(bytes.size());
    for (char c : bytes)
        text += vbs::chrAnsi(quint8(c));
    return text;
}

std::shared_ptr<ScriptEngineHost> InstallScriptHost(std::shared_ptr<ScriptEnvironment> environment)
{
    auto host = std::make_shared<ScriptEngineHost>();
    host->setEnvironment(environment ? std::move(environment) : std::make_shared<ScriptEnvironment>());
    program().Scripts = host;
    return host;
}

ScriptEngineHost *InstalledScriptHost() { return dynamic_cast<ScriptEngineHost *>(program().Scripts.get()); }

void ScriptEngineHost::ReplaceScriptObject()
{
    if (m_scriptObject)
        m_scriptObject->Release();
    if (!m_environment)
        m_environment = std::make_shared<ScriptEnvironment>();
    m_scriptObject = std::make_shared<clsScript>(m_environment, this);
}

void ScriptEngineHost::LoadScriptingInfo()
{
    const QString ini = program().MainIniPath;
    ReplaceScriptObject();
    m_control->Reset();
    Rebuild();
    try {
        m_control->AddObject(QStringLiteral("irc"), m_scriptObject, true);
    } catch (...) {
        // The build goes on: scripts then fail where they use the object.
    }

    const QString first = ReadINI(ini, kSection, QStringLiteral("n0"));
    ScriptConsoleLine(first.isEmpty() ? QStringLiteral("-- No Script Engine Files to load")
                                      : QStringLiteral("-- Re-Loading Script Engine Files"),
                      InfoColorSlot);

    int entries = 0;
    int loaded = 1;
    for (;; ++entries) {
        const QString value = ReadINI(ini, kSection, QStringLiteral("n%1").arg(entries));
        if (value.isEmpty())
            break;
        const ScriptEntry entry = SplitEntry(value);
        bool ok = false;
        const QString code = ReadScriptFile(ScriptFilePath(entry.file), &ok);
        if (!ok)
            continue;
        ScriptConsoleLine(QStringLiteral("-- Loading ") + entry.file + QStringLiteral(" into Script Engine"),
                          InfoColorSlot);
        ++loaded;
        try {
            vbs::ScriptModule target;
            if (!entry.module.isEmpty()) {
                try {
                    m_control->AddModule(entry.module);
                } catch (...) {
                    // Several files may share one module.
                }
                target = m_control->Module(entry.module);
            } else {
                target = m_control->AddModule(QString::number(loaded));
            }
            // A compile error reaches the console through the engine's error
            // event; the next file loads all the same.
            target.AddCode(code);
        } catch (...) {
        }
    }

    if (entries + 1 != loaded) {
        // Some listed file is gone: the list keeps only the files there are.
        QStringList kept;
        for (int i = 0;; ++i) {
            const QString value = ReadINI(ini, kSection, QStringLiteral("n%1").arg(i));
            if (value.isEmpty())
                break;
            if (StillThere(ScriptFilePath(SplitEntry(value).file)))
                kept.push_back(value);
        }
        WriteINIList(ini, kSection, kept, 0);
    }
    Rebuild();
    DrawBar();
}

void ScriptEngineHost::Shutdown()
{
    if (m_scriptObject)
        m_scriptObject->Release();
    m_scriptObject.reset();
    m_control->Reset();
    Rebuild();
}
