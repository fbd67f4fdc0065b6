#pragma once
// The input area's editors and buttons: the single-line box txtEdit, the
// multi-line box txtInput (one of them shows, by the MultiLineEdit setting)
// and the colour, emoticon and "?" buttons.
//
// A minimal first form: Enter sends the line (each line of the multi-line
// box) through ParseCommands for the current connection. History, nick
// completion, control-key insertion, the script OUTTEXT hook and the inner
// layout grow here later.

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QToolButton;

class InputArea : public QWidget {
    Q_OBJECT
public:
    explicit InputArea(QWidget *parent = nullptr);

    QLineEdit *txtEdit() const { return m_edit; }
    QPlainTextEdit *txtInput() const { return m_input; }
    QToolButton *cmdColor() const { return m_color; }
    QToolButton *cmdEmoticon() const { return m_emoticon; }
    QToolButton *cmdIRCHelp() const { return m_help; }

    // Shows the multi-line box (true) or the single-line box.
    void setMultiLine(bool on);
    bool MultiLine() const { return m_multiLine; }
    // The box that takes the typing now.
    QWidget *Editor() const;

    // Both boxes: font and colours.
    void setEditorFont(const QFont &font);
    void setEditorColors(const QColor &text, const QColor &background);
    // Empties both boxes.
    void Clear();

    // Places the visible box and the buttons in the area's own rectangle.
    void LayoutInputArea();

    // Runs one typed line for the current connection.
    static void SendTyped(const QString &line);

Q_SIGNALS:
    // A line is about to be sent (Enter), before it goes.
    void lineEntered(const QString &line);
    void colorClicked();
    void emoticonClicked();
    void helpClicked();
    void helpRightClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void sendEdit();
    void sendInput();

    QLineEdit *m_edit;
    QPlainTextEdit *m_input;
    QToolButton *m_color;
    QToolButton *m_emoticon;
    QToolButton *m_help;
    bool m_multiLine = false;
};
