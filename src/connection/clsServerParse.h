#pragma once
// The received-line frame: a line taken apart into words, and the branches
// that turn each kind of line into the connection's events.
//
// Word positions: for a line that began with ":", word 0 is the source, word
// 1 the command word, word 2 the own nick of a numeric reply or the target of
// a command, and the parameters start at word 3. Words are cut at every
// single blank, so two blanks in a row give an empty word.

#include <QString>
#include <QStringView>
#include <QVarLengthArray>

class clsServer;
class ParserWindows;

class ParsedLine {
public:
    // line: the received line without its line end.
    explicit ParsedLine(const QString &line);

    // The line without one leading ":".
    QString text() const { return m_line.mid(m_base); }
    int lastIndex() const
    {
        scanTo(-1);
        return int(m_starts.size()) - 1;
    }
    bool hasWord(int n) const
    {
        if (n < 0)
            return false;
        if (n >= m_starts.size())
            scanTo(n);
        return n < m_starts.size();
    }
    // Throws a subscript error when the line has no word n.
    QStringView wordView(int n) const;
    QString word(int n) const { return wordView(n).toString(); }
    // Words n to the end joined by their blanks, no colon removed; "" when
    // the line has no word n.
    QString wordsFrom(int n) const { return wordsFromView(n).toString(); }
    QStringView wordsFromView(int n) const;
    // wordsFrom without one leading ":".
    QString wordsFromNoColon(int n) const;
    QStringView command() const { return hasWord(1) ? wordView(1) : QStringView(); }
    QStringView source() const { return wordView(0); }
    // Words 3 on without one leading ":".
    QString params() const;
    // The source's text before its first "!" (all of it when it has none or
    // begins with one).
    QString sourceNick() const;

    // The step a branch is at, for the error log.
    int step = 10;

private:
    // Finds word starts until word n has one or the line has ended (n < 0:
    // to the end). Branches read the first few words; the blanks of a long
    // trailing text are only looked for when something asks for them.
    void scanTo(qsizetype n) const;

    QString m_line; // as received, shared rather than copied
    qsizetype m_base = 0; // 1 when the line began with ":"
    mutable QVarLengthArray<qsizetype, 32> m_starts;
    mutable qsizetype m_scanned = 0; // blanks before this position are known
};

// The branches. A friend of clsServer; every function runs inside ParseData,
// whose error guard logs what they throw.
class ServerParser {
public:
    using Branch = void (*)(clsServer &, ParsedLine &);

    // The branch of a three-digit numeric, or null.
    static Branch numericBranch(int code);
    static Branch commandBranch(QStringView command);
    static void dispatch(clsServer &s, ParsedLine &p);
    static void fallback(clsServer &s, ParsedLine &p);

    static ParserWindows &windows(clsServer &s);

    // Registration numerics 001 to 005.
    static void registrationNumerics(Branch *table);
    // Informational numerics.
    static void informationalNumerics(Branch *table);
    // Commands, error numerics and PRIVMSG / NOTICE routing are handled by
    // the hooks below; until they are built they report the raw line.
    static void commandNumerics(Branch *table);
    static void commandLine(clsServer &s, ParsedLine &p);
    static void messageLine(clsServer &s, ParsedLine &p);
    static bool CheckForError(clsServer &s, const QString &command, const QString &params);

    // Shared by the branches.
    static void welcome(clsServer &s, QString trigger, QString message);
    static void message(clsServer &s, QString trigger, QString message);
    static void plainWelcome(clsServer &s, ParsedLine &p);
    static void plainMessage(clsServer &s, ParsedLine &p);
    static void completeRegistration(clsServer &s);
    static void closeIdent(clsServer &s);
    static void resetReconnectCount(clsServer &s);
};
