#pragma once
// A connection handler with one joined channel, fed server lines through the
// connection's own parser; a recorder stands in for the scripts and a fake
// console records its lines.
#include <QCoreApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "connection/server/clsServer.h"
#include "core/ChatView.h"
#include "core/ChildWindow.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/SlicedWork.h"
#include "core/Services.h"
#include "handlers/clsServerHandler.h"
#include "servers/QtPrinters.h"
#include "support/TempProgramFolder.h"
#include "windows/frmChannel.h"

class ChannelRecordingConsole : public QObject, public ChildWindow {
public:
    WindowKind Kind() const override { return WindowKind::Console; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return level; }
    void setEventTrigger(int l) override { level = l; }
    void AddTextForConnection(const QString &text, int key, int color) override
    {
        lines << QStringLiteral("%1:%2:%3").arg(key).arg(color).arg(text);
    }
    QStringList lines;
    int level = 0;
};

// Script events as "NAME(arg|arg|...)"; the raw hook answers its kind for
// the kinds in `hide`.
class ScriptRecorder : public ScriptHost {
public:
    bool RunScript(bool execute, const QString &name, const ScriptArgs &args) override
    {
        QStringList parts;
        for (const QVariant &v : args)
            parts << v.toString();
        events << name + QLatin1Char('(') + parts.join(QLatin1Char('|')) + QLatin1Char(')');
        return true;
    }
    QString RunScriptValue(const QString &, ScriptArgs &) override { return QString(); }
    QString RunRawHook(const QString &kind, const QString &second, const QString &third, const QString &fourth,
                       qint16 key) override
    {
        hooks << QStringLiteral("%1(%2|%3|%4|%5)").arg(kind, second, third, fourth).arg(key);
        return hide.contains(kind) ? kind : QStringLiteral("other");
    }
    bool HasProcedure(const QString &) const override { return false; }
    QStringList events;
    QStringList hooks;
    QStringList hide;
};

struct ChannelEventFixture : ::testing::Test {
    TempProgramFolder folder;
    ChannelRecordingConsole console;
    std::shared_ptr<ScriptRecorder> scripts = std::make_shared<ScriptRecorder>();
    std::unique_ptr<clsServerHandler> handler;
    frmChannel *window = nullptr;

    static constexpr qint16 Key = 2;

    void SetUp() override
    {
        Program &p = program();
        p.MainIniPath = folder.file(QStringLiteral("velmora.ini"));
        p.ChannelIniPath = folder.file(QStringLiteral("channel.ini"));
        p.OpenWindows = std::make_shared<WindowRegistry>();
        p.OpenWindows->Add(WindowKey::Console(), &console);
        p.Scripts = scripts;
        p.Settings.SortNickList = true;
        p.Settings.ChannelJoin = true;
        p.Settings.ChannelPart = true;
        p.Settings.ChannelMode = true;
        // Distinct palette entries for the slots the lines are checked by.
        for (int i = 0; i < int(p.ColorSlots.size()); ++i)
            p.ColorSlots[size_t(i)] = qint16(i % 16);
        const std::pair<int, int> chosen[] = {{0, 1}, {1, 6}, {3, 5}, {24, 2}, {25, 3}, {26, 10}, {27, 4}, {33, 7},
                                             {56, 11}, {57, 9}, {58, 12}};
        for (const auto &[slot, color] : chosen)
            p.ColorSlots[size_t(slot)] = qint16(color);
        handler = std::make_unique<clsServerHandler>();
        handler->setCollectionKey(Key);
        server().setServerSetting(9, QStringLiteral("Me"));
        line(QStringLiteral(":irc.test 005 Me PREFIX=(qaohv)~&@%+ CHANMODES=beI,k,l,imnpst CHANTYPES=#& :are supported"));
        // The 005 line is a server message the raw hook is offered too; the
        // tests look at what follows it.
        scripts->hooks.clear();
    }
    void TearDown() override
    {
        for (const WindowKey &k : program().OpenWindows->Keys())
            if (k.kind == WindowKind::Channel || k.kind == WindowKind::Query)
                delete program().OpenWindows->Find(k)->Object();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    clsServer &server() { return *handler->Server(); }
    // One line, and the lines of a batch it closed (handed on in slices).
    void line(const QString &l)
    {
        server().ParseData(l);
        server().ReceiveWork().RunAll();
    }
    // Joins #chat with the given NAMES text and returns its window.
    frmChannel *joinChat(const QString &names = QStringLiteral("@op +voice ~owner plain Me"))
    {
        line(QStringLiteral(":Me!me@my.host JOIN #chat"));
        window = handler->ChannelWindow(QStringLiteral("#chat"));
        if (!window)
            return nullptr;
        line(QStringLiteral(":irc.test 353 Me = #chat :") + names);
        // The MODE request of the join is refused here (no socket).
        console.lines.clear();
        console.level = 0;
        return window;
    }
    static QString lastLine(const ChatView *view)
    {
        return view->Lines().IsEmpty() ? QString() : view->Lines().At(view->Lines().Count() - 1).text;
    }
    // The last line's runs as "text:palette index" (-1 for a colour not in
    // the first 16 entries of the palette).
    static QStringList lastRuns(const ChatView *view)
    {
        QStringList runs;
        const ChatLineStore &lines = view->Lines();
        if (lines.IsEmpty())
            return runs;
        const int last = lines.Count() - 1;
        const StoredLine &l = lines.At(last);
        // Runs drawn alike read as one, as a text document joins them.
        QList<std::pair<QString, QTextCharFormat>> drawn;
        for (const StoredRun &r : l.runs) {
            const QTextCharFormat f = view->FormatAt(lines.LineStart(last) + r.start);
            if (!drawn.isEmpty() && drawn.last().second == f)
                drawn.last().first += l.text.mid(r.start, r.length);
            else
                drawn.append({l.text.mid(r.start, r.length), f});
        }
        for (const auto &[text, format] : drawn) {
            const QColor c = format.foreground().color();
            int index = -1;
            for (int i = 0; i < 16 && index < 0; ++i)
                if (PaletteQColor(i) == c)
                    index = i;
            runs << text + QLatin1Char(':') + QString::number(index);
        }
        return runs;
    }
};
