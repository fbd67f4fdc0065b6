/*
 * Evaluates a line of the identifier language. ParseIdentifiers hands the text to parse, which
 * lets noServer expand what needs no connection, splits the rest at blanks and sends the words
 * through the ordered passes of handleWord. Brackets and user identifiers come back into parse, so
 * each call holds a Nest that counts against the depth and step limits. Looked-up values travel in
 * protected form, and the public methods undo that at the end. A RuntimeError that reaches parse
 * empties the result, while LimitReached leaves the word as written.
 */
#include "scripting/IdentifierEngine.h"

#include <QHash>
#include <QRandomGenerator>

#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/TextHelpers.h"
#include "dcc/AddressHelpers.h"
#include "platform/Clock.h"
#include "scripting/AliasStore.h"
#include "scripting/IdentifierText.h"
#include "scripting/colTimerList.h"
#include "servers/colServerSetting.h"

namespace {

const QString Module = QStringLiteral("modParseIdentifiers");

// A new name needs a value here, a row in namedTable and a case in namedConnection. Several names
// may share one value, as "$chan", "$channel" and "#" do.
enum class Named {
    LongIp,
    Me,
    FullName,
    FullHost,
    Host,
    Ident,
    QuitMessage,
    ServerMode,
    Channels,
    AwayReason,
    AwayTime,
    TotalChannels,
    AwayNick,
    Away,
    ServerNumber,
    BncServer,
    BncPort,
    BncPass,
    BncUser,
    Server,
    Port,
    Ssl,
    Network,
    CurrentServer,
    CurrentServerNumber,
    CurrentNetwork,
    CurrentChannel,
    Timers,
};

// The named connection identifiers; each matches only a whole word, so the
// table's order does not matter.
const QHash<QString, Named> &namedTable()
{
    // Keys are in lower case because namedConnection looks up the lowered word; a key with a
    // capital would never be found.
    static const QHash<QString, Named> table{
        {QStringLiteral("$longip"), Named::LongIp},
        {QStringLiteral("$me"), Named::Me},
        {QStringLiteral("$fullname"), Named::FullName},
        {QStringLiteral("$fullhost"), Named::FullHost},
        {QStringLiteral("$host"), Named::Host},
        {QStringLiteral("$ident"), Named::Ident},
        {QStringLiteral("$quitmessage"), Named::QuitMessage},
        {QStringLiteral("$servermode"), Named::ServerMode},
        {QStringLiteral("$channels"), Named::Channels},
        {QStringLiteral("$awayreason"), Named::AwayReason},
        {QStringLiteral("$awaytime"), Named::AwayTime},
        {QStringLiteral("$totalchannels"), Named::TotalChannels},
        {QStringLiteral("$awaynick"), Named::AwayNick},
        {QStringLiteral("$away"), Named::Away},
        {QStringLiteral("$servernumber"), Named::ServerNumber},
        {QStringLiteral("$bncserver"), Named::BncServer},
        {QStringLiteral("$bncport"), Named::BncPort},
        {QStringLiteral("$bncpass"), Named::BncPass},
        {QStringLiteral("$bncuser"), Named::BncUser},
        {QStringLiteral("$server"), Named::Server},
        {QStringLiteral("$port"), Named::Port},
        {QStringLiteral("$ssl"), Named::Ssl},
        {QStringLiteral("$network"), Named::Network},
        {QStringLiteral("$currentserver"), Named::CurrentServer},
        {QStringLiteral("$currentservernumber"), Named::CurrentServerNumber},
        {QStringLiteral("$csn"), Named::CurrentServerNumber},
        {QStringLiteral("$currentnetwork"), Named::CurrentNetwork},
        {QStringLiteral("$currentchannel"), Named::CurrentChannel},
        {QStringLiteral("$channel"), Named::CurrentChannel},
        {QStringLiteral("$chan"), Named::CurrentChannel},
        {QStringLiteral("#"), Named::CurrentChannel},
        {QStringLiteral("$timers"), Named::Timers},
    };
    return table;
}

// Takes the ASCII digits alone. QChar::isDigit also accepts digits of other scripts, for which the
// subtraction of '0' in parameterReferences would give a wrong number.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Blank, mark, blank; then mark, blank; then blank, mark: each goes with its blanks.
QString removeJoinMarks(QString text)
{
    const QChar mark = IdentifierMarks::Join;
    // The longest form has to go first. With J as the mark, "a J b" becomes "ab" here; were "J "
    // removed first, "a b" would be left with no mark to show that the blank should go.
    text.remove(QString(QLatin1Char(' ')) + mark + QLatin1Char(' '));
    text.remove(QString(mark) + QLatin1Char(' '));
    text.remove(QString(QLatin1Char(' ')) + mark);
    return text;
}

// The first word, then every later word that is not empty, one blank between.
QString joinWords(const QStringList &words)
{
    QString out = words.value(0);
    for (qsizetype i = 1; i < words.size(); ++i) {
        if (!words[i].isEmpty()) {
            out += QLatin1Char(' ');
            out += words[i];
        }
    }
    return out;
}

QString parametersForLog(const QString &params)
{
    if (params.isEmpty())
        return QStringLiteral("no parameters");
    return QString::number(params.count(QLatin1Char(' ')) + 1) + QStringLiteral(" parameters");
}

} // namespace

// What one call of parse shares with its word passes. Words are emptied, never removed, so an
// index stays good through the whole line. Reference "$n" is params[n - 1]. paramsText keeps the
// parameters as they came in, for user identifiers; the "#" that handleWord may put before an
// entry of params does not reach it.
struct IdentifierEngine::State {
    int key = 0;
    QString paramsText;
    QStringList words;
    QStringList params;
    bool fail = false;
    bool color = false;
};

// Without sources the program's own are made, so the other methods use m_sources without a check.
IdentifierEngine::IdentifierEngine(std::shared_ptr<IdentifierSources> sources)
    : m_sources(sources ? std::move(sources) : MakeProgramSources())
{
}

clsServer *IdentifierEngine::server(int key) const
{
    // Key 0 stands for no connection. The result may be null; code that cannot go on without a
    // connection calls requireServer.
    const auto &connections = program().Connections;
    return connections && key != 0 ? connections->Server(qint16(key)) : nullptr;
}

clsServer *IdentifierEngine::requireServer(int key) const
{
    clsServer *s = server(key);
    if (!s)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
    return s;
}

void IdentifierEngine::limitHit(const QString &where)
{
    // Nest clears the flag when an outermost evaluation starts, so a line that meets the limit in
    // many words still logs once.
    if (m_limitLogged)
        return;
    m_limitLogged = true;
    LogError(Module, where, 28, QStringLiteral("Identifiers nest too deep; the word was left as written"));
}

qint64 IdentifierEngine::ticks() const
{
    return Ticks ? Ticks() : TickCount();
}

// One generator seeded once: seeding again from the clock at every draw, as
// $rnd and the random lines once did, gave one number for every draw within
// the clock's tick.
double IdentifierEngine::random() const
{
    const double r = Random ? Random() : QRandomGenerator::global()->generateDouble();
    // A value outside the range, which a replaced Random could give, becomes 0. Callers multiply
    // by a count and round down, so 1.0 with a count of 6 would give 6 where 5 is the highest
    // allowed.
    return r < 0 || r >= 1 ? 0 : r;
}

// ---- The evaluator's entry points -------------------------------------------

QString IdentifierEngine::ParseIdentifiers(QString &text, int connectionKey, const QString &params)
{
    QString prepared;
    QString result;
    try {
        result = parse(text, connectionKey, params, &prepared);
    } catch (const LimitReached &) {
        // Only when a script that an identifier called evaluates again.
        limitHit(QStringLiteral("ParseIdentifiers"));
        prepared = TrimBlanks(text);
        result = prepared;
    }
    // text gets the prepared form even when the result is empty, as after an error or an
    // unanswered prompt.
    text = UnprotectText(prepared);
    return UnprotectText(result);
}

QString IdentifierEngine::IdentifiersNoServer(const QString &text)
{
    try {
        return UnprotectText(noServer(TrimBlanks(text)));
    } catch (const LimitReached &) {
        limitHit(QStringLiteral("IdentifiersNoServer"));
        return TrimBlanks(text);
    }
}

// ---- One evaluation -----------------------------------------------------------

QString IdentifierEngine::parse(const QString &text, int key, const QString &params, QString *prepared)
{
    // Must come first: past the limit it throws before prepared is set, and ParseIdentifiers then
    // fills that in itself. Its destructor lowers the depth on every way out, exceptions included.
    Nest nest(*this);
    QString t = TrimBlanks(text);
    if (prepared)
        *prepared = t;
    if (t.isEmpty())
        return QString();

    t = noServer(t);
    t.replace(IdentifierMarks::Bar, QLatin1Char('|'));
    if (prepared)
        *prepared = t;

    // Prompts are the one item that works without a connection.
    if (key != 0) {
        // The words need this connection and the current one, which "$currentserver" and its like
        // read. If either is gone, the text goes back with only the connection-free part done.
        if (!server(key) || !server(program().CurrentServerKey))
            return t;
    } else if (!t.contains(QLatin1String("$$?"))) {
        return t;
    }

    State state;
    state.key = key;
    state.paramsText = params;
    // Every blank splits, so two blanks in a row make an empty word, which joinWords drops. An
    // empty parameter keeps its number: with "a", two blanks and "b", "$3" is "b".
    state.words = t.split(QLatin1Char(' '));
    if (!params.isEmpty())
        state.params = params.split(QLatin1Char(' '));

    int index = 0;
    try {
        // handleWord may move index forward, past the words that a prompt used up.
        for (index = 0; index < state.words.size(); ++index)
            handleWord(state, index);
    } catch (const RuntimeError &e) {
        // The line names the text cut short, its passwords starred, and only
        // the number of parameters: an alias's parameters may be a password.
        LogError(Module,
                 QStringLiteral("ParseIdentifiers:") + QString::number(index) + QLatin1Char(':') + TextForLog(t)
                     + QLatin1Char(':') + parametersForLog(params),
                 e.number(), e.text());
        return QString();
    } catch (const std::exception &e) {
        LogError(Module, QStringLiteral("ParseIdentifiers:") + QString::number(index), 0, QString::fromUtf8(e.what()));
        return QString();
    }

    QString result = joinWords(state.words);
    // A lone character 3 ends the colour, so text put after this line is not tinted.
    if (state.color)
        result += QChar(3);
    result = removeJoinMarks(result);
    // An unanswered prompt takes effect only here, so the words after it are still evaluated and
    // later prompts still appear.
    return state.fail ? QString() : result;
}

// Runs one word through the passes W1 to W7. A pass that settles the word stores it and returns,
// so the order decides which reading wins: "$chan" is a named identifier, while "$chan(#c)" falls
// through to W2. Otherwise the next pass sees what the last one left in word.
void IdentifierEngine::handleWord(State &state, int &index)
{
    QString word = state.words[index];
    if (word.isEmpty())
        return;

    // W1: the named connection identifiers.
    if (namedConnection(state, word)) {
        state.words[index] = word;
        return;
    }

    // W2: function-style identifiers and the "$-$" escape.
    bool evaluated = false;
    // For "$-$me" this gives "$me" with evaluated still false. The word goes on, but the named
    // pass is already behind it.
    word = checkExtra(word, state.key, evaluated);
    if (evaluated) {
        state.words[index] = word;
        return;
    }

    // W3, W4: prompts.
    bool channelPrompt = false;
    if (word.startsWith(QLatin1String("#$$?"))) {
        word.remove(0, 1);
        channelPrompt = true;
    }
    if (word.startsWith(QLatin1String("$$?"))) {
        const int first = index;
        prompt(state, index, word, channelPrompt);
        // A prompt over several words has stored its answer and moved index to its closing word. A
        // one-word prompt leaves the answer in word, which goes on through the passes below.
        if (index != first)
            return;
    }

    // W5: a channel parameter.
    if (word.startsWith(QLatin1String("#$"))) {
        qsizetype end = 2;
        while (end < word.size() && isDigit(word.at(end)))
            ++end;
        bool ok = false;
        // The cut at twelve digits keeps toLongLong within range. "#$" with no digits gives 0,
        // which the check below rejects, as it does any number when there are no parameters.
        const qint64 n = end > 2 ? word.mid(2, qMin<qsizetype>(end - 2, 12)).toLongLong(&ok) : 0;
        if (n < 1 || n > state.params.size())
            throw RuntimeError(9, QStringLiteral("Subscript out of range"));
        clsServer *s = requireServer(state.key);
        QString &param = state.params[n - 1];
        // Later references to the same parameter see the "#" form too.
        if (!s->IsValidChannel(param))
            param.prepend(QLatin1Char('#'));
        state.words[index] = ProtectValue(param);
        return;
    }

    // W6: a colour word.
    if (word.startsWith(QLatin1String("$color"))) {
        // The shortest full form, "$color(4)", has 9 characters. For "$color(4)hi" the value is
        // "4", and "$color(4)" is replaced by character 3 and "4", with "hi" left after the code.
        if (word.size() > 8) {
            state.color = true;
            QString value;
            try {
                value = UnprotectText(bracketValue(word, state.key));
            } catch (const LimitReached &) {
                limitHit(QStringLiteral("GetBracketValue"));
            }
            const qsizetype close = word.indexOf(QLatin1Char(')'));
            if (close >= 0 && IsNumericText(value))
                word.replace(word.left(close + 1), QChar(3) + value);
        }
        state.words[index] = word;
        return;
    }

    // W7: parameter references, then the user identifiers. A parameter's
    // value is literal; what the user wrote around an empty one is compared.
    parameterReferences(state, word);
    if (!IsLiteralWord(word))
        word = userIdentifier(word, state.key, state.paramsText);
    state.words[index] = word;
}

// Replaces word when the whole of it, in any letter case, is a name in the table. The return value
// says that the name was known, not that it had a value: some cases return true early and keep the
// word as written. A connection that is needed but missing throws error 91, which parse turns into
// an empty result.
bool IdentifierEngine::namedConnection(State &state, QString &word)
{
    // Every name begins with "$" but "#".
    if (word.at(0) != QLatin1Char('$') && word != QLatin1String("#"))
        return false;
    const auto &table = namedTable();
    const auto it = table.constFind(word.toLower());
    if (it == table.cend())
        return false;

    const int key = state.key;
    Program &p = program();
    auto setting = [&](int index) { return requireServer(key)->ServerSetting(index); };
    auto favorite = [&]() {
        clsServer *s = requireServer(key);
        const auto entry = p.FavoriteServers ? p.FavoriteServers->Item(qint16(KeyOfListIndex(s->ListIndex())))
                                             : colServerSetting::Record();
        if (!entry)
            throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
        return entry;
    };
    auto away = [&]() { return setting(15) == QLatin1String("True"); };

    QString value;
    switch (*it) {
    case Named::LongIp: {
        clsServer *s = requireServer(key);
        quint32 v4 = 0;
        const bool ok = s->SocketLocalAddress().toIPv4(&v4);
        // No local IPv4 address reads as the parser's failure value, -1.
        value = QString::number(UnsignedValue(ok ? qint32(v4) : -1));
        break;
    }
    case Named::Me: value = setting(9); break;
    case Named::FullName: value = setting(8); break;
    case Named::FullHost: value = setting(6); break;
    case Named::Host: value = setting(7); break;
    case Named::Ident: value = setting(5); break;
    case Named::QuitMessage: value = setting(16); break;
    case Named::ServerMode: value = QLatin1Char('+') + setting(17); break;
    case Named::Channels: {
        // The connection can be missing here: parse admits key 0 for a text with prompts, and a
        // connection may close while a prompt is open.
        if (!server(key)) {
            // Comparing a window's connection with none is the failure.
            if (m_sources->ChannelWindowCount() > 0)
                requireServer(key);
            return true;
        }
        QStringList names;
        for (const auto &window : m_sources->ChannelWindows(key))
            names.append(window->ChannelName());
        if (names.isEmpty())
            return true;
        value = names.join(QLatin1Char(' '));
        break;
    }
    case Named::AwayReason: value = away() ? setting(12) : QStringLiteral("Not Away"); break;
    case Named::AwayTime:
        // Setting 13 is a tick count in milliseconds on the same clock as ticks(), so a difference
        // of 65000 reaches FormatDuration as 65.0.
        value = away() ? FormatDuration(double(ticks() - setting(13).toLongLong()) / 1000.0, true)
                       : QStringLiteral("0");
        break;
    case Named::TotalChannels: value = QString::number(m_sources->ChannelWindowCount()); break;
    case Named::AwayNick: value = setting(11); break;
    case Named::Away: value = setting(15); break;
    case Named::ServerNumber: value = QString::number(key); break;
    case Named::BncServer: value = favorite()->BNCServer(); break;
    case Named::BncPort: value = favorite()->BNCPort(); break;
    case Named::BncPass: value = favorite()->BNCPassword(); break;
    case Named::BncUser: value = favorite()->BNCUser(); break;
    case Named::Server: value = setting(0); break;
    case Named::Port: value = setting(4); break;
    // True once the connection speaks TLS with an accepted certificate.
    case Named::Ssl: value = requireServer(key)->IsSecure() ? QStringLiteral("True") : QStringLiteral("False"); break;
    case Named::Network: value = setting(2); break;
    // The "current" names read the program's current connection, not the one the text is evaluated
    // for, so they can differ from "$server" and "$network".
    case Named::CurrentServer: value = requireServer(p.CurrentServerKey)->ServerSetting(0); break;
    case Named::CurrentServerNumber: value = QString::number(p.CurrentServerKey); break;
    case Named::CurrentNetwork: value = requireServer(p.CurrentServerKey)->ServerSetting(2); break;
    case Named::CurrentChannel: {
        const ActiveWindowFacts active = m_sources->ActiveWindow();
        // With no channel window active the word stays as written, so a lone "#" in ordinary text
        // survives.
        if (!active.present || active.kind != WindowKind::Channel)
            return true;
        value = active.name;
        break;
    }
    case Named::Timers: {
        requireServer(key);
        // A connection whose list went with its socket has no timers.
        const auto timers = m_sources->Timers(key);
        // Here a missing list counts as 0, while timerValue throws for it.
        value = QString::number(timers ? timers->Count() : 0);
        break;
    }
    }
    word = ProtectValue(value);
    return true;
}

// Asks the user for a value and puts it where the prompt stood. For the words $$?="Your and name"
// the opening is Your, the search stops at name", and the question is Your name. The words it used
// are emptied, the answer goes to the first of them and index ends on the last, so the caller's
// loop goes on behind the prompt.
void IdentifierEngine::prompt(State &state, int &index, QString &word, bool channelPrompt)
{
    const qsizetype eq = word.indexOf(QLatin1Char('='));
    const QString opening = eq >= 0 ? word.mid(eq + 2) : word.mid(1);
    QString question;
    QString title;
    int closing = index;
    if (opening.endsWith(QLatin1Char('"'))) {
        question = opening.chopped(1);
        title = QStringLiteral("Enter a Value");
    } else {
        int j = index + 1;
        while (j < state.words.size() && !state.words[j].endsWith(QLatin1Char('"')))
            ++j;
        // A question with no closing quote throws, and parse then gives up the line.
        if (j >= state.words.size())
            throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"));
        QStringList parts{opening};
        for (int k = index + 1; k <= j; ++k) {
            if (!state.words[k].isEmpty())
                parts.append(state.words[k]);
            state.words[k].clear();
        }
        question = parts.join(QLatin1Char(' '));
        question.chop(1);
        title = QStringLiteral("Enter A Value");
        closing = j;
    }

    const std::optional<QString> answer = prompter().InputBox(UnprotectText(question), title, QString());
    QString value = answer.value_or(QString());
    // A cancelled box and an empty answer count alike: both make the line's result empty.
    if (value.isEmpty())
        state.fail = true;
    if (channelPrompt) {
        // Looked up after the answer: the connection may have closed meanwhile.
        clsServer *s = requireServer(state.key);
        if (!s->IsValidChannel(value)) {
            s->ChannelTypeCount(); // makes "#" and "&" when the server named no types
            value.prepend(s->ChannelTypeIndex(0));
        }
    }
    word = value;
    if (closing != index) {
        state.words[index] = value;
        index = closing;
    }
}

// Replaces "$n" and "$n-" inside word, where n has one or two digits. For the parameters "a b c",
// "$2" gives "b", "$2-" gives "b c", and "$7" or "$7-" gives the last one, "c". "$0" throws,
// unless there are no parameters at all.
void IdentifierEngine::parameterReferences(State &state, QString &word)
{
    const QStringList &params = state.params;
    qsizetype pos = 0;
    while (pos < word.size()) {
        if (word.at(pos) != QLatin1Char('$') || pos + 1 >= word.size() || !isDigit(word.at(pos + 1))) {
            ++pos;
            continue;
        }
        int n = word.at(pos + 1).unicode() - '0';
        qsizetype length = 2;
        if (pos + 2 < word.size() && isDigit(word.at(pos + 2))) {
            n = n * 10 + (word.at(pos + 2).unicode() - '0');
            length = 3;
        }
        const bool range = pos + length < word.size() && word.at(pos + length) == QLatin1Char('-');
        const QString written = word.mid(pos, length) + (range ? QStringLiteral("-") : QString());

        QString value;
        if (params.isEmpty()) {
            value.clear();
        } else if (n >= params.size()) {
            value = params.last();
        } else if (n < 1) {
            throw RuntimeError(9, QStringLiteral("Subscript out of range"));
        } else if (!range) {
            value = params[n - 1];
        } else {
            value = params.mid(n - 1).join(QLatin1Char(' '));
            value.remove(written);
        }
        // A one-digit reference also changes the start of a longer one ("$1" in "$12").
        word.replace(written, ProtectValue(value));
        pos += 2;
    }
}

// Compares the whole word, letter case included, with each entry in turn; the first usable match
// wins. Entries with an empty name are skipped, which covers the one that an otherwise empty table
// holds, and so are values that begin with "/!".
QString IdentifierEngine::userIdentifier(const QString &word, int key, const QString &params)
{
    // A copy: an evaluation may reload the table.
    const QList<IdentifierEntry> table = program().IdentifierTable;
    for (const IdentifierEntry &entry : table) {
        if (entry.Name.isEmpty() || entry.Name != word || entry.Value.startsWith(QLatin1String("/!")))
            continue;
        try {
            // The value is evaluated afresh every time; what it gives is final.
            return ProtectValue(parse(entry.Value, key, params));
        } catch (const LimitReached &) {
            // An identifier that names itself recurses until Nest throws. The innermost call
            // catches that and returns the word, which the outer calls pass on as their value.
            limitHit(QStringLiteral("ParseIdentifiers"));
            return word;
        }
    }
    return word;
}

// ---- Installation ---------------------------------------------------------------

void InstallIdentifiers(std::shared_ptr<IdentifierSources> sources)
{
    Program &p = program();
    // A null sources is passed on as it is; the engine's constructor fills it in.
    p.Identifiers = std::make_shared<IdentifierEngine>(std::move(sources));
    p.Aliases = std::make_shared<AliasFiles>();
    p.MakeUserTimerList = [] { return MakeColTimerList(); };
}
