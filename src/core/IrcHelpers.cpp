/*
 * Sends program output to the window the user is looking at and takes apart small pieces of IRC
 * text. AddTextCurrent works on the shared Program object, from which it takes the open windows,
 * the active window and the current connection, and it may set the active window itself. The text
 * functions change no shared state; where the expected form is missing they give back the input or
 * an empty string, and FixHexNick also logs.
 */
#include "core/IrcHelpers.h"

#include <QApplication>
#include <QWidget>

#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "platform/IniFile.h"

void AddTextCurrent(const QString &text, int connectionKey, int color, int level)
{
    Program &p = program();
    ChildWindow *console = p.OpenWindows ? p.OpenWindows->Console() : nullptr;
    // With no active window known, the console takes that place, and it keeps it after this call.
    if (p.ActiveWindow.isNull() && console)
        p.ActiveWindow = console->Object();

    // Output of another connection goes to the console whatever window is active. The level passed
    // in is not used on this path, and without a console the line is dropped.
    if (connectionKey != p.CurrentServerKey) {
        if (console) {
            console->AddTextForConnection(text, connectionKey, color);
            console->setEventTrigger(Activity::Message);
        }
        return;
    }
    if (ChildWindow *active = AsChildWindow(p.ActiveWindow.data())) {
        switch (active->Kind()) {
        case WindowKind::Channel:
        case WindowKind::Query:
        case WindowKind::DccChat:
            active->AddText(text, color);
            active->setEventTrigger(level);
            return;
        default:
            break;
        }
    }
    if (console) {
        console->AddTextForConnection(text, p.CurrentServerKey, color);
        console->setEventTrigger(level);
    }
}

QString GetChannelName(const QString &word, const QString &channelTypes)
{
    const QString types = channelTypes.isEmpty() ? QStringLiteral("#&") : channelTypes;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (types.contains(word[i]))
            return word.mid(i);
    }
    return QString();
}

QString StripNickPrefix(const QString &text, bool spaced)
{
    static const QString prefixes = QStringLiteral("*!.~&@%+");
    if (text.isEmpty() || !prefixes.contains(text[0]))
        return text;
    if (!spaced)
        return text.mid(1);
    // One character and one blank are removed at most: "@ nick" gives "nick", while "@nick" stays
    // as it is in this mode because no blank follows the prefix.
    if (text.size() >= 2 && text[1] == QLatin1Char(' '))
        return text.mid(2);
    return text;
}

QString GetIdent(const QString &text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    // A text without '@' and one that starts with it both have no ident. GetHostMask differs:
    // without '@' it returns the whole text.
    return at <= 0 ? QString() : text.left(at);
}

QString GetHostMask(const QString &text)
{
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    return at < 0 ? text : text.mid(at + 1);
}

QString LookupHostText(const QString &host)
{
    // Four characters is the shortest bracketed IPv6 address, "[::]".
    if (host.size() < 4 || !host.startsWith(u'[') || !host.endsWith(u']'))
        return host;
    const QString inside = host.mid(1, host.size() - 2);
    for (const QChar c : inside) {
        const char16_t u = c.unicode();
        if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F') || u == ':' || u == '.'))
            return host;
    }
    return inside.contains(u':') ? inside : host;
}

QString FixHexNick(const QString &text)
{
    QByteArray bytes;
    // A text of odd length ends in a pair of one digit, read by its own value: "5E4" gives the
    // bytes 0x5E and 0x04.
    for (qsizetype i = 0; i < text.size(); i += 2) {
        const QString pair = text.mid(i, 2);
        bool ok = false;
        const uint code = pair.toUInt(&ok, 16);
        // toUInt takes a sign or blanks; a pair must be hex digits only.
        bool digits = true;
        for (QChar c : pair)
            digits = digits && c.isLetterOrNumber() && c.unicode() < 128;
        if (!ok || !digits) {
            LogError(QStringLiteral("modIRCFunctions"), QStringLiteral("FixHexNick"), 13,
                     QStringLiteral("Type mismatch: \"%1\" is not hexadecimal").arg(pair));
            return QString();
        }
        bytes.append(char(code));
    }
    // One byte per character, each in the Windows code page.
    QString out;
    for (char b : bytes)
        out += IniFile::decodeLine(QByteArray(1, b));
    return out;
}

bool IsChannelInfoOpen()
{
    // allWidgets needs a QApplication; with no application object, or a plain QCoreApplication,
    // the cast gives null.
    const auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return false;
    for (QWidget *w : QApplication::allWidgets()) {
        // Visibility is not looked at, so a hidden window of this kind counts too.
        if (ChildWindow *cw = AsChildWindow(w); cw && cw->Kind() == WindowKind::ChannelInfo)
            return true;
    }
    return false;
}
