#pragma once
// The branches that turn each kind of received line into the connection's
// events.

#include <QString>
#include <QStringView>

#include "connection/protocol/ParsedLine.h"

class clsServer;
class ParserWindows;

// The branches. Every function runs inside ParseData, whose error guard logs
// what they throw.
class ServerParser {
public:
    using Branch = void (*)(clsServer &, ParsedLine &);

    // The branch of a three-digit numeric, or null.
    static Branch numericBranch(int code);
    static Branch commandBranch(QStringView command);
    static void dispatch(clsServer &s, ParsedLine &p);
    static void fallback(clsServer &s, ParsedLine &p);
    // Parses one line that the parser itself found inside another (the
    // pieces of a NOTICE AUTH line), with all its events.
    static void parseNested(clsServer &s, const ParsedLine &outer, const QString &line);

    static ParserWindows &windows(clsServer &s);

    // Registration numerics 001 to 005.
    static void registrationNumerics(Branch *table);
    // Informational numerics.
    static void informationalNumerics(Branch *table);
    // Commands, their error numerics and the IRCX replies.
    static void commandNumerics(Branch *table);
    static Branch commandWord(QStringView command);
    // The SASL numerics 900 to 908.
    static void capabilityNumerics(Branch *table);
    // MONITOR replies (730, 731, 734).
    static void monitorNumerics(Branch *table);
    static void capLine(clsServer &s, ParsedLine &p);
    static void authenticateLine(clsServer &s, ParsedLine &p);
    // CAP and AUTHENTICATE without a source (the fallback's); false for any
    // other line.
    static bool sourcelessCapLine(clsServer &s, ParsedLine &p);
    static void accountLine(clsServer &s, ParsedLine &p);
    // account-tag: the account a user's line is tagged with, for its member
    // records (before the line is handled, so a rename or a part finds them).
    static void accountTag(clsServer &s, ParsedLine &p);
    static void chghostLine(clsServer &s, ParsedLine &p);
    static void setnameLine(clsServer &s, ParsedLine &p);
    // TAGMSG: only its typing notices are used; nothing of it is printed.
    static void tagmsgLine(clsServer &s, ParsedLine &p);
    // BATCH lines, and whether a line goes into a held batch instead of
    // being handled now (BatchCollector.h).
    static void batchLine(clsServer &s, ParsedLine &p);
    static void batchLineAt(clsServer &s, ParsedLine &p, int at);
    // A BATCH line sent without a source (the words start one earlier).
    static bool sourcelessBatchLine(ParsedLine &p);
    static bool heldForBatch(clsServer &s, ParsedLine &p);
    // PRIVMSG and NOTICE, with the CTCP and DCC inside them.
    // A numeric that refuses an own message still waiting for its echo.
    static bool refusedOwnLine(clsServer &s, ParsedLine &p);
    static void privmsgLine(clsServer &s, ParsedLine &p);
    static void noticeLine(clsServer &s, ParsedLine &p);
    static bool CheckForError(clsServer &s, ParsedLine &p, QStringView number, QStringView data);

    // Shared by the branches.
    static void welcome(clsServer &s, QString trigger, QString message);
    static void message(clsServer &s, QString trigger, QString message);
    // ServerMessage with the trigger and message written into the line's
    // argument strings.
    static void message(clsServer &s, ParsedLine &p, QStringView trigger, QStringView message);
    static void plainWelcome(clsServer &s, ParsedLine &p);
    static void plainMessage(clsServer &s, ParsedLine &p);
    static void completeRegistration(clsServer &s);
    static void closeIdent(clsServer &s);
    static void resetReconnectCount(clsServer &s);
    // The own nick compared with a word under the server's case mapping.
    static bool isOwnNick(clsServer &s, QStringView nick);
};
