#pragma once
// The prompt box behind the irc object's InpBox: a bold prompt line, a text
// box of at most 250 characters and the buttons OK and Cancel, shown modal
// over the main window. clsInput owns one box and hands its answer back;
// boxes are never reused.

#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <functional>

class QLabel;
class QPushButton;
class clsInput;

// The text box: Tab types five blanks, Ctrl+B, Ctrl+K, Ctrl+U and Ctrl+1
// insert the bold, colour, underline and CTCP codes, Enter acts as OK.
class InputBoxText : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int MaxLength = 250;
    explicit InputBoxText(QWidget *parent = nullptr);

signals:
    void enterPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // Types text at the caret, as far as the length limit lets it.
    void typeText(const QString &text);
};

class frmInputbox : public QDialog {
    Q_OBJECT
public:
    explicit frmInputbox(QWidget *owner = nullptr);

    // Receives the answer.
    clsInput *clsInp = nullptr;
    // Asked for when a key reaches the box itself (no control has the focus).
    std::function<void(const QString &from)> focusInput;

    QLabel *lblPrompt;
    InputBoxText *txtValue;
    QPushButton *cmdok;
    QPushButton *cmdcancel;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void ok();
    void cancel();
};

class clsInput {
public:
    explicit clsInput(QWidget *owner = nullptr);
    ~clsInput();
    clsInput(const clsInput &) = delete;
    clsInput &operator=(const clsInput &) = delete;

    // Set by the box's buttons only.
    void setStrValue(const QString &value) { m_value = value; }
    // Shows the box modal and gives the text typed ("" on Cancel or close).
    QString CallInpBox(const QString &prompt, const QString &title);
    // The box (hidden until CallInpBox shows it).
    frmInputbox *Box() const { return m_box; }

private:
    QString m_value;
    QPointer<frmInputbox> m_box;
};
