/*
 * Joins a text field, a case box and three buttons to m_find and shows the outcome in the view.
 * Typing, toggling and stepping change m_find first and then call refreshView, which draws status,
 * field colour and highlights from its state. Key presses in the fields and resizes of the view
 * arrive through eventFilter. Open shows the bar before it refreshes, because a hidden bar sends
 * no matches to the view.
 */
#include "windows/FindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QToolButton>

#include "core/ChatServices.h"
#include "core/ChatView.h"

namespace {
const char *const BarName = "FindBar";
// What was last looked for in any view: a bar opened on another window
// starts with it.
QString &lastNeedle()
{
    static QString text;
    return text;
}
} // namespace

FindBar::FindBar(ChatView *view)
    : QWidget(view), m_view(view),
      m_find([view = QPointer<ChatView>(view)](const QString &needle, Qt::CaseSensitivity cs) {
          // The guarded pointer turns null when the view is destroyed, so a late search finds
          // nothing instead of reaching a dead view.
          return view ? view->FindAll(needle, cs) : QList<FindMatch>();
      }),
      m_text(new QLineEdit(this)), m_previous(new QToolButton(this)), m_next(new QToolButton(this)),
      m_case(new QCheckBox(QStringLiteral("Match case"), this)), m_status(new QLabel(this)),
      m_close(new QToolButton(this))
{
    setObjectName(QLatin1String(BarName));
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    m_text->setObjectName(QStringLiteral("txtFind"));
    m_text->setPlaceholderText(QStringLiteral("Find"));
    m_text->setClearButtonEnabled(true);
    m_text->setMinimumWidth(140);
    // The filter sees keys before the field does, so Enter, Escape and Ctrl+F can be taken from
    // it.
    m_text->installEventFilter(this);
    m_previous->setObjectName(QStringLiteral("cmdFindPrevious"));
    m_previous->setArrowType(Qt::UpArrow);
    m_previous->setToolTip(QStringLiteral("Previous match (Shift+F3)"));
    m_next->setObjectName(QStringLiteral("cmdFindNext"));
    m_next->setArrowType(Qt::DownArrow);
    m_next->setToolTip(QStringLiteral("Next match (F3)"));
    m_case->setObjectName(QStringLiteral("chkMatchCase"));
    m_case->installEventFilter(this);
    m_status->setObjectName(QStringLiteral("lblFindStatus"));
    m_status->setMinimumWidth(m_status->fontMetrics().horizontalAdvance(QStringLiteral("999 of 999 (wrapped)")));
    m_close->setObjectName(QStringLiteral("cmdFindClose"));
    m_close->setText(QStringLiteral("\u00D7"));
    m_close->setToolTip(QStringLiteral("Close (Escape)"));
    for (QToolButton *b : {m_previous, m_next, m_close}) {
        b->setAutoRaise(true);
        // A click on a button leaves the focus in the text field, so typing can go on.
        b->setFocusPolicy(Qt::NoFocus);
    }

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 2, 2);
    row->setSpacing(2);
    row->addWidget(m_text);
    row->addWidget(m_previous);
    row->addWidget(m_next);
    row->addWidget(m_case);
    row->addWidget(m_status);
    row->addWidget(m_close);

    connect(m_text, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Emptying the field still clears the needle below, but the last real text stays
        // remembered for new bars.
        if (!text.isEmpty())
            lastNeedle() = text;
        m_find.SetNeedle(text);
        refreshView();
    });
    connect(m_case, &QCheckBox::toggled, this, [this](bool on) {
        m_find.SetMatchCase(on);
        refreshView();
    });
    connect(m_previous, &QToolButton::clicked, this, &FindBar::FindPrevious);
    connect(m_next, &QToolButton::clicked, this, &FindBar::FindNext);
    connect(m_close, &QToolButton::clicked, this, &FindBar::Close);
    view->installEventFilter(this);
    // An explicit hide keeps the bar from appearing along with its parent; only Open shows it.
    hide();
}

FindBar *FindBar::Of(ChatView *view)
{
    return view ? view->findChild<FindBar *>(QLatin1String(BarName), Qt::FindDirectChildrenOnly) : nullptr;
}

FindBar *FindBar::Open(ChatView *view)
{
    if (!view)
        return nullptr;
    FindBar *bar = Of(view);
    if (!bar) {
        bar = new FindBar(view);
        // With signals blocked the textChanged handler does not run, so the needle is handed to
        // m_find by hand. A bar that already exists keeps its own text.
        const QSignalBlocker quiet(bar->m_text);
        bar->m_text->setText(lastNeedle());
        bar->m_find.SetNeedle(lastNeedle());
    }
    bar->place();
    bar->setVisible(true);
    bar->raise();
    bar->m_text->selectAll();
    bar->m_text->setFocus(Qt::ShortcutFocusReason);
    bar->m_find.Refresh();
    bar->refreshView();
    return bar;
}

void FindBar::FindNext()
{
    m_find.Next();
    refreshView();
}

void FindBar::FindPrevious()
{
    m_find.Previous();
    refreshView();
}

void FindBar::Close()
{
    setVisible(false);
    if (m_view)
        m_view->ShowFindMatches({}, -1);
    if (chatServices().FocusInput)
        chatServices().FocusInput(QStringLiteral("FindBar"), false);
}

void FindBar::refreshView()
{
    m_status->setText(m_find.Status());
    // "no match" stands out the way a failed find does elsewhere.
    QPalette p = m_text->palette();
    // The normal colour comes from the bar's palette, since the field's own may still hold the red
    // of an earlier miss.
    p.setColor(QPalette::Base, m_find.NoMatch() ? QColor(255, 200, 200) : palette().color(QPalette::Base));
    m_text->setPalette(p);
    // isHidden is true only after an explicit hide, so stepping a closed bar moves the current
    // match without bringing highlights back.
    if (m_view && !isHidden())
        m_view->ShowFindMatches(m_find.Matches(), m_find.Current());
}

void FindBar::place()
{
    if (!m_view)
        return;
    adjustSize();
    const QRect area = m_view->viewport()->geometry();
    const int w = std::min(width(), area.width());
    // With an area from 0 to 799 and a bar 400 wide, x is 799 - 400 - 2 = 397. In an area 300
    // wide, w becomes 300 and x would be -3, so the left edge wins.
    setGeometry(std::max(area.left(), area.right() - w - 2), area.top() + 2, w, sizeHint().height());
}

bool FindBar::handleKey(QKeyEvent *event)
{
    const auto mods = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3:
        // Only Shift alone goes back; Ctrl+Shift+F3 goes forward.
        if (mods == Qt::ShiftModifier)
            FindPrevious();
        else
            FindNext();
        return true;
    case Qt::Key_Escape:
        Close();
        return true;
    case Qt::Key_F:
        if (mods == Qt::ControlModifier) {
            m_text->selectAll();
            return true;
        }
        // A plain F is left unhandled so that it can be typed.
        return false;
    default:
        return false;
    }
}

bool FindBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::Resize)
        place();
    if ((watched == m_text || watched == m_case) && event->type() == QEvent::KeyPress &&
        handleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent *event)
{
    handleKey(event);
    // Nothing typed here reaches the view, which would send it to the
    // input box.
    event->accept();
}
