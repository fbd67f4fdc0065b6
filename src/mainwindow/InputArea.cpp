#include "mainwindow/InputArea.h"

#include <QKeyEvent>
#include <QPalette>
#include <algorithm>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QToolButton>

#include "core/Program.h"
#include "core/Services.h"

InputArea::InputArea(QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_input(new QPlainTextEdit(this)),
      m_color(new QToolButton(this)), m_emoticon(new QToolButton(this)), m_help(new QToolButton(this))
{
    m_edit->setObjectName(QStringLiteral("txtEdit"));
    m_input->setObjectName(QStringLiteral("txtInput"));
    m_color->setObjectName(QStringLiteral("cmdColor"));
    m_emoticon->setObjectName(QStringLiteral("cmdEmoticon"));
    m_help->setObjectName(QStringLiteral("cmdIRCHelp"));
    m_color->setText(QStringLiteral("C"));
    m_color->setToolTip(QStringLiteral("Color Picker"));
    m_emoticon->setText(QStringLiteral(":)"));
    m_emoticon->setToolTip(QStringLiteral("Emoticon Picker"));
    m_help->setText(QStringLiteral("?"));
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_input->setTabChangesFocus(false);
    m_input->installEventFilter(this);
    m_help->installEventFilter(this);
    connect(m_edit, &QLineEdit::returnPressed, this, &InputArea::sendEdit);
    connect(m_color, &QToolButton::clicked, this, &InputArea::colorClicked);
    connect(m_emoticon, &QToolButton::clicked, this, &InputArea::emoticonClicked);
    connect(m_help, &QToolButton::clicked, this, &InputArea::helpClicked);
    setMultiLine(false);
}

void InputArea::setMultiLine(bool on)
{
    m_multiLine = on;
    m_input->setVisible(on);
    m_edit->setVisible(!on);
    LayoutInputArea();
}

QWidget *InputArea::Editor() const
{
    return m_multiLine ? static_cast<QWidget *>(m_input) : static_cast<QWidget *>(m_edit);
}

void InputArea::setEditorFont(const QFont &font)
{
    m_edit->setFont(font);
    m_input->setFont(font);
}

void InputArea::setEditorColors(const QColor &text, const QColor &background)
{
    for (QWidget *w : {static_cast<QWidget *>(m_edit), static_cast<QWidget *>(m_input)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Base, background);
        w->setPalette(p);
    }
}

void InputArea::Clear()
{
    m_edit->clear();
    m_input->clear();
}

void InputArea::LayoutInputArea()
{
    const int button = std::min(height(), 22);
    const int buttons = 3 * button;
    const int editorWidth = std::max(0, width() - buttons);
    Editor()->setGeometry(0, 0, editorWidth, height());
    int x = editorWidth;
    for (QToolButton *b : {m_color, m_emoticon, m_help}) {
        b->setGeometry(x, 0, button, button);
        x += button;
    }
}

void InputArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    LayoutInputArea();
}

void InputArea::SendTyped(const QString &line)
{
    CommandContext context;
    context.origin = CommandOrigin::Typed;
    ParseCommands(line, program().CurrentServerKey, context);
}

void InputArea::sendEdit()
{
    const QString line = m_edit->text();
    m_edit->clear();
    if (line.isEmpty())
        return;
    Q_EMIT lineEntered(line);
    SendTyped(line);
}

void InputArea::sendInput()
{
    const QString text = m_input->toPlainText();
    m_input->clear();
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString l = line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
        if (l.isEmpty())
            continue;
        Q_EMIT lineEntered(l);
        SendTyped(l);
    }
}

bool InputArea::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & Qt::ShiftModifier)) {
            sendInput();
            return true;
        }
    }
    if (watched == m_help && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        Q_EMIT helpRightClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
