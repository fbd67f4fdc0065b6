#pragma once
// Fakes shared by the input line tests: a recording interpreter, scripted
// value hooks, a prompter that answers from a queue, a host that records what
// the input line asks of the main window, and chat windows with a view.

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "core/ChatView.h"
#include "core/Program.h"
#include "core/Services.h"
#include "mainwindow/InputLine.h"
#include "windows/ChildWindowBase.h"

// Entry i of lines and entry i of contexts belong to the same call. Both are stored before onLine
// runs, so a callback that feeds in another line gets that one recorded after its own.
struct RecordingInterpreter : CommandInterpreter {
    QStringList lines;
    QList<CommandContext> contexts;
    std::function<void(const QString &)> onLine;
    void ParseCommands(const QString &line, int, const CommandContext &context) override
    {
        lines << line;
        contexts << context;
        if (onLine)
            onLine(line);
    }
};

struct ScriptedHooks : ScriptHost {
    // name -> what the hook does with its argument; returns the hook's text.
    std::map<QString, std::function<QString(ScriptArgs &)>> hooks;
    QStringList calls; // "NAME:argument"
    bool RunScript(bool, const QString &, const ScriptArgs &) override { return false; }
    // The call is recorded even when no hook has the name; the result is then an empty string. The
    // hook gets args by reference, so its changes reach the caller.
    QString RunScriptValue(const QString &name, ScriptArgs &args) override
    {
        calls << name + QLatin1Char(':') + args.value(0).toString();
        auto it = hooks.find(name);
        return it == hooks.end() ? QString() : it->second(args);
    }
    QString RunRawHook(const QString &, const QString &, const QString &, const QString &, qint16) override
    {
        return {};
    }
    bool HasProcedure(const QString &name) const override { return hooks.count(name) != 0; }
};

// With its queue empty, MessageBox answers Ok and InputBox answers nullopt. Queue a nullopt to
// have one prompt return no text while later prompts still get theirs.
struct QueuePrompter : Prompter {
    std::deque<std::optional<QString>> inputs;
    std::deque<int> buttons;
    QStringList asked;    // input box prompts
    QStringList messages; // "title|text"
    int MessageBox(const QString &text, int, const QString &title) override
    {
        messages << title + QLatin1Char('|') + text;
        if (buttons.empty())
            return Prompter::Ok;
        const int b = buttons.front();
        buttons.pop_front();
        return b;
    }
    std::optional<QString> InputBox(const QString &prompt, const QString &, const QString &) override
    {
        asked << prompt;
        if (inputs.empty())
            return std::nullopt;
        auto answer = inputs.front();
        inputs.pop_front();
        return answer;
    }
};

struct RecordingHost : InputHost {
    QStringList calls;
    // Turns null when the view is destroyed, after which ActiveChatView uses the base class again.
    QPointer<ChatView> view;
    bool helpMode = false;
    std::function<QStringList(ChildWindow *)> members;
    std::function<void(ChildWindow *)> activate;
    void ActivateWindow(ChildWindow *w) override { activate ? activate(w) : InputHost::ActivateWindow(w); }
    void FocusInput(const QString &from) override { calls << QStringLiteral("FocusInput:") + from; }
    bool HelpMode() const override { return helpMode; }
    void ColorButtonClick() override { calls << QStringLiteral("Color"); }
    void EmoticonButtonClick() override { calls << QStringLiteral("Emoticon"); }
    void HelpButtonClick() override { calls << QStringLiteral("Help"); }
    void ClosePickersForSend() override { calls << QStringLiteral("ClosePickers"); }
    void ShowInputTip(QWidget *) override { calls << QStringLiteral("Tip"); }
    ChatView *ActiveChatView() override { return view ? view.data() : InputHost::ActiveChatView(); }
    QStringList ChannelMembers(ChildWindow *w) override { return members ? members(w) : InputHost::ChannelMembers(w); }
};

// A chat window with one text view of its kind's role.
class TestChatWindow : public ChildWindowBase {
public:
    // Kinds other than Query and Console get the Channel role. The window is the view's Qt parent
    // and so deletes it.
    TestChatWindow(WindowKind kind, const QString &name)
        : ChildWindowBase(kind), m_name(name),
          m_view(new ChatView(kind == WindowKind::Query     ? ChatViewRole::Query
                              : kind == WindowKind::Console ? ChatViewRole::Console
                                                            : ChatViewRole::Channel,
                              this))
    {
    }
    WindowFacts Facts() const override
    {
        WindowFacts f;
        f.name = m_name;
        f.caption = m_name;
        return f;
    }
    ChatView *View() const { return m_view; }

private:
    QString m_name;
    ChatView *m_view;
};
