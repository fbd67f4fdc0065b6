#pragma once
// The input area (picInput): the single-line box txtEdit, the multi-line box
// txtInput (one of them shows, by the MultiLineEdit setting), the splitter
// bar above the multi-line box and the colour, emoticon and "?" buttons.
// The boxes' keys are handled by InputLine, the "?" button by HelpButton;
// LayoutInputArea is picInput_Resize.

#include <QWidget>
#include <memory>

class HelpButton;
class HelpPopupMenu;
class InputLine;
class InputSpelling;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;
class TypingNotifier;

class InputArea : public QWidget {
    Q_OBJECT
public:
    explicit InputArea(QWidget *parent = nullptr);
    ~InputArea() override;

    QLineEdit *txtEdit() const { return m_edit; }
    QPlainTextEdit *txtInput() const { return m_input; }
    QToolButton *cmdColor() const { return m_color; }
    QToolButton *cmdEmoticon() const { return m_emoticon; }
    QToolButton *cmdIRCHelp() const { return m_help; }
    QWidget *picSplitInput() const { return m_split; }
    InputLine &Line() const { return *m_line; }
    HelpButton &Help() const { return *m_helpButton; }
    InputSpelling *Spelling() const { return m_spelling; }
    // What the boxes tell others of the user's typing.
    TypingNotifier &Typing() const { return *m_typing; }

    // Shows the multi-line box and its splitter bar (true) or the single-line box.
    void setMultiLine(bool on);
    bool MultiLine() const { return m_multiLine; }
    // The box that takes the typing now.
    QWidget *Editor() const;

    // Both boxes: font and colours.
    void setEditorFont(const QFont &font);
    void setEditorColors(const QColor &text, const QColor &background);
    // Empties both boxes.
    void Clear();

    // picInput_Resize: places the visible box and the buttons.
    void LayoutInputArea();

    // The height drag: a press of any button on the splitter bar or the bare
    // area starts it, the release sets the height (no feedback meanwhile).
    bool InputResizing() const { return m_resizing; }

    // frmMain.DoHistory.
    void DoHistory(const QString &text);
    // The "?" button's menu (CreateHelpPopup); null leaves the button inert.
    void setHelpPopup(std::shared_ptr<HelpPopupMenu> menu);

    // Runs one line for the current connection as typed.
    static void SendTyped(const QString &line);

Q_SIGNALS:
    // cmdColor_Click / cmdEmoticon_Click (the buttons and their keys).
    void colorClicked();
    void emoticonClicked();
    // A line is being sent: the pickers close.
    void closePickers();
    void helpRightClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    class Host;

    QLineEdit *m_edit;
    QPlainTextEdit *m_input;
    QWidget *m_split;
    QToolButton *m_color;
    QToolButton *m_emoticon;
    QToolButton *m_help;
    std::unique_ptr<InputLine> m_line;
    std::unique_ptr<HelpButton> m_helpButton;
    InputSpelling *m_spelling = nullptr;
    TypingNotifier *m_typing = nullptr;
    bool m_multiLine = false;
    bool m_resizing = false;
};
