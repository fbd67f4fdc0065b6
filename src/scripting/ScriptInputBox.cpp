/*
 * Shows a modal box with one question and hands back the typed text. CallInpBox sets title and
 * prompt and blocks in exec; ok or cancel stores the answer through the back pointer clsInp before
 * closing the dialog, and CallInpBox then returns the value held. InputBoxText filters the keys,
 * sends typed and pasted text through one length limit and reports Enter by a signal, which acts
 * like the OK button.
 */
#include "scripting/ScriptInputBox.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPalette>
#include <QPushButton>
#include <QScreen>

namespace {
// Twips (1/1440 inch) to pixels on the screen the box shows on.
int Px(const QWidget *w, int twips)
{
    // At 96 dpi a pixel is 15 twips, so the box of 5325 by 1140 twips measures 355 by 76 pixels.
    // 96 is also assumed when the widget has no screen.
    const QScreen *screen = w->screen();
    const double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    return qRound(twips * dpi / 1440.0);
}

QFont BoxFont(bool bold)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9.75);
    font.setBold(bold);
    return font;
}
} // namespace

// ---------------------------------------------------------------- InputBoxText

InputBoxText::InputBoxText(QWidget *parent) : QPlainTextEdit(parent)
{
    // Keeps Tab from moving the focus, so that keyPressEvent can turn it into blanks.
    setTabChangesFocus(false);
    QPalette pal = palette();
    // Both colours are set together; with only one fixed, a dark desktop theme could make the text
    // unreadable.
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::Text, Qt::black);
    setPalette(pal);
}

void InputBoxText::typeText(const QString &text)
{
    const QTextCursor cursor = textCursor();
    // Selected text is about to be replaced and so does not count: in a full box with three
    // characters selected, three new ones fit.
    const qsizetype kept = toPlainText().size() - (cursor.selectionEnd() - cursor.selectionStart());
    const qsizetype room = qMax<qsizetype>(0, MaxLength - kept);
    if (room == 0 && !cursor.hasSelection())
        return;
    // Text that is too long is cut, not refused: with room for two characters, Tab adds two
    // blanks.
    insertPlainText(text.left(room));
}

void InputBoxText::insertFromMimeData(const QMimeData *source)
{
    // Pasted text goes through typeText to meet the length limit; data without text, such as an
    // image, is ignored.
    if (source && source->hasText())
        typeText(source->text());
}

void InputBoxText::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        typeText(QStringLiteral("     "));
        event->accept();
        return;
    }
    // Drops the keypad flag, so the comparison with plain Ctrl also holds for keypad keys. The
    // test for the digit 1 reads the event's full modifiers again to leave out the keypad's 1.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (mods == Qt::ControlModifier) {
        // Starts as the null character, which means no match; any other Ctrl key goes on to the
        // code below.
        QChar code;
        switch (key) {
        case Qt::Key_B: code = QChar(2); break;
        case Qt::Key_K: code = QChar(3); break;
        case Qt::Key_U: code = QChar(31); break;
        case Qt::Key_1:
            if (!(event->modifiers() & Qt::KeypadModifier))
                code = QChar(1);
            break;
        default: break;
        }
        if (!code.isNull()) {
            typeText(QString(code));
            event->accept();
            return;
        }
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // No line break is typed, whatever modifiers are held; breaks in the answer come from
        // pasted text.
        event->accept();
        emit enterPressed();
        return;
    }
    // Typed characters stop at the length limit.
    const QString text = event->text();
    if (!text.isEmpty() && text.at(0).isPrint() && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        typeText(text);
        event->accept();
        return;
    }
    // Arrows, Backspace and shortcuts such as Ctrl+V end here; a paste comes back through
    // insertFromMimeData.
    QPlainTextEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- frmInputbox

frmInputbox::frmInputbox(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmInputbox"));
    setFont(BoxFont(false));
    setFixedSize(Px(this, 5325), Px(this, 1140));

    lblPrompt = new QLabel(QStringLiteral("Prompt:"), this);
    lblPrompt->setFont(BoxFont(true));
    lblPrompt->setAttribute(Qt::WA_TranslucentBackground);
    lblPrompt->setGeometry(Px(this, 120), Px(this, 45), Px(this, 5175), Px(this, 255));

    txtValue = new InputBoxText(this);
    txtValue->setGeometry(Px(this, 120), Px(this, 360), Px(this, 4065), Px(this, 780));

    cmdok = new QPushButton(QStringLiteral("&OK"), this);
    cmdok->setGeometry(Px(this, 4320), Px(this, 360), Px(this, 930), Px(this, 345));
    cmdcancel = new QPushButton(QStringLiteral("&Cancel"), this);
    cmdcancel->setGeometry(Px(this, 4320), Px(this, 795), Px(this, 930), Px(this, 345));
    // Neither button is the default one: Enter belongs to the text box.
    for (QPushButton *b : {cmdok, cmdcancel}) {
        // Both settings are needed: inside a QDialog a push button is auto-default unless told
        // otherwise and could take Enter.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    setTabOrder(txtValue, cmdok);
    setTabOrder(cmdok, cmdcancel);

    connect(cmdok, &QPushButton::clicked, this, &frmInputbox::ok);
    connect(cmdcancel, &QPushButton::clicked, this, &frmInputbox::cancel);
    connect(txtValue, &InputBoxText::enterPressed, this, &frmInputbox::ok);
    txtValue->setFocus();
}

void frmInputbox::ok()
{
    // Null once the clsInput has been destroyed while the box was still open; the dialog then
    // closes without storing anything.
    if (clsInp) {
        QString text = txtValue->toPlainText();
        // The answer keeps its line breaks as a multi-line text box gives them.
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        clsInp->setStrValue(text);
    }
    accept();
}

void frmInputbox::cancel()
{
    if (clsInp)
        clsInp->setStrValue(QString());
    reject();
}

void frmInputbox::keyPressEvent(QKeyEvent *event)
{
    // Escape does not close the box.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    // With no child widget in focus the key has no receiver here, so it is reported to focusInput,
    // if set, and goes no further.
    if (!focusWidget() && focusInput) {
        focusInput(objectName() + QStringLiteral(" Key Press"));
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- clsInput

clsInput::clsInput(QWidget *owner) : m_box(new frmInputbox(owner)) { m_box->clsInp = this; }

clsInput::~clsInput()
{
    if (m_box) {
        // Cut first, so a late ok or cancel cannot write to the destroyed object. deleteLater is
        // used because the box may still be inside its own exec loop or a key handler.
        m_box->clsInp = nullptr;
        m_box->hide();
        m_box->deleteLater();
    }
}

QString clsInput::CallInpBox(const QString &prompt, const QString &title)
{
    // Without a box nobody can be asked, so the value held is returned at once.
    if (!m_box)
        return m_value;
    m_box->setWindowTitle(title);
    m_box->lblPrompt->setText(prompt);
    m_box->setWindowModality(Qt::ApplicationModal);
    m_box->exec();
    return m_value;
}
