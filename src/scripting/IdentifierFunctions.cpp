// The function-style identifiers: $timer(...), $chan(...), $mask(...),
// $nick(...), $rnd(...), with their bracket evaluation, and the "$-$" escape.
#include <algorithm>
#include <cmath>

#include "connection/server/clsServer.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "scripting/IdentifierEngine.h"
#include "scripting/IdentifierText.h"
#include "scripting/colTimerList.h"

namespace {

const QString IdentifierFunctionsModule = QStringLiteral("modParseIdentifiers");

QString truth(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

bool isAllDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Must use the same test as BanMaskHost: maskValue leaves out "*." exactly when that method
// returns a numeric address ending in ".*".
bool isDottedNumericHost(const QString &address)
{
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    const QStringList labels = (at < 0 ? address : address.mid(at + 1)).split(QLatin1Char('.'));
    return labels.size() == 4 && std::all_of(labels.cbegin(), labels.cend(), isAllDigits);
}

// An unlisted property gives an empty text here, whereas userProperty reports it so that the word
// stays as written. Both compare with letter case, so ".Topic" is unlisted.
QString channelProperty(const IdentifierChannel &window, const QString &property)
{
    if (property == QLatin1String("mode"))
        return window.ModeString();
    if (property == QLatin1String("topic"))
        return window.Topic();
    if (property == QLatin1String("key"))
        return window.ChannelKey();
    if (property == QLatin1String("limit"))
        return QString::number(window.Limit());
    if (property == QLatin1String("hwnd"))
        return QString::number(window.WindowHandle());
    return QString();
}

// nullopt for a property that is not listed: the word then stays as written.
std::optional<QString> userProperty(const IdentifierUser &user, const QString &property)
{
    if (property == QLatin1String("mode"))
        return user.Mode;
    if (property == QLatin1String("host"))
        return user.Host;
    if (property == QLatin1String("mask"))
        return user.Nick + QLatin1Char('!') + user.Ident + QLatin1Char('@') + user.Host;
    if (property == QLatin1String("nick"))
        return user.Nick;
    if (property == QLatin1String("ident"))
        return user.Ident;
    if (property == QLatin1String("op"))
        return truth(user.Opped);
    if (property == QLatin1String("voice"))
        return truth(user.Voiced);
    if (property == QLatin1String("user"))
        return truth(user.UserMode);
    if (property == QLatin1String("halfop"))
        return truth(user.HalfOpped);
    if (property == QLatin1String("admin"))
        return truth(user.Admin);
    if (property == QLatin1String("owner"))
        return truth(user.Owner);
    if (property == QLatin1String("sop"))
        return truth(user.Sopped);
    if (property == QLatin1String("ircop"))
        return truth(user.IrcOp);
    if (property == QLatin1String("ownerx"))
        return truth(user.OwnerX);
    return std::nullopt;
}

} // namespace

// ---- Public entry points --------------------------------------------------------

QString IdentifierEngine::CheckExtraIdentifier(const QString &word, int connectionKey)
{
    bool evaluated = false;
    return UnprotectText(checkExtra(word, connectionKey, evaluated));
}

QString IdentifierEngine::GetBracketValue(const QString &word, int connectionKey)
{
    try {
        // LimitReached is a private type that callers outside the engine cannot name, so it has to
        // stop here.
        return UnprotectText(bracketValue(word, connectionKey));
    } catch (const LimitReached &) {
        limitHit(QStringLiteral("GetBracketValue"));
        return QString();
    }
}

QString IdentifierEngine::SeperateValues(const QString &text, int connectionKey)
{
    try {
        return UnprotectText(separate(text, connectionKey));
    } catch (const LimitReached &) {
        limitHit(QStringLiteral("SeperateValues"));
        return QString();
    }
}

QString IdentifierEngine::GetPropertyName(const QString &word)
{
    // Without a dot or brackets there is no property, and the value functions then give their
    // default: "$timer(1)" the id, "$chan(1)" the name. "$chan(#c).topic" gives "topic".
    if (!word.contains(QLatin1Char('.')) || !word.contains(QLatin1Char('(')) || !word.contains(QLatin1Char(')')))
        return QString();
    return word.mid(word.lastIndexOf(QLatin1Char('.')) + 1);
}

qint32 IdentifierEngine::CountChar(const QString &text, QChar c)
{
    return qint32(text.count(c));
}

QString IdentifierEngine::BanMaskHost(const QString &address)
{
    const qsizetype at = address.indexOf(QLatin1Char('@'));
    const QString host = at < 0 ? address : address.mid(at + 1);
    const QStringList labels = host.split(QLatin1Char('.'));
    if (labels.size() == 4 && std::all_of(labels.cbegin(), labels.cend(), isAllDigits))
        return labels.mid(0, 3).join(QLatin1Char('.')) + QStringLiteral(".*");
    if (labels.size() <= 2)
        return host;
    return labels[labels.size() - 2] + QLatin1Char('.') + labels.last();
}

// ---- Evaluation -------------------------------------------------------------------

QString IdentifierEngine::checkExtra(const QString &word, int key, bool &evaluated)
{
    // Tells handleWord whether the word is finished. It is set first because the early returns
    // below leave it false, and the later passes may then still read the word.
    evaluated = false;
    if (!word.startsWith(QLatin1Char('$')))
        return word;
    // Seven characters hold the longest head, "$timer(". Only this copy is lowered, so names match
    // in any letter case while the arguments keep theirs. Each function's head includes the "(",
    // which keeps "$channel" from matching as "$chan(".
    const QString head = word.left(7).toLower();
    // Dropping two characters turns "$-$rnd(6)" into "$rnd(6)", which is returned without being
    // run.
    if (head.startsWith(QLatin1String("$-$")))
        return word.mid(2);

    enum class Function { None, Timer, Chan, Mask, Nick, Rnd } function = Function::None;
    if (head.startsWith(QLatin1String("$timer(")))
        function = Function::Timer;
    else if (head.startsWith(QLatin1String("$chan(")))
        function = Function::Chan;
    else if (head.startsWith(QLatin1String("$mask(")))
        function = Function::Mask;
    else if (head.startsWith(QLatin1String("$nick(")))
        function = Function::Nick;
    else if (head.startsWith(QLatin1String("$rnd(")))
        function = Function::Rnd;
    if (function == Function::None)
        return word;

    // Set before the work starts, so a word that fails below and comes back as written is final
    // too and does not enter the later passes.
    evaluated = true;
    int step = 0;
    try {
        step = 1;
        const QString args = bracketValue(word, key);
        const QString property = GetPropertyName(word);
        step = 2;
        QString value;
        switch (function) {
        case Function::Timer: value = timerValue(args, property, key); break;
        case Function::Chan: value = chanValue(args, property, key); break;
        case Function::Mask: value = maskValue(args); break;
        case Function::Nick: {
            const std::optional<QString> nick = nickValue(args, property, key);
            // nullopt means an unlisted property, and the word stays as written; an empty string
            // is a value and replaces the word.
            if (!nick)
                return word;
            value = *nick;
            break;
        }
        case Function::Rnd: value = rndValue(args); break;
        case Function::None: break;
        }
        return ProtectValue(value);
    } catch (const RuntimeError &e) {
        LogError(IdentifierFunctionsModule,
                 QStringLiteral("CheckExtraIdentifier:") + QString::number(step) + QLatin1Char(':') + TextForLog(word),
                 e.number(), e.text());
    } catch (const LimitReached &) {
        limitHit(QStringLiteral("CheckExtraIdentifier"));
    }
    return word;
}

// Evaluates what stands between the first "(" and the last ")". Inner brackets are worked off
// first: for "$rnd($rnd(1,3),9)" separate turns the inner text into, say, "2,9", and the method
// calls itself with "(2,9)", where no bracket is left and each piece is parsed. LimitReached
// passes through to the caller, so checkExtra can give back the whole word.
QString IdentifierEngine::bracketValue(const QString &word, int key)
{
    Nest nest(*this);
    int step = 0;
    try {
        step = 1;
        const qsizetype open = word.indexOf(QLatin1Char('('));
        if (open < 0 || !word.contains(QLatin1Char(')')))
            return QString();
        QString inner = word.mid(open + 1);
        const qsizetype close = inner.lastIndexOf(QLatin1Char(')'));
        // Reached for text such as ")(", where the only ")" stands before the "(".
        if (close < 0)
            throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"));
        inner.truncate(close);

        if (inner.contains(QLatin1Char('('))) {
            step = 2;
            if (CountChar(inner, QLatin1Char('(')) != CountChar(inner, QLatin1Char(')')))
                return QString();
            const QString separated = separate(inner, key);
            // The same text again would repeat for good ("$rnd((1),5)").
            if (separated == inner)
                throw LimitReached{};
            // The brackets go back on because this method strips one pair; without them the text
            // would give an empty value.
            return bracketValue(QLatin1Char('(') + separated + QLatin1Char(')'), key);
        }
        step = 3;
        if (inner.contains(QLatin1Char(','))) {
            QStringList pieces = inner.split(QLatin1Char(','));
            // Each piece is parsed alone, so blanks around it are trimmed and a failed piece
            // becomes empty without losing the others. The commas go back in because the value
            // functions cut the arguments there.
            for (QString &piece : pieces)
                piece = parse(TrimBlanks(piece), key, QString());
            return pieces.join(QLatin1Char(','));
        }
        return parse(inner, key, QString());
    } catch (const RuntimeError &e) {
        LogError(IdentifierFunctionsModule, QStringLiteral("GetBracketValue:") + QString::number(step) + QLatin1Char(':') + TextForLog(word),
                 e.number(), e.text());
    }
    return QString();
}

// Replaces groups of the form "$name(...)" in the text with their values. For "$rnd(1,3),9" the
// bracket is at 4, the "$" at 0 and the ")" at 8, so "$rnd(1,3)" is parsed and ",9" stays.
QString IdentifierEngine::separate(const QString &input, int key)
{
    Nest nest(*this);
    QString text = input;
    int step = 0;
    try {
        // Counted once. Each round looks up the i-th bracket afresh, since a replacement shifts
        // positions; going from the last to the first leaves the earlier brackets' numbers valid.
        const qint32 count = CountChar(text, QLatin1Char('('));
        // From the last opening parenthesis to the first: inner groups first.
        for (qint32 i = count; i >= 1; --i) {
            step = i;
            qsizetype k = -1;
            qint32 seen = 0;
            for (qsizetype c = 0; c < text.size(); ++c) {
                if (text.at(c) == QLatin1Char('(') && ++seen == i) {
                    k = c;
                    break;
                }
            }
            // Either the bracket went with an earlier replacement, or it is at position 0, where
            // no "$" can stand before it.
            if (k <= 0)
                continue;
            // The nearest "$" to the left starts the group. A bracket with none before it stays as
            // it is; if nothing else changes either, bracketValue sees the same text again and
            // stops.
            const qsizetype s = text.lastIndexOf(QLatin1Char('$'), k - 1);
            if (s < 0)
                continue;
            const qsizetype p = text.indexOf(QLatin1Char(')'), k);
            QString group;
            if (p < 0 || p == text.size() - 1) {
                group = text.mid(s);
            } else if (text.at(p + 1) != QLatin1Char('.')) {
                const qsizetype q = text.indexOf(QLatin1Char(')'), s);
                group = text.mid(s, q - s + 1);
            } else {
                // A property belongs to the group and runs to the next comma: in
                // "$chan(1).topic,5" the ")" is at 7 and the comma at 14, so "$chan(1).topic" is
                // the group.
                const qsizetype comma = text.indexOf(QLatin1Char(','), p);
                group = comma < 0 ? text.mid(s) : text.mid(s, comma - s);
            }
            // Replaces every copy of the group, so "$rnd(9),$rnd(9)" draws once and gives the same
            // number twice; the round for the other copy then finds no bracket.
            text.replace(group, parse(group, key, QString()));
        }
        return text;
    } catch (const RuntimeError &e) {
        LogError(IdentifierFunctionsModule, QStringLiteral("SeperateValues:") + QString::number(step) + QLatin1Char(':') + TextForLog(input),
                 e.number(), e.text());
    }
    return QString();
}

QString IdentifierEngine::timerValue(const QString &args, const QString &property, int key)
{
    const QString a = UnprotectText(args);
    if (a.isEmpty())
        return QString();
    // A missing connection, list or timer throws error 91, which checkExtra logs before it leaves
    // the word as written. An unlisted property gives an empty value instead.
    requireServer(key);
    const auto timers = m_sources->Timers(key);
    if (!timers)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
    const colTimerList::Timer timer = IsNumericText(a) ? timers->ItemNum(ToWholeNumber(a, 16)) : timers->Item(a);
    if (!timer)
        throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
    if (property.isEmpty() || property == QLatin1String("id"))
        return timer->TimerID();
    if (property == QLatin1String("repetitions") || property == QLatin1String("reps"))
        return QString::number(timer->TimerReps());
    if (property == QLatin1String("interval"))
        return QString::number(timer->TimerInterval());
    if (property == QLatin1String("command"))
        return timer->TimerCommand();
    return QString();
}

QString IdentifierEngine::chanValue(const QString &args, const QString &property, int key)
{
    // Looked for before UnprotectText, so that a comma which unprotecting brings back does not
    // count as a separator.
    if (args.contains(QLatin1Char(',')))
        return QString();
    const QString a = UnprotectText(args);
    if (IsNumericText(a)) {
        // Windows count from 1, and 0 asks how many there are, whatever the property. Without a
        // property a number gives the channel's name, while a name gives an empty value further
        // down.
        const qint32 n = ToWholeNumber(a, 32);
        requireServer(key);
        const auto windows = m_sources->ChannelWindows(key);
        if (n == 0)
            return QString::number(windows.size());
        if (n < 1 || n > windows.size())
            return QString();
        const auto &window = windows[n - 1];
        return property.isEmpty() ? window->ChannelName() : channelProperty(*window, property);
    }
    const auto window = m_sources->ChannelWindow(a, key);
    if (!window || property.isEmpty())
        return QString();
    return channelProperty(*window, property);
}

QString IdentifierEngine::maskValue(const QString &args)
{
    const qsizetype comma = args.indexOf(QLatin1Char(','));
    if (comma < 0)
        return QString();
    const QString address = UnprotectText(args.left(comma));
    const qint32 type = ToWholeNumber(UnprotectText(args.mid(comma + 1)), 16);
    if (!address.contains(QLatin1Char('!')) || !address.contains(QLatin1Char('@')))
        return QString();
    if (type < 0 || type > 10)
        return QString();

    const qsizetype bang = address.indexOf(QLatin1Char('!'));
    const QString nickBang = address.left(bang + 1);
    const QString userHost = address.mid(bang + 1);
    const QString atHost = address.mid(address.indexOf(QLatin1Char('@')));
    // The "@" may stand only before the "!", as in "a@b!c"; userHost then has none and counts as
    // the user as a whole.
    const qsizetype userAt = userHost.indexOf(QLatin1Char('@'));
    const QString user = userAt < 0 ? userHost : userHost.left(userAt);
    // "*." before a numeric short host ("1.2.3.*") would match nothing.
    const QString wildHost =
        (isDottedNumericHost(address) ? QString() : QStringLiteral("*.")) + BanMaskHost(address);

    switch (type) {
    case 0: return QStringLiteral("*!") + userHost;
    case 1: return QStringLiteral("*!*") + userHost;
    case 2: return QStringLiteral("*!*") + atHost;
    case 3: return QStringLiteral("*!*") + user + QLatin1Char('@') + wildHost;
    case 4: return QStringLiteral("*!*@") + wildHost;
    case 5: return address;
    case 6: return nickBang + QLatin1Char('*') + userHost;
    case 7: return nickBang + QLatin1Char('*') + atHost;
    case 8: return nickBang + QLatin1Char('*') + user + QLatin1Char('@') + wildHost;
    case 9: return nickBang + QStringLiteral("*@") + wildHost;
    default: return nickBang + QStringLiteral("*@*");
    }
}

std::optional<QString> IdentifierEngine::nickValue(const QString &args, const QString &property, int key)
{
    // A missing comma, channel window or user gives an empty value. nullopt comes only from
    // userProperty, for an unlisted property.
    const qsizetype comma = args.indexOf(QLatin1Char(','));
    if (comma < 0)
        return QString();
    const QString channel = UnprotectText(args.left(comma));
    const QString rest = UnprotectText(args.mid(comma + 1));
    const auto window = m_sources->ChannelWindow(channel, key);
    if (!window)
        return QString();
    const qint32 count = window->UserCount();

    if (IsNumericText(rest)) {
        const qint32 n = ToWholeNumber(rest, 32);
        if (!property.isEmpty()) {
            // With a property the number must name a user, so 0 and negative numbers give an empty
            // value. Without one, 0 gives the count and a negative number throws.
            const auto user = n >= 1 && n <= count ? window->UserAt(n) : std::nullopt;
            return user ? userProperty(*user, property) : QString();
        }
        if (n == 0)
            return QString::number(count);
        if (n > count)
            return QString();
        if (n < 0)
            throw RuntimeError(9, QStringLiteral("Subscript out of range"));
        const auto user = window->UserAt(n);
        return user ? user->Nick : QString();
    }

    // A nick alone gives its position in the list, counted from 1 like the numbers UserAt takes;
    // below 1 means not found.
    const qint32 position = window->NickNameNumber(rest);
    if (position < 1)
        return QString();
    if (property.isEmpty())
        return QString::number(position);
    const auto user = window->UserAt(position);
    return user ? userProperty(*user, property) : QString();
}

QString IdentifierEngine::rndValue(const QString &args)
{
    const qsizetype comma = args.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        const QString lowText = UnprotectText(args.left(comma));
        const QString highText = UnprotectText(args.mid(comma + 1));
        if (lowText.isEmpty() || highText.isEmpty())
            return QString();
        const qint64 low = ToWholeNumber(lowText, 32);
        const qint64 high = ToWholeNumber(highText, 32);
        if (low < 0 || high < 0 || high <= low)
            return QString();
        // low is included and high is not: for "5,8" the draw is floor(r * 3), 0 to 2, so the
        // result is 5 to 7.
        return QString::number(qint64(std::floor(random() * double(high - low))) + low);
    }
    const QString a = UnprotectText(args);
    if (a.isEmpty())
        return QString();
    const qint64 n = ToWholeNumber(a, 32);
    if (n < 1)
        return QString();
    // Here the upper end is included: with 6, floor(r * 6) is 0 to 5 and 1 is added, giving 1 to
    // 6.
    return QString::number(qint64(std::floor(random() * double(n))) + 1);
}
