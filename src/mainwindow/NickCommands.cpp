/*
 * Turns a nick-list popup item or nick button into command lines for the selected rows, and runs
 * such a line. ButtonCommandLines and PopupCommandLines walk the rows and pass each template to
 * ExpandNickCommand, which puts in that row's nick and host; RunNickCommand then takes one
 * finished line at a time. The line builders don't cut the rows to a limit, so the caller applies
 * NickRowLimit first.
 */
#include "mainwindow/NickCommands.h"

#include "core/IniHelpers.h"
#include "core/IrcHelpers.h"
#include "core/Services.h"
#include "scripting/IdentifierText.h"

namespace {

struct ButtonInfo {
    const char *side;
    const char *tip;
    const char *bottom;
    const char *key;
    const char *command;
};

// The position in the table is the button index, and button i + 10 shares entry i. The ban entry
// has a null command because its default depends on the row, so NickButtonDefault tests for null
// before it converts the text.
const ButtonInfo kButtons[10] = {
    {"+@", "OP Selected Nick", "Op", "op", "/mode # +o $nick"},
    {"-@", "DEOP Selected Nick", "DeOp", "deop", "/mode # -o $nick"},
    {"+V", "Voice Selected Nick", "Voice", "voice", "/mode # +v $nick"},
    {"-V", "DeVoice Selected Nick", "DeVoice", "devoice", "/mode # -v $nick"},
    {"+B", "Ban Selected Nick", "Ban", "ban", nullptr},
    {"+K", "Kick Selected Nick", "Kick", "kick", "/kick # $nick $$?=\"Enter Kick Reason\""},
    {"+W", "Whois Selected Nick", "Whois", "whois", "/whois $nick"},
    {"+Q", "Query Selected Nick", "Query", "query", "/query $nick"},
    {"+S", "DCC Send Selected Nick", "Send", "dccsend", "/dcc send $nick"},
    {"+C", "DCC Chat Selected Nick", "Chat", "dccchat", "/dcc chat $nick"},
};

// Private-use marks that no identifier name or command word contains.
const QChar kNickMark(0xE101);
const QChar kHostMark(0xE102);
const QChar kFullHostMark(0xE103);
const QChar kBanMaskMark(0xE104);

// Wraps any index into the table, negative ones too: 13 gives entry 3, and -1 gives ((-1 % 10) +
// 10) % 10 = 9.
const ButtonInfo &info(int index)
{
    return kButtons[((index % 10) + 10) % 10];
}

} // namespace

QString NickButtonKey(int index)
{
    return QLatin1String(info(index).key);
}

QString NickButtonDefault(int index, bool rowHasHost)
{
    const ButtonInfo &b = info(index);
    if (!b.command)
        return rowHasHost ? QStringLiteral("/ban # $host") : QStringLiteral("/ban # $nick");
    return QLatin1String(b.command);
}

QString NickButtonCaption(int index)
{
    // Index 3 shows "-V" at the side, while 13 shows "DeVoice" from the same entry.
    return QLatin1String(index < 10 ? info(index).side : info(index).bottom);
}

QString NickButtonTip(int index)
{
    return index < 10 ? QLatin1String(info(index).tip) : QString();
}

QString ExpandNickCommand(const QString &command, const NickRow &row, NickTemplate kind, int connectionKey)
{
    QString marked = command;
    if (kind == NickTemplate::Popup) {
        marked.replace(QStringLiteral("$nick"), kNickMark);
        marked.replace(QStringLiteral("$$1"), kNickMark);
        // $fullhost holds $host: it goes first so its tail is not read as $host.
        marked.replace(QStringLiteral("$fullhost"), kFullHostMark);
        marked.replace(QStringLiteral("$host"), kHostMark);
    } else {
        marked.replace(QStringLiteral("$nick"), kNickMark);
        marked.replace(QStringLiteral("$host"), kBanMaskMark);
    }
    // The nick and host must still be marks here. Filled in earlier, a nick holding "$" text would
    // be expanded as an identifier.
    QString expanded = ParseIdentifiersCopy(marked, connectionKey, QString());
    expanded.replace(kNickMark, row.nick);
    expanded.replace(kHostMark, row.host);
    expanded.replace(kFullHostMark, row.nick + QLatin1Char('!') + row.host);
    expanded.replace(kBanMaskMark, QStringLiteral("*!*") + row.host);
    return expanded;
}

void RunNickCommand(const QString &line, int connectionKey)
{
    if (line.isEmpty())
        return;
    CommandContext context;
    context.origin = CommandOrigin::Popup;
    context.networkText = true;
    ParseCommands(line, connectionKey, context);
}

int NickRowLimit(int maxModes)
{
    // Zero and negative values both count as no announced limit.
    return maxModes > 0 ? maxModes : 5;
}

QStringList PopupCommandLines(const QString &itemKey, const QList<NickRow> &rows, int connectionKey)
{
    QStringList lines;
    QString command = itemKey;
    // Must come before the test and split on "|", so that an escaped bar doesn't cut the command
    // in two.
    command.replace(QStringLiteral("\\|"), IdentifierMarks::Bar);
    if (!command.contains(QLatin1Char('|'))) {
        // A command without bars gets a "/" only if it lacks one, unlike the parts of a split
        // command below.
        if (!command.startsWith(QLatin1Char('/')))
            command.prepend(QLatin1Char('/'));
        for (const NickRow &row : rows)
            lines.append(ExpandNickCommand(command, row, NickTemplate::Popup, connectionKey));
    } else {
        // The parts form the outer loop: "op $nick|voice $nick" for rows A and B gives op A, op B,
        // voice A, voice B.
        for (const QString &part : command.split(QLatin1Char('|')))
            for (const NickRow &row : rows) {
                const QString expanded = ExpandNickCommand(part, row, NickTemplate::Popup, connectionKey);
                // An input prompt left empty cancels this part for this user.
                if (!expanded.isEmpty())
                    lines.append(QLatin1Char('/') + expanded);
            }
    }
    // The branch without bars appends its results untested, so empty expansions are dropped here.
    lines.removeAll(QString());
    return lines;
}

QStringList ButtonCommandLines(int index, const QList<NickRow> &rows, int connectionKey, const QString &mainIniPath)
{
    QStringList lines;
    for (const NickRow &row : rows) {
        // Read again for each row because the fallback command depends on whether that row has a
        // host.
        const QString command = ReadINI(mainIniPath, QStringLiteral("NickFunctions"), NickButtonKey(index),
                                        NickButtonDefault(index, !row.host.isEmpty()));
        const QString line = ExpandNickCommand(command, row, NickTemplate::Button, connectionKey);
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

QString NickOfRowText(const QString &text)
{
    return StripNickPrefix(text, true);
}
