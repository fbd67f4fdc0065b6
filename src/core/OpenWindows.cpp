#include "core/OpenWindows.h"

#include "core/Program.h"

QString IrcFold(const QString &name, CaseMapping mapping)
{
    QString out = name;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z') {
            c = QChar(u + ('a' - 'A'));
        } else if (mapping != CaseMapping::Ascii) {
            if (u == '[')
                c = QLatin1Char('{');
            else if (u == ']')
                c = QLatin1Char('}');
            else if (u == '\\')
                c = QLatin1Char('|');
            else if (u == '~' && mapping == CaseMapping::Rfc1459)
                c = QLatin1Char('^');
        }
    }
    return out;
}

WindowKey::WindowKey(int connectionKey, WindowKind windowKind, const QString &windowName, CaseMapping mapping)
    : connection(connectionKey), kind(windowKind), name(IrcFold(windowName, mapping))
{
}

QString WindowKey::DisplayText() const
{
    switch (kind) {
    case WindowKind::Console:
        return QStringLiteral("Console");
    case WindowKind::Debug:
        return QStringLiteral("Debug");
    case WindowKind::Query:
        return QLatin1Char('!') + name + QLatin1Char(' ') + QString::number(connection);
    default:
        return name + QLatin1Char(' ') + QString::number(connection);
    }
}

size_t qHash(const WindowKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.connection, int(key.kind), key.name);
}

ChildWindow *AsChildWindow(QObject *object)
{
    return dynamic_cast<ChildWindow *>(object);
}

void WindowRegistry::Add(const WindowKey &key, ChildWindow *window)
{
    if (!window || !window->Object()) {
        m_windows.remove(key);
        return;
    }
    m_windows.insert(key, QPointer<QObject>(window->Object()));
}

void WindowRegistry::Remove(const WindowKey &key)
{
    m_windows.remove(key);
}

bool WindowRegistry::Contains(const WindowKey &key) const
{
    return Find(key) != nullptr;
}

ChildWindow *WindowRegistry::Find(const WindowKey &key) const
{
    const auto it = m_windows.constFind(key);
    if (it == m_windows.cend() || it->isNull())
        return nullptr;
    return AsChildWindow(it->data());
}

QList<WindowKey> WindowRegistry::Keys() const
{
    QList<WindowKey> out;
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) {
        if (!it->isNull())
            out.append(it.key());
    }
    return out;
}

bool WindowExists(const WindowKey &key)
{
    const auto &windows = program().OpenWindows;
    return windows && windows->Contains(key);
}
