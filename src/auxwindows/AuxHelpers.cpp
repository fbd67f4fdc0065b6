/*
 * Tests nicks and channel names, looks up open channel windows, and makes or fills small controls
 * for the auxiliary windows. Both name tests share one check for forbidden characters and add
 * their own rule for the first character. The functions keep no state of their own; the window
 * lookup and the number setting read the shared Program object at each call.
 */
#include "auxwindows/AuxHelpers.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QCheckBox>
#include <QPushButton>

#include "connection/server/clsServer.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "windows/frmChannel.h"

namespace {
// An empty text passes, so both callers test the length first, which also keeps their front() call
// valid. Characters above 0x7F pass too.
bool hasForbidden(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c == QLatin1Char(' ') || c == QLatin1Char(',') || c.unicode() == 0x7F)
            return true;
    return false;
}
} // namespace

bool IsValidNick(const QString &nick)
{
    if (nick.isEmpty() || hasForbidden(nick))
        return false;
    const QChar first = nick.front();
    return first != QLatin1Char('#') && first != QLatin1Char('&') && first != QLatin1Char(':') &&
           first != QLatin1Char('/') && first != QLatin1Char('$');
}

bool IsValidChannel(const QString &channel)
{
    // A prefix needs at least one character after it: "#" is refused, "#a" is accepted.
    if (channel.size() < 2 || hasForbidden(channel))
        return false;
    const QChar first = channel.front();
    return first == QLatin1Char('#') || first == QLatin1Char('&') || first == QLatin1Char('+') ||
           first == QLatin1Char('!');
}

frmChannel *ChannelWindowOf(const clsServer *server, const QString &channel)
{
    const Program &p = program();
    if (!server || !p.OpenWindows || channel.isEmpty())
        return nullptr;
    // The connection's key is part of the lookup, not the channel name alone. A found window of
    // another class gives null through the cast.
    ChildWindow *w = p.OpenWindows->Find(WindowKey(server->CollectionKey(), WindowKind::Channel, channel));
    return w ? qobject_cast<frmChannel *>(w->Object()) : nullptr;
}

void InsertIntoInputBox(QWidget *box, const QString &text)
{
    if (auto *line = qobject_cast<QLineEdit *>(box))
        line->insert(text);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        plain->insertPlainText(text);
}

double MainIniNumber(const QString &section, const QString &key)
{
    bool ok = false;
    // The whole trimmed text has to be a number: "12.5" gives 12.5, "12px" gives 0.
    const double n = ReadINI(program().MainIniPath, section, key, QStringLiteral("0")).trimmed().toDouble(&ok);
    return ok ? n : 0;
}

QCheckBox *AuxCheckBox(QWidget *parent, const char *name, const QString &text, const QString &tip)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(tip);
    return box;
}

QPushButton *AuxButton(QWidget *parent, const char *name, const QString &text, const QString &tip)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(tip);
    b->setAutoDefault(false);
    return b;
}
