#pragma once
// The chat text renderer: every line any chat window shows goes through
// AddTextToRTB. For one line it raises the alerts, writes the window's log,
// turns the control codes into format runs, finds web links and emoticon
// texts and appends the result to the view.

#include <QString>

class ChatView;

// Renders strText (with control codes; "\%C" stands for code 3) into the
// view in palette colour intColor. bInPlace false: appended at the end as a
// new line, the user's selection kept. bInPlace true: replaces the view's
// selection, with no line break and no emoticons (the topic box). An empty
// text does nothing at all. Never throws: a failing step is logged and the
// next step runs, so a line is still shown when its log fails and still
// logged when showing it fails.
void AddTextToRTB(ChatView *rtbBox, const QString &strText, int intColor, bool bInPlace);

// A window whose view is not built yet (opened in the background, not shown
// so far) keeps its lines: RecordLineWithoutView raises the alerts and writes
// the log of a line as AddTextToRTB would, and ReplayTextToRTB later shows
// it in the built view without alerting or logging it again.
class ChildWindow;
class ChatLogWriter;
struct ChatLogTarget;
void RecordLineWithoutView(ChildWindow *host, ChatLogWriter *log, const ChatLogTarget &target, const QString &strText);
void ReplayTextToRTB(ChatView *rtbBox, const QString &strText, int intColor, bool bInPlace);

// A line read back from a log: shown as it was written (its codes were
// stripped then; any left are stripped again), in one palette colour, links
// found, neither alerted nor logged.
void ShowRestoredLine(ChatView *rtbBox, const QString &strText, int intColor);

struct ChatLine;
// The renderer's emoticon step: finds the emoticon texts in the line's runs,
// outside links and outside "<nick>" tokens.
void FindEmoticons(ChatLine &line);
