/*
 * Puts a fresh connection list, fake windows and a scripted prompter into the program object
 * before each test, then drives the real evaluator through them. SetUp installs FakeSources first
 * and only then fetches the engine, whose clock, ticks and random source it replaces. A test
 * changes the fakes' public fields, calls eval, and checks the returned text, the questions kept
 * by AnsweringPrompter and the lines of the error log. A fixture that derives from IdentifierTest
 * must call its SetUp before using sources, server or engine.
 */
#pragma once
// A small world for identifier tests: one connection (key 1) with its
// settings, channel windows and timers that the test sets up, a prompter that
// answers from a list, a fixed clock and a fixed random sequence.

#include <QDir>
#include <QHash>
#include <QLocale>
#include <deque>
#include <gtest/gtest.h>
#include <optional>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/IrcHelpers.h"
#include "servers/QtPrinters.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "scripting/IdentifierEngine.h"
#include "scripting/IdentifierSources.h"
#include "scripting/colTimerList.h"
#include "support/TempProgramFolder.h"

// The getters return the public fields below unchanged, so a test sets a window's state by
// assigning to them. Nothing is derived: adding to mode doesn't change key or limit.
class FakeChannel : public IdentifierChannel {
public:
    explicit FakeChannel(const QString &name) : name(name) {}
    QString ChannelName() const override { return name; }
    QString Topic() const override { return topic; }
    QString ModeString() const override { return mode; }
    QString ChannelKey() const override { return key; }
    qint32 Limit() const override { return limit; }
    qint64 WindowHandle() const override { return handle; }
    qint32 UserCount() const override { return qint32(users.size()); }
    // Positions count from 1, as in $nick. With three users, 3 gives users[2], while 0, negative
    // numbers and 4 give nullopt.
    std::optional<IdentifierUser> UserAt(qint32 position) const override
    {
        if (position < 1 || position > users.size())
            return std::nullopt;
        return users[position - 1];
    }
    // Returns the position that UserAt accepts, or 0 for an unknown nick, which UserAt turns into
    // nullopt. The first match wins.
    qint32 NickNameNumber(const QString &nick) const override
    {
        for (qsizetype i = 0; i < users.size(); ++i)
            if (users[i].Nick.compare(nick, Qt::CaseInsensitive) == 0)
                return qint32(i + 1);
        return 0;
    }
    // The reference points into the list, and a later addUser may move its elements. Finish
    // setting up one user before adding the next.
    IdentifierUser &addUser(const QString &nick, const QString &ident = QStringLiteral("user"),
                            const QString &host = QStringLiteral("host.example.org"))
    {
        IdentifierUser u;
        u.Nick = nick;
        u.Ident = ident;
        u.Host = host;
        users.append(u);
        return users.last();
    }

    QString name;
    QString topic;
    QString mode = QStringLiteral("+nt");
    QString key;
    qint32 limit = 0;
    qint64 handle = 4242;
    QList<IdentifierUser> users;
};

// Windows of all connections share one list, each with its key, so a test can check that one
// connection doesn't see the windows of another.
class FakeSources : public IdentifierSources {
public:
    // Keeps the order of opening, which is what makes $chan(1) the window opened first.
    QList<std::shared_ptr<IdentifierChannel>> ChannelWindows(int connectionKey) const override
    {
        QList<std::shared_ptr<IdentifierChannel>> out;
        for (const auto &[key, window] : channels)
            if (key == connectionKey)
                out.append(window);
        return out;
    }
    // Both names are folded, so "#CHAT" finds "#chat", but only under the given key.
    std::shared_ptr<IdentifierChannel> ChannelWindow(const QString &name, int connectionKey) const override
    {
        for (const auto &[key, window] : channels)
            if (key == connectionKey && IrcFold(window->name) == IrcFold(name))
                return window;
        return nullptr;
    }
    // Counts the windows of every connection, unlike ChannelWindows.
    qint32 ChannelWindowCount() const override { return qint32(channels.size()); }
    ActiveWindowFacts ActiveWindow() const override { return active; }
    // An unknown key gives a null pointer, not an empty list.
    std::shared_ptr<colTimerList> Timers(int connectionKey) const override { return timers.value(connectionKey); }

    std::shared_ptr<FakeChannel> open(const QString &name, int key = 1)
    {
        auto window = std::make_shared<FakeChannel>(name);
        channels.append({key, window});
        return window;
    }
    void activate(WindowKind kind, const QString &name = QString())
    {
        active.present = true;
        active.kind = kind;
        active.name = name;
    }

    QList<std::pair<int, std::shared_ptr<FakeChannel>>> channels;
    ActiveWindowFacts active;
    QHash<int, std::shared_ptr<colTimerList>> timers;
};

// Answers input boxes from a list (nullopt: Cancel) and keeps what was asked.
class AnsweringPrompter : public Prompter {
public:
    int MessageBox(const QString &, int, const QString &) override { return Ok; }
    std::optional<QString> InputBox(const QString &prompt, const QString &title, const QString &) override
    {
        // Recorded before an answer is looked for, so a cancelled or unanswered prompt also counts
        // as asked.
        asked.append({prompt, title});
        // An exhausted list acts as Cancel. The check also keeps front() from being called on an
        // empty deque, which is undefined.
        if (answers.empty())
            return std::nullopt;
        std::optional<QString> a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<std::optional<QString>> answers;
    QList<std::pair<QString, QString>> asked;
};

class IdentifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Times and dates as the C locale writes them.
        QLocale::setDefault(QLocale::c());
        QDir().mkpath(folder.file(QStringLiteral("logs")));
        QDir().mkpath(folder.file(QStringLiteral("scripts")));
        Program &p = program();
        p.Connections = std::make_shared<colServerList>();
        // A raw pointer that the fixture doesn't delete; tests use it to change settings after
        // SetUp.
        server = p.Connections->Add(1)->Server();
        // Must be the key given to Add above: without a current connection only the first pass of
        // the evaluator runs.
        p.CurrentServerKey = 1;
        // Settings go by number. The identifiers that read them are $server (0), $network (2),
        // $port (4), $ident (5), $fullhost (6), $host (7), $fullname (8), $me (9), $awaynick (11),
        // $quitmessage (16) and $servermode (17).
        server->setServerSetting(0, QStringLiteral("irc.example.org"));
        server->setServerSetting(2, QStringLiteral("ExampleNet"));
        server->setServerSetting(4, QStringLiteral("6667"));
        server->setServerSetting(5, QStringLiteral("ident5"));
        server->setServerSetting(6, QStringLiteral("me!ident5@own.host"));
        server->setServerSetting(7, QStringLiteral("own.host"));
        server->setServerSetting(8, QStringLiteral("Full Name"));
        server->setServerSetting(9, QStringLiteral("MyNick"));
        server->setServerSetting(11, QStringLiteral("MyNick|away"));
        server->setServerSetting(16, QStringLiteral("Bye all"));
        server->setServerSetting(17, QStringLiteral("iw"));

        sources = std::make_shared<FakeSources>();
        InstallIdentifiers(sources);
        // The cast isn't checked and relies on InstallIdentifiers having put an IdentifierEngine
        // there, so it can't move above that call.
        engine = static_cast<IdentifierEngine *>(p.Identifiers.get());
        engine->Now = [] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); };
        // Reads the field at each call, so a test may change ticks at any time. The lambda holds
        // this and is valid only as long as the fixture.
        engine->Ticks = [this] { return ticks; };
        engine->Random = [this] {
            // An empty queue gives 0.0, the lowest draw, so tests that don't care about chance
            // need no numbers.
            const double r = randoms.empty() ? 0.0 : randoms.front();
            if (!randoms.empty())
                randoms.pop_front();
            return r;
        };
        auto answering = std::make_shared<AnsweringPrompter>();
        // The raw pointer gives access to answers and asked; p.Prompts shares ownership and keeps
        // the object alive.
        prompts = answering.get();
        p.Prompts = answering;
    }

    // The evaluation of text for connection key (1 by default).
    QString eval(const QString &text, const QString &params = QString(), int key = 1)
    {
        // ParseIdentifiers writes the prepared text back into its argument, so it gets a copy and
        // the caller's text stays as it was.
        QString copy = text;
        return ParseIdentifiers(copy, key, params);
    }

    // Reads the file anew at each call. Every entry ends with CR LF, and skipping empty parts
    // drops the piece after the last one, so the size is the number of entries.
    QStringList errorLines() const
    {
        const QString log = QString::fromUtf8(folder.read(QStringLiteral("logs/errors.txt")));
        return log.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    void defineIdentifier(const QString &name, const QString &value)
    {
        program().IdentifierTable.append(IdentifierEntry{name, value});
    }

    // Declared first and therefore destroyed last, after the members below it.
    TempProgramFolder folder;
    clsServer *server = nullptr;
    std::shared_ptr<FakeSources> sources;
    IdentifierEngine *engine = nullptr;
    AnsweringPrompter *prompts = nullptr;
    qint64 ticks = 5000;
    std::deque<double> randoms;
};
