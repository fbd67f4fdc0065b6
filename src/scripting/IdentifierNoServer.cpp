// The first pass of an evaluation: the identifiers that need no connection
// (time and date, version and folder, system, random lines of files, the
// active window), the user identifiers that call a script function, and the
// join word "$+".
#include <QLocale>
#include <QSysInfo>
#include <cmath>

#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/HomePage.h"
#include "core/Program.h"
#include "core/TextHelpers.h"
#include "dcc/AddressHelpers.h"
#include "scripting/IdentifierEngine.h"
#include "scripting/IdentifierFiles.h"
#include "scripting/IdentifierText.h"

namespace {

// Passed to LogError as the module when noServer gives up on a text.
const QString IdentifierNoServerModule = QStringLiteral("modParseIdentifiers");
const QString VersionNumber = QStringLiteral("5.50");
const QString VersionText = QStringLiteral("Velmora Version 5.50 Build 010905");

// The class fixes the length of this array. With more phrases than BuiltInQuitPhraseCount it
// doesn't compile; with fewer, the tail is null pointers and randomQuit can pick a blank phrase.
// Change the list and the count together.
const char *const QuitPhrases[IdentifierEngine::BuiltInQuitPhraseCount] = {
    "Say What?",
    "Do fish get thirsty?",
    "OUCH!!!",
    "Velmora: because typing is a sport",
    "I came, I saw, I chatted",
    "Gone to find the any key",
    "My other client is also Velmora",
    "Brb, the cat unplugged something",
    "If at first you don't succeed, /reconnect",
    "Velmora - chatting since the last reboot",
    "Out of coffee error",
    "Time flies like an arrow; fruit flies like a banana",
    "I'd tell you a UDP joke, but you might not get it",
    "Logging off to touch some grass",
    "Velmora made me do it",
    "Quit? Me? Never. Oh, wait",
    "This message will self-destruct",
    "There's no place like 127.0.0.1",
    "Keyboard not found. Press F1 to continue",
    "Velmora: small client, big channels",
    "Why is the alphabet in that order?",
    "I'm not lazy, I'm in energy saving mode",
    "Back in five, or fifty",
    "Ping timeout: my brain",
    "Velmora - now with 100% more quitting",
    "Somewhere, a pixel misses me",
    "Exit stage left",
    "Nothing to see here, move along",
    "Velmora has left the building",
    "Ctrl+Alt+Leave",
    "Who turned off the lights?",
    "Going where the packets go",
    "Beam me up",
    "I'll be back",
    "Powered by Velmora and caffeine",
    "See you on the other side of the netsplit",
};

// The table of the first pass, whole words in lower case.
enum class Free {
    Join,
    RandPhrase,
    RandQuit,
    VelmoraVer,
    Velmora,
    Version,
    VelmoraDir,
    Ip,
    TotalServers,
    CurrentWindow,
    CurrentWindowType,
    // Time to Year must stay one unbroken run. noServerWord reads the clock for the values between
    // these two, so a date or time entry placed outside the run would be formatted from an unset
    // QDateTime.
    Time,
    FullDate,
    Date,
    Weekday,
    Day,
    Month,
    MonthNum,
    Year,
    Ticks,
    Uptime,
    OsBuild,
    Os,
};

// Keys must be in lower case, because the lookup lowers the word first. The hash matches whole
// words, so "$time" does not catch "$times". "$now" and "$fulldate" share one value.
const QHash<QString, Free> &freeTable()
{
    static const QHash<QString, Free> table{
        {QStringLiteral("$+"), Free::Join},
        {QStringLiteral("$randphrase"), Free::RandPhrase},
        {QStringLiteral("$randquit"), Free::RandQuit},
        {QStringLiteral("$velmoraver"), Free::VelmoraVer},
        {QStringLiteral("$velmora"), Free::Velmora},
        {QStringLiteral("$version"), Free::Version},
        {QStringLiteral("$velmoradir"), Free::VelmoraDir},
        {QStringLiteral("$ip"), Free::Ip},
        {QStringLiteral("$totalservers"), Free::TotalServers},
        {QStringLiteral("$currentwindow"), Free::CurrentWindow},
        {QStringLiteral("$currentwindowtype"), Free::CurrentWindowType},
        {QStringLiteral("$time"), Free::Time},
        {QStringLiteral("$fulldate"), Free::FullDate},
        {QStringLiteral("$now"), Free::FullDate},
        {QStringLiteral("$date"), Free::Date},
        {QStringLiteral("$weekday"), Free::Weekday},
        {QStringLiteral("$day"), Free::Day},
        {QStringLiteral("$month"), Free::Month},
        {QStringLiteral("$monthnum"), Free::MonthNum},
        {QStringLiteral("$year"), Free::Year},
        {QStringLiteral("$ticks"), Free::Ticks},
        {QStringLiteral("$uptime"), Free::Uptime},
        {QStringLiteral("$osbuild"), Free::OsBuild},
        {QStringLiteral("$os"), Free::Os},
    };
    return table;
}

QString timeText(const QLocale &locale, const QDateTime &now)
{
    // Working the format out takes a regular expression: once per locale.
    static QString cachedName;
    static QString cachedFormat;
    // The caller builds a fresh default QLocale for each word, so comparing names lets a changed
    // default locale take effect at the next "$time".
    if (cachedFormat.isEmpty() || cachedName != locale.name()) {
        cachedName = locale.name();
        cachedFormat = longTimeFormat(locale);
    }
    return locale.toString(now.time(), cachedFormat);
}

QString dateText(const QLocale &locale, const QDateTime &now)
{
    return locale.toString(now.date(), QLocale::ShortFormat);
}

// The window table: the name and the type number of the active window.
bool currentWindow(const ActiveWindowFacts &active, QString &name, QString &type)
{
    // A false return leaves name and type untouched, and noServerWord then keeps the identifier as
    // typed.
    if (!active.present)
        return false;
    // The type numbers are written out instead of cast from WindowKind, so reordering that enum
    // does not change what scripts see. Channels, queries and DCC windows report their own name,
    // the other kinds a fixed one.
    switch (active.kind) {
    case WindowKind::Console: name = QStringLiteral("Console"); type = QStringLiteral("1"); return true;
    case WindowKind::Channel: name = active.name; type = QStringLiteral("2"); return true;
    case WindowKind::Query: name = active.name; type = QStringLiteral("3"); return true;
    case WindowKind::DccChat: name = active.name; type = QStringLiteral("4"); return true;
    case WindowKind::DccFile: name = active.name; type = QStringLiteral("5"); return true;
    case WindowKind::List: name = QStringLiteral("List"); type = QStringLiteral("6"); return true;
    case WindowKind::Browser: name = QStringLiteral("Browser"); type = QStringLiteral("7"); return true;
    case WindowKind::Debug: name = QStringLiteral("Debug"); type = QStringLiteral("0"); return true;
    default: return false;
    }
}

// "$read(" and "$lines(" take the rest of the word without its last character.
QString functionArgument(const QString &word, qsizetype prefix)
{
    // With prefix 6, "$read(a.txt,3)" gives "a.txt,3". A word that is only the prefix has nothing
    // left to drop, and chopping one character off an empty string is not allowed, hence the size
    // test.
    return word.mid(prefix).chopped(word.size() > prefix ? 1 : 0);
}

} // namespace

// The index counts from 0; one outside the table gives a null string instead of reading past the
// array.
QString IdentifierEngine::BuiltInQuitPhrase(int index)
{
    if (index < 0 || index >= BuiltInQuitPhraseCount)
        return QString();
    return QString::fromUtf8(QuitPhrases[index]);
}

// Scales random() to an index: with 4 lines, 0.6 gives 2.4 and so index 2. The cap at n - 1 covers
// a result of exactly 1, which would otherwise point one past the end. An empty list gives a null
// string.
QString IdentifierEngine::randomLine(const QStringList &lines)
{
    const qsizetype n = lines.size();
    if (n == 0)
        return QString();
    return lines[qMin<qsizetype>(qsizetype(std::floor(random() * double(n))), n - 1)];
}

// Built-in phrases and the lines of the user's randquit.txt share one index range, built-ins
// first. A file that can't be read counts as no lines, so the built-ins alone are drawn from.
QString IdentifierEngine::randomQuit()
{
    const QStringList user =
        ReadTextLines(program().ProgramFolder + QStringLiteral("randquit.txt")).value_or(QStringList());
    const qsizetype total = BuiltInQuitPhraseCount + user.size();
    const qsizetype k = qMin<qsizetype>(qsizetype(std::floor(random() * double(total))), total - 1);
    // Indexes from BuiltInQuitPhraseCount upwards belong to the user's lines: the count plus 2 is
    // user[2].
    return k < BuiltInQuitPhraseCount ? BuiltInQuitPhrase(int(k)) : user[k - BuiltInQuitPhraseCount];
}

// Splits the text at blanks, has noServerWord replace each word on its own, then puts the line
// together again and closes the gaps at the join marks. An argument inside brackets therefore
// can't hold a blank.
QString IdentifierEngine::noServer(const QString &text)
{
    Nest nest(*this);
    if (text.isEmpty())
        return QString();
    QStringList words = text.split(QLatin1Char(' '));
    // Declared outside the try block so that the handler can log which word failed.
    qsizetype index = 0;
    try {
        for (index = 0; index < words.size(); ++index) {
            if (!words[index].isEmpty())
                words[index] = noServerWord(words[index]);
        }
    } catch (const RuntimeError &e) {
        // The log entry names the failing word and the last index, both from 0:
        // "IdentifiersNoServer:2:5" is the third of six words. One failing word empties the whole
        // result; no half-expanded line goes on.
        LogError(IdentifierNoServerModule,
                 QStringLiteral("IdentifiersNoServer:") + QString::number(index) + QLatin1Char(':')
                     + QString::number(words.size() - 1),
                 e.number(), e.text());
        return QString();
    }

    // Empty words are skipped, so a run of blanks shrinks to one and an identifier with an empty
    // value leaves no double blank. The first word is taken even when empty, so a leading blank
    // survives.
    QString out = words.value(0);
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (!words[i].isEmpty()) {
            out += QLatin1Char(' ');
            out += words[i];
        }
    }
    const QChar mark = IdentifierMarks::Join;
    // The two-sided removal must come first: it turns "a", mark, "b" into "ab", while a one-sided
    // one would leave a blank behind. The other two handle a mark at the start or end of the line,
    // and the second of two marks in a row, whose leading blank went with the first.
    out.remove(QString(QLatin1Char(' ')) + mark + QLatin1Char(' '));
    out.remove(QString(mark) + QLatin1Char(' '));
    out.remove(QString(QLatin1Char(' ')) + mark);
    return out;
}

// Steps A to C rewrite the word and let it run on to the table in D; whatever the table doesn't
// know goes to scriptIdentifier. Table names are tried first, so a user identifier can't replace a
// built-in one.
QString IdentifierEngine::noServerWord(const QString &original)
{
    QString word = original;

    // A: a random line of a named file.
    if (word.startsWith(QLatin1String("$randphrase(")) && word.size() > 13) {
        // The prefix has 12 characters, so a size above 13 leaves at least one for the file name
        // once the last is cut: "$randphrase(a.txt)" gives "a.txt". Unlike the two steps below,
        // this match depends on letter case. A missing or empty file leaves the word as it was.
        QString name = word;
        name.remove(QStringLiteral("$randphrase("));
        name.chop(1);
        const auto lines = ReadTextLines(ScriptsFilePath(name));
        if (lines && !lines->isEmpty())
            word = ProtectValue(randomLine(*lines));
    }

    // B: a line of a file, by number or at random.
    if (QStringView(word).left(6).compare(QLatin1String("$read("), Qt::CaseInsensitive) == 0) {
        const QString argument = functionArgument(word, 6);
        // The first comma ends the file name; the rest must be a number, or the value stays empty.
        const qsizetype comma = argument.indexOf(QLatin1Char(','));
        QString value;
        if (comma >= 0) {
            const QString number = argument.mid(comma + 1);
            if (IsNumericText(number)) {
                const auto lines = ReadTextLines(ScriptsFilePath(argument.left(comma)));
                const double n = std::trunc(TrimBlanks(number).toDouble());
                if (lines && n >= 1 && n <= double(lines->size()))
                    value = lines->at(qsizetype(n) - 1);
            }
        } else {
            const auto lines = ReadTextLines(ScriptsFilePath(argument));
            if (lines)
                value = randomLine(*lines);
        }
        // Runs on failure too: a missing file or a line out of range replaces the word with an
        // empty value.
        word = ProtectValue(value);
    }

    // C: the number of lines of a file.
    if (QStringView(word).left(7).compare(QLatin1String("$lines("), Qt::CaseInsensitive) == 0) {
        const QString argument = functionArgument(word, 7);
        // An argument with a comma gives an empty word, not a count.
        word = argument.contains(QLatin1Char(',')) ? QString() : QString::number(CountFileLines(argument));
    }

    // D: the named identifiers of this pass; all of them begin with "$".
    const auto &table = freeTable();
    // Words without "$" skip the lowering and the lookup. For the others any letter case matches.
    const auto it = word.startsWith(QLatin1Char('$')) ? table.constFind(word.toLower()) : table.cend();
    if (it == table.cend())
        return scriptIdentifier(word);

    const QLocale locale;
    // Now, when set, takes the place of the system clock.
    const auto clock = [this] { return Now ? Now() : QDateTime::currentDateTime(); };
    QDateTime now;
    // Read once per word, so the date and the time of "$fulldate" belong to the same moment even
    // around midnight.
    if (*it >= Free::Time && *it <= Free::Year)
        now = clock();
    QString value;
    switch (*it) {
    // Returns past ProtectValue, because noServer searches for the bare mark.
    case Free::Join: return QString(IdentifierMarks::Join);
    case Free::RandPhrase: {
        const auto lines = ReadTextLines(ScriptsFilePath(QStringLiteral("randphrase.txt")));
        if (!lines || lines->isEmpty())
            return word;
        value = randomLine(*lines);
        break;
    }
    case Free::RandQuit: value = randomQuit(); break;
    case Free::VelmoraVer: value = VersionNumber; break;
    case Free::Velmora: value = VersionText + QStringLiteral(" - Download at ") + HomePageHost(); break;
    case Free::Version: value = VersionText; break;
    case Free::VelmoraDir: value = program().ProgramFolder; break;
    case Free::Ip: value = LocalAddress(); break;
    case Free::TotalServers:
        // Without a connection list the answer is 0.
        value = QString::number(program().Connections ? program().Connections->Count() : 0);
        break;
    case Free::CurrentWindow:
    case Free::CurrentWindowType: {
        QString name;
        QString type;
        if (!currentWindow(m_sources->ActiveWindow(), name, type))
            return word;
        value = *it == Free::CurrentWindow ? name : type;
        break;
    }
    case Free::Time: value = timeText(locale, now); break;
    case Free::FullDate: value = dateText(locale, now) + QLatin1Char(' ') + timeText(locale, now); break;
    case Free::Date: value = dateText(locale, now); break;
    case Free::Weekday: value = locale.dayName(now.date().dayOfWeek(), QLocale::LongFormat); break;
    case Free::Day: value = now.toString(QStringLiteral("dd")); break;
    case Free::Month: value = locale.monthName(now.date().month(), QLocale::LongFormat); break;
    case Free::MonthNum: value = now.toString(QStringLiteral("MM")); break;
    case Free::Year: value = now.toString(QStringLiteral("yyyy")); break;
    // The 64-bit count of the monotonic clock: a 32-bit one turned negative
    // after 24.8 days and came round again after 49.7.
    case Free::Ticks: value = QString::number(ticks()); break;
    // The count is divided as a double, so the fraction is kept: 90500 goes in as 90.5.
    case Free::Uptime: value = FormatDuration(double(ticks()) / 1000.0, true); break;
    // There is no Windows version record here: the kernel's release and the
    // system's own name stand in for the build number and the table's names.
    case Free::OsBuild: value = QSysInfo::kernelVersion(); break;
    case Free::Os: {
        // The system's name is read from files; it does not change while the
        // program runs.
        static const QString os = [] {
            const QString name = QSysInfo::prettyProductName();
            return name.isEmpty() || name == QLatin1String("Unknown")
                       ? QStringLiteral("Some Weird Martian Operating System")
                       : name;
        }();
        value = os;
        break;
    }
    }
    // Values set in the switch all leave through here. The early returns are the join mark and
    // words kept as typed.
    return ProtectValue(value);
}

// Looks for a user identifier with the word's name, in any letter case, whose value starts with
// "/!". The first such entry wins; with none, the word comes back unchanged.
QString IdentifierEngine::scriptIdentifier(const QString &word)
{
    if (IsLiteralWord(word))
        return word;
    // The copy shares its data until one side changes, so the entries stay valid here even if the
    // called script alters the table.
    const QList<IdentifierEntry> table = program().IdentifierTable;
    for (const IdentifierEntry &entry : table) {
        if (entry.Name.size() != word.size() || entry.Name.isEmpty() || !entry.Value.startsWith(QLatin1String("/!"))
            || entry.Name.compare(word, Qt::CaseInsensitive) != 0)
            continue;
        // Skips "/!" and the one character after it: "/! greet Bob now" leaves "greet Bob now", so
        // the function is "greet".
        const QString call = entry.Value.mid(3);
        const qsizetype blank = call.indexOf(QLatin1Char(' '));
        ScriptArgs args;
        // All words go in as one argument holding a string list, here "Bob" and "now", not as one
        // argument each. Without a blank the function gets no argument.
        if (blank >= 0)
            args.append(QVariant(call.mid(blank + 1).split(QLatin1Char(' '))));
        const QString function = blank >= 0 ? call.left(blank) : call;
        // What the script gives is text, not expanded again: a script
        // function may well hand back a line some server or peer sent.
        return ProtectValue(::RunScriptValue(function, args));
    }
    return word;
}
