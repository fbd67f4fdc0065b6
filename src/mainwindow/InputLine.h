#pragma once
// The input line: what the two input boxes of the main window do with the
// keys (txtEdit_KeyDown / txtInput_KeyDown / txtInput_KeyUp and the KeyPress
// handlers): sending a line, Tab completion, the history walk, control codes,
// finds, window switching, pastes. One InputLine serves both boxes; it is an
// event filter on them, so the box widgets stay plain Qt widgets.
//
// What the input line needs of the main window goes through InputHost; the
// default host does what it can without a main window (and says so where it
// cannot).

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "mainwindow/InputHistory.h"
#include "mainwindow/NickCompletion.h"

class ChildWindow;
class InputBox;
class QKeyEvent;
class QLineEdit;
class QPlainTextEdit;
class ChatView;
class QWidget;
struct InputKeyDecision;

class InputHost {
public:
    virtual ~InputHost() = default;
    // frmMain.FocusInput with Forced False.
    virtual void FocusInput(const QString &from);
    // The main window's help mode (the question-mark pointer).
    virtual bool HelpMode() const;
    // cmdColor_Click, cmdEmoticon_Click and the "?" button (cmdIRCHelp_Click).
    virtual void ColorButtonClick();
    virtual void EmoticonButtonClick();
    virtual void HelpButtonClick();
    // A line is being sent: hide the emoticon picker while emoticons are on,
    // unload the colour picker when the colour button opened it.
    virtual void ClosePickersForSend() {}
    // The click tip of the multi-line box in help mode.
    virtual void ShowInputTip(QWidget *box);
    // The rich text view in which finds and copies work: the console's view
    // of the current connection, the channel's, query's or DCC chat's text.
    virtual ChatView *ActiveChatView();
    // Channel window: its members' nicks in the order they were added.
    virtual QStringList ChannelMembers(ChildWindow *channel);
    // Makes a window the active one, visible, with the focus.
    virtual void ActivateWindow(ChildWindow *window);
    // Gives the active window the focus (Page Up / Page Down of the
    // multi-line box).
    virtual void FocusActiveWindow();
};

class InputLine : public QObject {
    Q_OBJECT
public:
    // Either box may be null (tests drive one of them).
    InputLine(QLineEdit *txtEdit, QPlainTextEdit *txtInput, QObject *parent = nullptr);
    ~InputLine() override;

    void setHost(std::shared_ptr<InputHost> host);
    InputHost &Host() const { return *m_host; }

    InputHistory &History() { return m_history; }
    NickCompletion &Completion() { return m_completion; }
    // frmMain.DoHistory.
    void DoHistory(const QString &text) { m_history.DoHistory(text); }


    // 1-based position of ActiveWindow in OpenWindows, 0 when not held.
    static int ActiveWindowIndex();

    // Asked before a paste of more than this many lines into the single-line
    // box runs them.
    static constexpr int PasteConfirmLines = 5;

Q_SIGNALS:
    // A typed line goes out (before the box is emptied).
    void lineSent();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Outcome { Pass, Consume };
    bool keyPress(InputBox &box, QKeyEvent *event);
    Outcome keyDown(InputBox &box, const InputKeyDecision &decision);
    // The KeyPress handler of a character code; consumed is set as soon as
    // the handler has consumed the key.
    void keyChar(InputBox &box, int code, bool ctrl, bool &consumed);
    void keyUpDown(InputBox &box);

    bool sendSingle(InputBox &box, bool ctrl);
    bool sendMulti(InputBox &box, int code, bool ctrl);
    void sendSelection(InputBox &box, int code, bool ctrl);
    void send(const QString &line);
    static void endOfLine(InputBox &box);
    static void newBlankLine(InputBox &box);
    CompletionContext completionContext();

    void colorCode(InputBox &box);
    void find();
    void findNext(bool forward);
    void searchInput(InputBox &box);
    void pasteLines(InputBox &box);
    void pasteIntoMultiLine();
    void copyFromView(InputBox &box);
    void switchTo(int position, bool ignoreFailures);
    void switchBy(int step);

    QString procedure(InputBox &box, const char *handler) const;

    QPointer<QLineEdit> m_edit;
    QPointer<QPlainTextEdit> m_input;
    std::unique_ptr<InputBox> m_editBox;
    std::unique_ptr<InputBox> m_inputBox;
    std::shared_ptr<InputHost> m_host;

    InputHistory m_history;
    NickCompletion m_completion;
    int m_step = 0; // the statement reached, for the error log
};
