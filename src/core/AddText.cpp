#include "core/AddText.h"

#include "core/Alerts.h"
#include "core/ChatText.h"
#include "core/ChatView.h"
#include "core/Emoticons.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "platform/Clock.h"

namespace {

// Ranges of the text that emoticons must leave alone (a picture there broke
// the link or hid who spoke): links and "<nick>"
// tokens, in text order.
QList<std::pair<qsizetype, qsizetype>> protectedRanges(const ChatLine &line)
{
    QList<std::pair<qsizetype, qsizetype>> ranges;
    for (const ChatLink &l : line.links)
        ranges.append({l.start, l.start + l.length});
    const QString &t = line.text;
    qsizetype i = t.indexOf(QLatin1Char('<'));
    while (i >= 0 && i + 1 < t.size()) {
        qsizetype j = i + 1;
        while (j < t.size() && !t.at(j).isSpace() && t.at(j) != QLatin1Char('<') && t.at(j) != QLatin1Char('>'))
            ++j;
        if (j < t.size() && t.at(j) == QLatin1Char('>') && j > i + 1) {
            ranges.append({i, j + 1});
            i = t.indexOf(QLatin1Char('<'), j + 1);
        } else {
            i = t.indexOf(QLatin1Char('<'), j);
        }
    }
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

} // namespace

void FindEmoticons(ChatLine &line)
{
    const EmoticonList &list = emoticons();
    if (list.Count() == 0)
        return;
    const auto ranges = protectedRanges(line);
    for (const ChatRun &run : line.runs) {
        qsizetype at = run.start;
        const qsizetype end = run.start + run.length;
        for (const auto &[from, to] : ranges) {
            if (to <= at || from >= end)
                continue;
            if (from > at)
                list.Match(line.text, at, from - at, line.pictures);
            at = std::max(at, to);
        }
        if (at < end)
            list.Match(line.text, at, end - at, line.pictures);
    }
}

namespace {
// record: raise the alerts and write the log; show: render into the view.
void addText(ChatView *rtbBox, const QString &strText, int intColor, bool bInPlace, bool record)
{
    if (strText.isEmpty())
        return;
    const QString module = QStringLiteral("modAddtext");
    bool logged = false;
    // Each step on its own: a failing one is logged and the next runs. The
    // procedure text (with the log's file once the line went there) is made
    // only when a step fails.
    // "ParseRTFData:<step>:<log file>:<log path>"; the log file is 1 once the
    // line went to an open log, else 0.
    const auto procedure = [&](int n) {
        const QString logPath = logged && rtbBox->Log() ? rtbBox->Log()->OpenPath() : QString();
        return QStringLiteral("ParseRTFData:%1:%2:%3").arg(n).arg(logPath.isEmpty() ? 0 : 1).arg(logPath);
    };
    const auto step = [&](int n, auto body) {
        try {
            body();
        } catch (...) {
            Guarded(module, procedure(n), [] { throw; });
        }
    };
    const QString text = ExpandColorNotation(strText);
    if (!rtbBox) {
        // Every later step needs the view: one line says so for all of them.
        LogError(module, QStringLiteral("ParseRTFData:3:0:"), 91, QStringLiteral("Object variable not set"));
        return;
    }
    const bool logOnly = record && program().LogsOnly > 0;
    if (record) {
        if (!logOnly)
            step(3, [&] { AlertNewLine(rtbBox, TickCount()); });
        step(4, [&] {
            if (rtbBox->Log()) {
                rtbBox->Log()->Write(rtbBox->LogTarget(), text);
                logged = true;
            }
        });
    }
    if (logOnly)
        return;
    const GlobalSettings &s = program().Settings;
    ChatLine line;
    bool parsed = false;
    step(10, [&] {
        ChatParseOptions options;
        options.color = intColor;
        options.background = rtbBox->BackgroundIndex();
        options.extraFonts = s.ExtraFonts;
        // The view shows a text up to its first NUL, as a text box does (a
        // script's GetText ends in one); the log keeps what was written.
        const qsizetype nul = text.indexOf(QChar(0));
        const QString shown = nul < 0 ? text : text.left(nul);
        line = ParseChatLine(s.NoColorMode ? ParseRTFData(shown) : shown, options);
        if (rtbBox->URLDetect())
            line.links = FindLinks(line.text);
        parsed = true;
    });
    if (!line.badFontSize.isNull())
        LogError(module, procedure(10), 13, QStringLiteral("Type mismatch: font size \"%1\"").arg(line.badFontSize));
    if (!parsed)
        return;
    step(12, [&] {
        if (rtbBox->Role() != ChatViewRole::Console && s.Emoticons && !bInPlace) {
            FindEmoticons(line);
            // The settings file has the last word: a switch written there
            // turns the pictures off although the record says on. Asked only
            // for lines that have a picture.
            if (!line.pictures.isEmpty() &&
                ReadKey(program().MainIniPath, Ini::Main::Emoticons) != QLatin1String("1"))
                line.pictures.clear();
        }
    });
    step(13, [&] { rtbBox->InsertLine(line, intColor, bInPlace); });
}
} // namespace

void AddTextToRTB(ChatView *rtbBox, const QString &strText, int intColor, bool bInPlace)
{
    addText(rtbBox, strText, intColor, bInPlace, true);
}

void ReplayTextToRTB(ChatView *rtbBox, const QString &strText, int intColor, bool bInPlace)
{
    addText(rtbBox, strText, intColor, bInPlace, false);
}

void RecordLineWithoutView(ChildWindow *host, ChatLogWriter *log, const ChatLogTarget &target,
                           const QString &strText)
{
    if (strText.isEmpty())
        return;
    const QString module = QStringLiteral("modAddtext");
    if (program().LogsOnly == 0)
        Guarded(module, QStringLiteral("ParseRTFData:3:0:"), [&] { AlertNewLine(host, TickCount()); });
    Guarded(module, QStringLiteral("ParseRTFData:4:0:"), [&] {
        if (log)
            log->Write(target, ExpandColorNotation(strText));
    });
}

void ShowRestoredLine(ChatView *rtbBox, const QString &strText, int intColor)
{
    if (!rtbBox || strText.isEmpty())
        return;
    Guarded(QStringLiteral("modAddtext"), QStringLiteral("ShowRestoredLine"), [&] {
        ChatParseOptions options;
        options.color = intColor;
        options.background = rtbBox->BackgroundIndex();
        ChatLine line = ParseChatLine(ParseRTFData(strText), options);
        if (rtbBox->URLDetect())
            line.links = FindLinks(line.text);
        rtbBox->InsertLine(line, intColor, false, true);
    });
}
