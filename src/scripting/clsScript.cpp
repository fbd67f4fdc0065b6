/*
 * Gives scripts the members of the irc object and passes their calls on to dialogs, window
 * messages, commands, settings files and connection facts. The constructor registers the members
 * as lambdas over a vector of Variants; a call tests for skipped positions, converts the rest,
 * then asks a helper or the ScriptEnvironment. Dialog work has an order: CreateDialog returns a
 * window handle that the Add members and ShowDialog take, while the item members find a control by
 * its identifier. The dialogs live in one collection, shared by these members and dropped by
 * Release. Logged and Silent decide what a failure leaves behind; members without either let it
 * pass to their caller.
 */
#include "scripting/clsScript.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include "connection/server/colServerList.h"
#include "core/ChatText.h"
#include "core/ErrorLog.h"
#include "core/FileDialogs.h"
#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/TextHelpers.h"
#include "scripting/ScriptHost.h"
#include "scripting/clsScriptEnvironment.h"
#include "scripting/clsWindow.h"
#include "scripting/clsWindowMessages.h"

using vbs::Variant;
using Args = std::vector<Variant>;
namespace SW = ScriptWindows;

namespace {

// A position the script skipped, left out or left empty.
bool Missing(const Variant &v) { return v.isMissing() || v.isEmpty(); }

QString Text(const Variant &v) { return v.toString(); }

// The empty results.
Variant NoText() { return Variant(QString()); }
Variant NoNumber() { return Variant::lng(0); }

// Without a connection list this is false, so callers can ask before any connection has been made.
bool ConnectionOpen(qint16 key)
{
    const auto &connections = program().Connections;
    return connections && connections->ItemExists(key);
}

// The connection key of a connection argument; nullopt when it is above the
// number of open connections. A key up to that number goes on as it is,
// whether or not a connection is open under it: the member's service then
// says what a closed one gives ("$me" stays "$me"). Keys are not dense, so
// an open connection's key goes on whatever the count.
std::optional<qint16> ConnectionKey(const Variant &v)
{
    // A skipped argument means the connection current at the time of the call, not at
    // registration, so the same script line can act on another server later.
    const qint16 key = Missing(v) ? qint16(program().CurrentServerKey) : v.toInteger();
    const auto &connections = program().Connections;
    const int count = connections ? connections->Count() : 0;
    // With open connections under the keys 1 and 5 the count is 2: key 2 passes by the count
    // though nothing is open there, key 5 passes because it is open, and key 3 gives nullopt. Zero
    // and negative keys pass as well, as they are not above the count.
    if (key > count && !ConnectionOpen(key))
        return std::nullopt;
    return key;
}

// Members whose failures go to the error log.
template <class F>
Variant Logged(const QString &member, Variant empty, F &&body)
{
    // The body must return Variant on each of its paths, as the lambdas given here deduce one
    // return type. The handlers are tried in order, so the two types that carry an error number
    // stand before the general one. An exception that matches none of the three goes on to the
    // caller.
    try {
        return body();
    } catch (const vbs::ScriptException &e) {
        // An exception raised with only a number has no description, so the log line takes the
        // standard text for that number instead.
        LogError(QStringLiteral("clsScript"), member, e.number,
                 e.description.isEmpty() ? vbs::errorText(e.number) : e.description);
    } catch (const RuntimeError &e) {
        LogError(QStringLiteral("clsScript"), member, e.number(), e.text());
    } catch (const std::exception &e) {
        // A plain C++ exception has no script error number, hence the 0 in the log.
        LogError(QStringLiteral("clsScript"), member, 0, QString::fromUtf8(e.what()));
    }
    return empty;
}

// Members whose failures give their empty result and nothing else.
template <class F>
Variant Silent(Variant empty, F &&body)
{
    // Unlike Logged, this catches everything and writes no log line, so neither the script nor the
    // log can tell a failure from a genuine empty result.
    try {
        return body();
    } catch (...) {
        return empty;
    }
}

// Control kinds the item members take from the script.
constexpr qint16 KindList = 4;
// These two numbers must stay the ones that AddListBox and AddComboBox hand to CreateControl
// below. The kinds 1, 2 and 3 there are button, edit box and label.
constexpr qint16 KindCombo = 5;
// GetListItem reads an item into a buffer of this many characters.
constexpr qsizetype ItemBufferLength = 255;

} // namespace

// The host is kept as a bare pointer and not owned; it may be null, in which case Depth gives 0.
// The registered lambdas hold a bare this, so they must not be called once the object is gone.
clsScript::clsScript(std::shared_ptr<ScriptEnvironment> environment, ScriptEngineHost *host)
    : vbs::HostObject(QStringLiteral("clsScript")), m_environment(std::move(environment)), m_host(host)
{
    // The members use the environment without testing it, so a null one is replaced before any
    // member exists.
    if (!m_environment)
        m_environment = std::make_shared<ScriptEnvironment>();
    AddMembers();
}

clsScript::~clsScript() { Release(); }

// May run more than once: the script host calls it before it replaces or drops the object, and the
// destructor calls it again. The object stays usable, because Dialogs starts a new collection on
// the next request.
void clsScript::Release() { m_dialogs.reset(); }

// Made on first use, so the reference is valid only until Release; fetch it anew in each call and
// do not store it.
colDialogCollect &clsScript::Dialogs()
{
    if (!m_dialogs)
        m_dialogs = std::make_unique<colDialogCollect>();
    return *m_dialogs;
}

// Read at the moment a command is sent, so that Echo and SendCommand tell the command parser how
// deeply the running script is nested.
int clsScript::Depth() const { return m_host ? m_host->Nesting() : 0; }

QString clsScript::IniPath(const QString &fileName)
{
    // A bare name belongs to the scripts folder: "a.ini" becomes ProgramFolder + "scripts/a.ini".
    // ProgramFolder is joined without a separator, so it has to end in a slash.
    if (!fileName.contains(QLatin1Char('\\')) && !fileName.contains(QLatin1Char('/')))
        return program().ProgramFolder + QStringLiteral("scripts/") + fileName;
    QString path = fileName;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A name with a folder in it is taken from the program folder, not from scripts: "data\a.ini"
    // becomes ProgramFolder + "data/a.ini". An absolute path keeps its place and only has its
    // backslashes turned.
    return QDir::isRelativePath(path) ? program().ProgramFolder + path : path;
}

// Follows the same rules as IniPath, except that a bare name is looked for in the wavs folder.
QString clsScript::WavePath(const QString &fileName)
{
    if (!fileName.contains(QLatin1Char('\\')) && !fileName.contains(QLatin1Char('/')))
        return program().ProgramFolder + QStringLiteral("wavs/") + fileName;
    QString path = fileName;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir::isRelativePath(path) ? program().ProgramFolder + path : path;
}

// Gives the words startWord to endWord, counted from 1, with -1 as the end meaning the last word.
// They come back joined by blanks whatever the splitter was: "a,b,c,d" with 2, 3 and 44 (the
// comma) gives "b c".
QString clsScript::Gettok(const QString &text, qint32 startWord, qint32 endWord, qint32 splitter)
{
    // Only the low byte of the splitter counts, so 300 splits at the same character as 44. Empty
    // parts are kept, which means two splitters in a row have an empty word between them that
    // takes up a number.
    const QStringList tokens = text.split(vbs::chrAnsi(splitter & 0xFF));
    // Widened to 64 bits before the subtraction, since the lowest 32-bit number minus 1 would
    // overflow.
    const qint64 first = qint64(startWord) - 1;
    const qint64 last = endWord == -1 ? tokens.size() - 1 : qint64(endWord) - 1;
    // A range that reaches outside the words gives an empty text and is not cut to fit: of four
    // words, 2 to 5 gives nothing, not the last three. With -1 as the end, a start of 5 fails on
    // first (4) being above last (3).
    if (last > tokens.size() - 1 || first < 0 || first > last)
        return QString();
    return tokens.mid(first, last - first + 1).join(QLatin1Char(' '));
}

// The two numbers after a member's name are the fewest and the most arguments it takes. The
// lambdas index up to the highest position without looking at the size of the vector, so the
// caller has to fill it to that length, with positions left out reading as missing.
void clsScript::AddMembers()
{
    // ---------------------------------------------------------------- dialogs

    // The dialog whose window has that handle.
    auto dialogByHandle = [this](qint32 handle) -> std::shared_ptr<clsWindow> {
        colDialogCollect &list = Dialogs();
        // The collection counts from 1, hence the loop from 1 up to and including Count.
        for (int i = 1; i <= list.Count(); ++i) {
            std::shared_ptr<clsWindow> w = list.Item(i);
            if (w->FormHwnd() == handle)
                return w;
        }
        return nullptr;
    };
    // The control with that identifier; of several dialogs the later wins.
    auto controlById = [this](qint32 id) -> qint32 {
        // The search runs through all dialogs without stopping at the first match, which is what
        // lets the later one win. Zero means that no dialog has the control, and the callers test
        // for it before they send a message.
        qint32 found = 0;
        for (const std::shared_ptr<clsWindow> &w : Dialogs().NewEnum())
            if (const qint32 h = w->ControlHandle(id))
                found = h;
        return found;
    };

    // The handle returned is the script's only hold on the new dialog: ShowDialog, CloseDialog and
    // the Add members expect it as their first argument. A failure is logged and gives 0.
    addMethod(QStringLiteral("CreateDialog"), 5, 6, [this](const Args &a) {
        return Logged(QStringLiteral("CreateDialog"), NoNumber(), [&] {
            const QString caption = Missing(a[0]) ? QStringLiteral("Default") : Text(a[0]);
            const qint32 cx = Missing(a[1]) ? 0 : a[1].toLong();
            const qint32 cy = Missing(a[2]) ? 0 : a[2].toLong();
            const qint32 cw = Missing(a[3]) ? 100 : a[3].toLong();
            const qint32 ch = Missing(a[4]) ? 100 : a[4].toLong();
            const qint32 color = Missing(a[5]) ? 0xE0E0E0 : a[5].toLong();
            colDialogCollect &list = Dialogs();
            // The number after the present count serves as both arguments of Add: with two dialogs
            // in the collection the new one gets "3".
            const QString key = QString::number(list.Count() + 1);
            std::shared_ptr<clsWindow> dialog = list.Add(key, key);
            dialog->SetForm(caption, cx, cy, cw, ch, color);
            return Variant::lng(dialog->FormHwnd());
        });
    });

    addMethod(QStringLiteral("ShowDialog"), 1, 1, [](const Args &a) {
        return Logged(QStringLiteral("ShowDialog"), Variant(), [&] {
            if (Missing(a[0]))
                return Variant();
            if (QWidget *w = SW::WidgetOf(a[0].toLong())) {
                if (w->isWindow()) {
                    // Changing a window flag hides a Qt window, so the flag must be set before
                    // showNormal; the other way round the dialog would vanish again.
                    w->setWindowFlag(Qt::WindowStaysOnTopHint, true);
                    w->showNormal();
                    w->raise();
                } else {
                    // The handle may also be that of a control, which is merely made visible; the
                    // window flag and the raising are for top-level windows.
                    w->show();
                }
            }
            return Variant();
        });
    });

    // One table registers three members that differ only in name and control kind. The second text
    // is the spelling used in the error log, which for the label differs from the member's name.
    for (const auto &[name, member, kind] :
         {std::tuple{"AddButton", "AddButton", qint16(1)}, std::tuple{"AddEditBox", "AddEditBox", qint16(2)},
          std::tuple{"AddLabel", "Addlabel", qint16(3)}}) {
        const qint16 k = kind;
        const QString logName = QString::fromLatin1(member);
        addMethod(QString::fromLatin1(name), 7, 11, [k, logName, dialogByHandle](const Args &a) {
            return Logged(logName, Variant(), [&] {
                // The first seven positions are required. If one is skipped the call ends quietly,
                // with no control made and nothing in the log, since no exception is raised.
                for (int i = 0; i < 7; ++i)
                    if (Missing(a[size_t(i)]))
                        return Variant();
                const qint32 style = Missing(a[7]) ? 0 : a[7].toLong();
                const QString controlName = Missing(a[8]) ? QString() : Text(a[8]);
                const qint32 back = Missing(a[9]) ? 0xFFFFFF : a[9].toLong();
                const qint32 fore = Missing(a[10]) ? 0 : a[10].toLong();
                // A handle that belongs to no script dialog creates nothing and is no error.
                if (std::shared_ptr<clsWindow> dialog = dialogByHandle(a[0].toLong()))
                    dialog->CreateControl(k, Text(a[1]), a[2].toLong(), a[3].toLong(), a[4].toLong(), a[5].toLong(),
                                          a[6].toLong(), style, back, fore, controlName);
                return Variant();
            });
        });
    }
    // These two kinds take no caption, so each position after the dialog handle lies one lower
    // than in the loop above: the style is a[6] here and a[7] there. CreateControl gets an empty
    // text in the caption's place.
    for (const auto &[name, kind] : {std::pair{"AddListBox", qint16(4)}, std::pair{"AddComboBox", qint16(5)}}) {
        const qint16 k = kind;
        const QString member = QString::fromLatin1(name);
        addMethod(member, 6, 10, [k, member, dialogByHandle](const Args &a) {
            return Logged(member, Variant(), [&] {
                for (int i = 0; i < 6; ++i)
                    if (Missing(a[size_t(i)]))
                        return Variant();
                const qint32 style = Missing(a[6]) ? 0 : a[6].toLong();
                const QString controlName = Missing(a[7]) ? QString() : Text(a[7]);
                const qint32 back = Missing(a[8]) ? 0xFFFFFF : a[8].toLong();
                const qint32 fore = Missing(a[9]) ? 0 : a[9].toLong();
                if (std::shared_ptr<clsWindow> dialog = dialogByHandle(a[0].toLong()))
                    dialog->CreateControl(k, QString(), a[1].toLong(), a[2].toLong(), a[3].toLong(), a[4].toLong(),
                                          a[5].toLong(), style, back, fore, controlName);
                return Variant();
            });
        });
    }

    // Answers two questions, chosen by the third argument: an index of 1 or more asks for the
    // position of the selection, while a lower or skipped one asks for the selected item's text.
    // The index does not pick an item.
    addMethod(QStringLiteral("GetListItem"), 1, 3, [controlById](const Args &a) {
        return Logged(QStringLiteral("GetListItem"), NoText(), [&] {
            if (Missing(a[0]))
                return NoText();
            const qint16 kind = Missing(a[1]) ? KindList : a[1].toInteger();
            const qint32 index = Missing(a[2]) ? -1 : a[2].toLong();
            const qint32 handle = controlById(a[0].toLong());
            if (!handle)
                return NoText();
            qint32 selection = 0;
            QString text;
            if (kind == KindList) {
                // The selection must be asked for first, as the next message uses it to say which
                // item's text to fetch.
                selection = SW::SendMessage(handle, SW::LB_GETCURSEL, 0, {});
                SW::SendMessage(handle, SW::LB_GETTEXT, selection, {}, &text);
            } else if (kind == KindCombo) {
                selection = SW::SendMessage(handle, SW::CB_GETCURSEL, 0, {});
                SW::SendMessage(handle, SW::CB_GETLBTEXT, selection, {}, &text);
            }
            // The position comes back as text, so a selection of 2 gives "2". This stands before
            // the test for a negative selection, so a script asking for the position gets the
            // negative number and no error.
            if (index >= 1)
                return Variant(QString::number(selection));
            // Thrown inside Logged, so the script does not see the error: it goes to the log and
            // the member gives an empty text.
            if ((kind == KindList || kind == KindCombo) && selection < 0)
                throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"));
            // The item's text as far as the member's 255-character buffer holds it.
            return Variant(text.left(ItemBufferLength));
        });
    });

    // vType is no optional argument: only its empty position has a default.
    addMethod(QStringLiteral("SetListItem"), 3, 3, [controlById](const Args &a) {
        return Logged(QStringLiteral("SetListItem"), Variant(), [&] {
            if (Missing(a[0]) || Missing(a[1]))
                return Variant();
            // The kind is the third argument here and the position the second, the reverse of
            // RemoveItem.
            const qint16 kind = Missing(a[2]) ? KindList : a[2].toInteger();
            const qint32 position = a[1].toLong();
            if (const qint32 handle = controlById(a[0].toLong())) {
                if (kind == KindList)
                    SW::SendMessage(handle, SW::LB_SETCURSEL, position, {});
                else if (kind == KindCombo)
                    SW::SendMessage(handle, SW::CB_SETCURSEL, position, {});
            }
            return Variant();
        });
    });

    addMethod(QStringLiteral("GetText"), 1, 1, [controlById](const Args &a) {
        return Logged(QStringLiteral("GetText"), NoText(), [&] {
            if (Missing(a[0]))
                return NoText();
            const qint32 handle = controlById(a[0].toLong());
            if (!handle)
                return NoText();
            // The length message does not count the terminating NUL but the buffer size of the
            // text message does, hence the + 1.
            const qint32 length = SW::SendMessage(handle, SW::WM_GETTEXTLENGTH, 0, {});
            QString text;
            SW::SendMessage(handle, SW::WM_GETTEXT, length + 1, {}, &text);
            // Only leading blanks go; tabs and blanks at the end stay. A control holding "  ok"
            // gives "ok" and the NUL, three characters. An unknown control gives a text without
            // the NUL, so its length is 0 and not 1.
            qsizetype blanks = 0;
            while (blanks < text.size() && text[blanks] == QLatin1Char(' '))
                ++blanks;
            // The whole buffer comes back, its terminating NUL included:
            // scripts written for the member cut that last character off.
            return Variant(text.mid(blanks) + QChar(0));
        });
    });

    // The list members: one message per kind.
    auto listMember = [this, controlById](const QString &member, quint32 listMessage, quint32 comboMessage,
                                          bool numberResult, int required) {
        // Captured by value because the lambda outlives this call: the copy holds the member's
        // name itself, not the reference to it.
        addMethod(member, required, required, [=](const Args &a) {
            const Variant empty = numberResult ? NoNumber() : Variant();
            return Logged(member == QLatin1String("RemoveItem") ? QStringLiteral("Removeitem") : member, empty, [&] {
                for (int i = 0; i < required; ++i)
                    if (Missing(a[size_t(i)]))
                        return empty;
                const qint16 kind = a[1].toInteger();
                const qint32 handle = controlById(a[0].toLong());
                if (!handle)
                    return empty;
                // Members registered with two arguments have no third position to read, so their
                // message carries 0.
                const qint32 wParam = required > 2 ? a[2].toLong() : 0;
                qint32 result = 0;
                if (kind == KindList)
                    result = SW::SendMessage(handle, listMessage, wParam, {});
                else if (kind == KindCombo)
                    result = SW::SendMessage(handle, comboMessage, wParam, {});
                // A kind that is neither list nor combo sends no message, which leaves TotalItems
                // with 0.
                return numberResult ? Variant::lng(result) : Variant();
            });
        });
    };
    // The last two arguments say whether the message's result goes back to the script and how many
    // arguments are required.
    listMember(QStringLiteral("ClearItems"), SW::LB_RESETCONTENT, SW::CB_RESETCONTENT, false, 2);
    listMember(QStringLiteral("TotalItems"), SW::LB_GETCOUNT, SW::CB_GETCOUNT, true, 2);
    listMember(QStringLiteral("RemoveItem"), SW::LB_DELETESTRING, SW::CB_DELETESTRING, false, 3);

    addMethod(QStringLiteral("AddItem"), 3, 3, [controlById](const Args &a) {
        return Logged(QStringLiteral("Additem"), Variant(), [&] {
            if (Missing(a[0]) || Missing(a[1]) || Missing(a[2]))
                return Variant();
            const qint16 kind = a[1].toInteger();
            const QString data = Text(a[2]);
            const qint32 handle = controlById(a[0].toLong());
            if (!handle)
                return Variant();
            // List and combo boxes gain an item. An edit box (2) or a label (3) has no items, so
            // the text replaces what it showed before.
            switch (kind) {
            case KindList: SW::SendMessage(handle, SW::LB_ADDSTRING, 0, SW::Param::Text(data)); break;
            case KindCombo: SW::SendMessage(handle, SW::CB_ADDSTRING, 0, SW::Param::Text(data)); break;
            case 2:
            case 3: SW::SendMessage(handle, SW::WM_SETTEXT, 0, SW::Param::Text(data)); break;
            default: break;
            }
            return Variant();
        });
    });

    addMethod(QStringLiteral("CloseDialog"), 1, 1, [](const Args &a) {
        if (Missing(a[0]))
            return Variant();
        QWidget *w = SW::WidgetOf(a[0].toLong());
        if (!w)
            return Variant();
        // A whole dialog is closed through its own onDestroy hook, if one is set. Otherwise only a
        // widget directly inside a script dialog is removed; for a handle of any other window
        // nothing happens.
        if (auto *dialog = qobject_cast<frmDialog *>(w)) {
            if (dialog->onDestroy)
                dialog->onDestroy();
        } else if (qobject_cast<frmDialog *>(w->parentWidget())) {
            // One control of a script dialog.
            SW::Forget(w);
            // Hidden at once because deleteLater frees the widget only when control is back in the
            // event loop. A script may be running from this very control's event, and deleting it
            // on the spot would pull it away from under its handler.
            w->hide();
            w->deleteLater();
        }
        return Variant();
    });

    // ---------------------------------------------------------------- output and commands

    addMethod(QStringLiteral("PrintOut"), 1, 1, [](const Args &a) {
        if (Missing(a[0]))
            return Variant();
        Program &p = program();
        // Goes to the current server; unlike Echo, this member takes no connection.
        AddTextCurrent(QStringLiteral("?- ") + Text(a[0]), p.CurrentServerKey, p.ColorSlots[0], 1);
        return Variant();
    });

    addMethod(QStringLiteral("Echo"), 2, 3, [this](const Args &a) {
        if (Missing(a[0]) || Missing(a[1]))
            return Variant();
        const QString data = Text(a[0]);
        const QString channel = Text(a[1]);
        const std::optional<qint16> key = ConnectionKey(a[2]);
        if (!key)
            return Variant();
        // The script gives the text first and the channel second, but the command line needs the
        // channel first: the text "hi" for "#a" becomes "/echo #a hi".
        ParseCommands(QStringLiteral("/echo ") + channel + QLatin1Char(' ') + data, *key,
                      CommandContext{CommandOrigin::Script, false, Depth()});
        return Variant();
    });

    addMethod(QStringLiteral("SendCommand"), 1, 2, [this](const Args &a) {
        return Silent(Variant(), [&] {
            if (Missing(a[0]))
                return Variant();
            const QString line = Text(a[0]);
            const std::optional<qint16> key = ConnectionKey(a[1]);
            // When ConnectionKey gives nothing the line is dropped without an error, and it is not
            // sent to the current server instead.
            if (key)
                ParseCommands(line, *key, CommandContext{CommandOrigin::Script, false, Depth()});
            return Variant();
        });
    });

    addMethod(QStringLiteral("GetIdentifier"), 1, 3, [](const Args &a) {
        if (Missing(a[0]))
            return NoText();
        const QString text = Text(a[0]);
        const std::optional<qint16> key = ConnectionKey(a[1]);
        const QString data = Missing(a[2]) ? QString() : Text(a[2]);
        if (!key)
            return NoText();
        return Variant(ParseIdentifiersCopy(text, *key, data));
    });

    addMethod(QStringLiteral("RunShell"), 1, 1, [this](const Args &a) {
        return Silent(Variant(), [&] {
            if (!Missing(a[0]))
                m_environment->OpenWithShell(Text(a[0]));
            return Variant();
        });
    });

    // ---------------------------------------------------------------- window messages

    auto messageMember = [this](const QString &member, bool textParam, bool textResult, bool variantParam) {
        // The three flags set how the fourth argument travels and how the result returns: always
        // as text, result as text, or the argument by its own type. Skipping any of the four
        // positions sends nothing.
        addMethod(member, 4, 4, [=](const Args &a) {
            const Variant empty = textResult ? NoText() : NoNumber();
            return Silent(empty, [&] {
                for (int i = 0; i < 4; ++i)
                    if (Missing(a[size_t(i)]))
                        return empty;
                const qint32 handle = a[0].toLong();
                const quint32 message = quint32(a[1].toLong());
                const qint32 wParam = a[2].toLong();
                SW::Param lParam;
                // With variantParam the type decides: the string "12" is sent as a text, the
                // number 12 as a number. Without either flag a string has to convert to a number,
                // and if that throws, Silent gives the empty result.
                if (textParam || (variantParam && a[3].isString()))
                    lParam = SW::Param::Text(Text(a[3]));
                else
                    lParam = SW::Param::Number(a[3].toLong());
                const qint32 result = SW::SendMessage(handle, message, wParam, lParam);
                // The result is a number, never read as the address of a text.
                return textResult ? Variant(QString::number(result)) : Variant::lng(result);
            });
        });
    };
    messageMember(QStringLiteral("API_SendMessageLong"), false, false, false);
    messageMember(QStringLiteral("API_SendMessageByString"), true, false, false);
    messageMember(QStringLiteral("API_SendMessageString"), false, true, false);
    messageMember(QStringLiteral("API_SendMessage"), false, false, true);

    addMethod(QStringLiteral("API_GetWindowText"), 3, 3, [](const Args &a) {
        return Silent(NoText(), [&] {
            if (Missing(a[0]) || Missing(a[1]) || Missing(a[2]))
                return NoText();
            const qint32 size = a[2].toLong();
            QWidget *w = SW::WidgetOf(a[0].toLong());
            if (!w || size <= 0)
                return NoText();
            // The size counts the terminating NUL as the Windows call does, so one character fewer
            // comes back: size 5 on the title "Velmora" gives "Velm". No NUL is added here, unlike
            // GetText.
            return Variant(SW::WindowText(w).left(size - 1));
        });
    });

    addMethod(QStringLiteral("API_FindWindow"), 2, 2, [](const Args &a) {
        return Silent(NoNumber(), [&] {
            if (Missing(a[0]) || Missing(a[1]))
                return NoNumber();
            const QString className = Text(a[0]);
            const QString title = Text(a[1]);
            std::optional<QString> byClass = className, byTitle = title;
            // The word NULL, in any letter case, stands for a null pointer and leaves that part
            // without a value. Only one of the two can be dropped, the title first: if both say
            // NULL, the class name is still passed as that word.
            if (title.toUpper() == QLatin1String("NULL"))
                byTitle.reset();
            else if (className.toUpper() == QLatin1String("NULL"))
                byClass.reset();
            return Variant::lng(SW::FindWindow(byClass, byTitle));
        });
    });

    addMethod(QStringLiteral("API_FindWindowEx"), 4, 4, [](const Args &a) {
        return Silent(NoNumber(), [&] {
            return Variant::lng(SW::FindWindowEx(a[0].toLong(), a[1].toLong(), Text(a[2]), Text(a[3])));
        });
    });

    // The foreground window of the program's own: other programs' windows
    // are out of reach here. As GetText, with the terminating NUL.
    addMethod(QStringLiteral("GetActiveWindowName"), 0, 0, [](const Args &) {
        // No window is active while another program has the focus; the result is then the NUL
        // alone.
        QWidget *w = QApplication::activeWindow();
        return Variant((w ? w->windowTitle() : QString()) + QChar(0));
    });

    // ---------------------------------------------------------------- boxes and system services

    addMethod(QStringLiteral("MesBox"), 1, 3, [](const Args &a) {
        return Silent(NoText(), [&] {
            const QString prompt = Missing(a[0]) ? QString() : Text(a[0]);
            const QString caption = Missing(a[1]) ? QStringLiteral("Velmora") : Text(a[1]);
            const qint32 style = Missing(a[2]) ? 0 : a[2].toLong();
            // The button's number is handed to the script as text, which is also why a failure
            // gives an empty text and not 0.
            return Variant(QString::number(prompter().MessageBoxWithoutOwner(prompt, style, caption)));
        });
    });

    // Prompt and Title are no optional arguments: their defaults are for
    // empty positions.
    addMethod(QStringLiteral("InpBox"), 2, 3, [this](const Args &a) {
        return Silent(NoText(), [&] {
            const QString prompt = Missing(a[0]) ? QStringLiteral("Enter a Value") : Text(a[0]);
            const QString title = Missing(a[1]) ? QStringLiteral("Velmora") : Text(a[1]);
            return Variant(m_environment->InputBox(prompt, title));
        });
    });

    addMethod(QStringLiteral("ShowFolderPicker"), 0, 1, [this](const Args &a) {
        const QString caption = Missing(a[0]) ? QStringLiteral("Pick Folder") : Text(a[0]);
        return Variant(BrowseForFolder(m_environment->MainWindow(), caption, program().ProgramFolder));
    });

    addMethod(QStringLiteral("GetCurrentTicks"), 0, 0,
              [this](const Args &) { return Silent(NoNumber(), [&] { return Variant::lng(m_environment->TickCount()); }); });

    addMethod(QStringLiteral("PlaySound"), 1, 1, [this](const Args &a) {
        return Silent(Variant(), [&] {
            if (Missing(a[0]))
                return Variant();
            const QString name = Text(a[0]);
            if (name.isEmpty())
                return Variant();
            // Only files are played.
            const QString path = WavePath(name);
            // A missing file or a folder is passed over quietly.
            if (QFileInfo(path).isFile())
                m_environment->PlaySound(path);
            return Variant();
        });
    });

    addMethod(QStringLiteral("GetVelmoraFolder"), 0, 0, [](const Args &) { return Variant(program().ProgramFolder); });

    // ---------------------------------------------------------------- settings files

    addMethod(QStringLiteral("GetIniFile"), 3, 4, [](const Args &a) {
        return Silent(NoText(), [&] {
            if (Missing(a[0]) || Missing(a[1]) || Missing(a[2]))
                return NoText();
            const QString def = Missing(a[3]) ? QString() : Text(a[3]);
            return Variant(ReadINI(IniPath(Text(a[0])), Text(a[1]), Text(a[2]), def));
        });
    });

    addMethod(QStringLiteral("WriteIniFileSection"), 3, 3, [](const Args &a) {
        return Silent(Variant(), [&] {
            if (Missing(a[0]) || Missing(a[1]) || Missing(a[2]))
                return Variant();
            WriteINISection(IniPath(Text(a[0])), Text(a[1]), Text(a[2]));
            return Variant();
        });
    });

    // sValue is no optional argument: an empty position writes "1".
    addMethod(QStringLiteral("WriteIniFile"), 4, 4, [](const Args &a) {
        return Silent(Variant(), [&] {
            if (Missing(a[0]) || Missing(a[1]) || Missing(a[2]))
                return Variant();
            const QString value = Missing(a[3]) ? QStringLiteral("1") : Text(a[3]);
            WriteINI(IniPath(Text(a[0])), Text(a[1]), Text(a[2]), value);
            return Variant();
        });
    });

    // ---------------------------------------------------------------- text functions

    addMethod(QStringLiteral("Gettok"), 4, 4, [](const Args &a) {
        return Silent(NoText(), [&] {
            if (Missing(a[0]) || Missing(a[1]) || Missing(a[2]))
                return NoText();
            // 32 is the blank, so a skipped splitter counts ordinary words.
            const qint32 splitter = Missing(a[3]) ? 32 : a[3].toLong();
            return Variant(Gettok(Text(a[0]), a[1].toLong(), a[2].toLong(), splitter));
        });
    });

    addMethod(QStringLiteral("RemoveCodes"), 1, 1, [](const Args &a) {
        if (Missing(a[0]))
            return NoText();
        return Variant(ParseRTFData(Text(a[0])));
    });

    addMethod(QStringLiteral("GetDuration"), 1, 1, [](const Args &a) {
        return Silent(NoText(), [&] {
            if (Missing(a[0]))
                return NoText();
            const double seconds = a[0].toDouble();
            // A negative time has no duration to show and gives an empty text, the same as a
            // skipped argument.
            if (seconds < 0)
                return NoText();
            return Variant(FormatDuration(seconds, false));
        });
    });

    // ---------------------------------------------------------------- nick-mode tests

    for (const auto &[name, flag] :
         {std::pair{"ISIRCOP", ScriptEnvironment::NickFlag::IrcOp}, std::pair{"ISOP", ScriptEnvironment::NickFlag::Op},
          std::pair{"ISVoice", ScriptEnvironment::NickFlag::Voice},
          std::pair{"ISHalfOP", ScriptEnvironment::NickFlag::HalfOp}}) {
        const ScriptEnvironment::NickFlag f = flag;
        addMethod(QString::fromLatin1(name), 2, 3, [this, f](const Args &a) {
            return Silent(Variant(false), [&] {
                if (Missing(a[0]) || Missing(a[1]))
                    return Variant(false);
                QString nick = Text(a[0]);
                const QString channel = Text(a[1]);
                const std::optional<qint16> key = ConnectionKey(a[2]);
                if (!key)
                    return Variant(false);
                // Resolved under the connection asked about, since the user's nickname can differ
                // from server to server. Only the exact text "$me" is replaced; any other nick
                // goes on as typed.
                if (nick == QLatin1String("$me"))
                    nick = ParseIdentifiersCopy(QStringLiteral("$me"), *key, QString());
                return Variant(m_environment->NickHasFlag(*key, channel, nick, f));
            });
        });
    }

    // ---------------------------------------------------------------- connection facts

    for (const auto &[name, identifier] : {std::pair{"MyNickname", "$me"}, std::pair{"ServerName", "$server"},
                                           std::pair{"Network", "$network"}}) {
        // Each member is just its identifier put through the identifier parser, so a script gets
        // the same text as from GetIdentifier with that identifier.
        const QString id = QString::fromLatin1(identifier);
        addMethod(QString::fromLatin1(name), 0, 1, [id](const Args &a) {
            return Silent(NoText(), [&] {
                const std::optional<qint16> key = ConnectionKey(a[0]);
                if (!key)
                    return NoText();
                return Variant(ParseIdentifiersCopy(id, *key, QString()));
            });
        });
    }

    addMethod(QStringLiteral("Nicks"), 1, 2, [this](const Args &a) {
        if (Missing(a[0]))
            return NoText();
        const QString channel = Text(a[0]);
        const std::optional<qint16> key = ConnectionKey(a[1]);
        if (!key)
            return NoText();
        // Each channel window is compared with the connection under the key:
        // with none open there, the first comparison is the script's error.
        if (!ConnectionOpen(*key) && m_environment->AnyChannelWindow())
            throw vbs::ScriptException(5);
        // A channel for which the environment has no list gives an empty text, so the script
        // cannot tell it from an empty list.
        return Variant(m_environment->ChannelNicks(*key, channel).value_or(QString()));
    });

    addMethod(QStringLiteral("AwayStatus"), 0, 1, [](const Args &a) {
        // Neither wrapper is used here, so an argument that cannot be converted reaches the caller
        // as an error. A key that ConnectionKey turns down gives False.
        const std::optional<qint16> key = ConnectionKey(a[0]);
        if (!key)
            return Variant(false);
        // A text that is no truth value is the script's error.
        return Variant(Variant(ParseIdentifiersCopy(QStringLiteral("$away"), *key, QString())).toBool());
    });

    // The same number that ConnectionKey falls back on, so passing it explicitly equals skipping
    // the argument as long as the current server does not change.
    addMethod(QStringLiteral("CurrentServerNumber"), 0, 0,
              [](const Args &) { return Variant::integer(qint16(program().CurrentServerKey)); });
}
