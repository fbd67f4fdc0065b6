/*
 * Shows the loaded emoticons in a grid and inserts the trigger of the clicked one into the input
 * box. Rebuild turns the shared emoticon list into m_items, which pairs each grid position with
 * its index in that list, and sizes the grid and the window to fit. GridBox paints from m_items
 * and passes clicks and tooltips back to the picker, with CellRect as the geometry common to
 * painting and hit testing. After a reload of the shared list Rebuild must run, or the stored
 * indexes may point at other pictures.
 */
#include "auxwindows/frmEmoticon.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWindow>
#include <utility>

#include "auxwindows/AuxHelpers.h"
#include "core/Emoticons.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/Services.h"
#include "windows/MainWindowLink.h"
#include "windows/Twips.h"

namespace {
constexpr int Cell = 20;
constexpr int PerRow = 22;
constexpr int MaxRows = 5;
// In twips: the grid grows by a row's 320 twips (a little more than its
// 20-pixel cells), the window by the designed heights.
constexpr int GridWidthTwips = 6615;
constexpr int GridRowTwips = 320;
constexpr int WindowWidthTwips = 6735;
// Indexed by the row count less one, so three rows take 1300. From the second row on, the steps
// equal GridRowTwips.
constexpr int WindowHeightTwips[MaxRows] = {960, 980, 1300, 1620, 1940};

bool emoticonKeepOpen()
{
    return MainIniNumber(QStringLiteral("View Settings"), QStringLiteral("EmoticonWindowDock")) != 0;
}

// A label that acts as a button goes down (the title's drag) or on a click:
// the left button let go over the label it went down on.
class ClickLabel : public QLabel {
public:
    enum When { OnPress, OnClick };
    ClickLabel(const QString &text, QWidget *parent, When when, std::function<void(QMouseEvent *)> act)
        : QLabel(text, parent), m_when(when), m_act(std::move(act))
    {
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        // The base handler is not called, so the press stays accepted and does not travel on to
        // the picker, where a click on the background closes the window. An OnPress action
        // receives every button and has to check which one it was.
        m_leftDown = e->button() == Qt::LeftButton;
        if (m_when == OnPress)
            m_act(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        const bool down = std::exchange(m_leftDown, false);
        if (m_when == OnClick && down && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
            m_act(e);
    }

private:
    When m_when;
    std::function<void(QMouseEvent *)> m_act;
    bool m_leftDown = false;
};
} // namespace

// Being nested, it may use the picker's non-public members. It keeps no copy of the items, so a
// Rebuild shows at the next paint.
class frmEmoticon::GridBox : public QWidget {
public:
    explicit GridBox(frmEmoticon *picker) : QWidget(picker), m_picker(picker)
    {
        setObjectName(QStringLiteral("Pic1"));
        setMouseTracking(true);
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }

protected:
    // The pictures come with their magenta already transparent (the
    // emoticon list makes it so when it loads them), and painting them
    // cannot fail the way the system's transparent copy could. So there is
    // no per-cell fallback (a plain copy, or the masked one), no reading of
    // [Updated] EmoticonsUpdated to choose between them, and no console
    // note suggesting the organizer's Update Emoticons, whose button says
    // it is not needed here.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const EmoticonList &list = emoticons();
        for (int n = 0; n < m_picker->m_items.size(); ++n) {
            // The index dates from the last Rebuild, and the shared list may have become shorter
            // since. Indexes rise along m_items, so once one is out of range all later ones are
            // too, and painting can stop.
            const int index = m_picker->m_items.at(n).listIndex;
            if (index >= list.Count())
                break;
            const QRect cell = CellRect(n);
            if (!cell.isValid())
                break;
            // A bigger picture is cut to its cell.
            painter.drawImage(cell.topLeft(), list.At(index).picture, QRect(0, 0, Cell, Cell));
        }
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        const QPoint pos = e->position().toPoint();
        Guarded(QStringLiteral("frmEmoticon"), QStringLiteral("Pic1_MouseDown"), [&] { m_picker->GridClicked(pos); });
    }
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(e);
            // The tooltip shows the whole trigger with all its alternatives, while a click inserts
            // only the first of them.
            const int n = m_picker->PictureAt(help->pos());
            if (n < 0)
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), m_picker->TriggerOf(n), this);
            return true;
        }
        return QWidget::event(e);
    }

private:
    frmEmoticon *m_picker;
};

frmEmoticon::frmEmoticon(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), m_grid(new GridBox(this))
{
    setObjectName(QStringLiteral("frmEmoticon"));
    setWindowTitle(QStringLiteral("Emoticons"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto *title = new ClickLabel(QStringLiteral("Velmora Emoticon Picker      CTRL-O"), this, ClickLabel::OnPress, [this](QMouseEvent *e) {
        if (e->button() == Qt::LeftButton && windowHandle())
            windowHandle()->startSystemMove();
    });
    title->setObjectName(QStringLiteral("lblLabel"));
    auto *refresh = new ClickLabel(QStringLiteral("Refresh"), this, ClickLabel::OnClick, [this](QMouseEvent *) { Refresh(); });
    refresh->setObjectName(QStringLiteral("lblRefresh"));
    auto *edit = new ClickLabel(QStringLiteral("Edit"), this, ClickLabel::OnClick, [this](QMouseEvent *) {
        if (OpenOrganizer)
            OpenOrganizer();
        if (!emoticonKeepOpen())
            hide();
    });
    edit->setObjectName(QStringLiteral("imgEdit"));
    edit->setToolTip(QStringLiteral("Emoticon Organizer"));
    // The close glyph as a character: the symbol font that drew it is not
    // found here.
    auto *closeGlyph = new ClickLabel(QStringLiteral("\u2715"), this, ClickLabel::OnClick, [this](QMouseEvent *) { hide(); });
    closeGlyph->setObjectName(QStringLiteral("lblClose"));
    closeGlyph->setToolTip(QStringLiteral("Close"));
    QFont bold(QStringLiteral("Arial"));
    bold.setPointSizeF(9);
    bold.setBold(true);
    for (QLabel *l : {static_cast<QLabel *>(title), static_cast<QLabel *>(refresh), static_cast<QLabel *>(edit)})
        l->setFont(bold);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(4, 0, 4, 0);
    top->addWidget(title, 1);
    top->addWidget(refresh);
    top->addWidget(edit);
    top->addWidget(closeGlyph);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 0);
    layout->setSpacing(2);
    layout->addLayout(top);
    layout->addWidget(m_grid, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    // Comes last because it sets the size of the grid and the window, and both the grid and the
    // layout have to be there by then.
    Rebuild();
}

int frmEmoticon::WindowHeight(int rows) const
{
    return TwipsToPixelsY(this, WindowHeightTwips[qBound(1, rows, MaxRows) - 1]);
}

int frmEmoticon::GridHeight(int rows) const
{
    return TwipsToPixelsY(this, GridRowTwips * qBound(1, rows, MaxRows));
}

// Position 25 is column 3 of row 1, which gives x 62 and y 20. The grid ends after 5 * 22 = 110
// cells; from position 110 on, and for negative ones, the rectangle is invalid, which callers take
// as the end of the grid.
QRect frmEmoticon::CellRect(int n)
{
    const int row = n / PerRow;
    if (n < 0 || row >= MaxRows)
        return QRect();
    return QRect(2 + Cell * (n % PerRow), Cell * row, Cell, Cell);
}

int frmEmoticon::PictureAt(const QPoint &gridPos) const
{
    for (int n = 0; n < m_items.size(); ++n) {
        const QRect cell = CellRect(n);
        if (!cell.isValid())
            break;
        if (cell.contains(gridPos))
            return n;
    }
    return -1;
}

QString frmEmoticon::TriggerOf(int n) const
{
    return n >= 0 && n < m_items.size() ? m_items.at(n).trigger : QString();
}

// keepHeight stops the window from shrinking under the mouse: with three rows before and 30
// pictures now, two would do, but three stay.
void frmEmoticon::Rebuild(bool keepHeight)
{
    m_items.clear();
    const EmoticonList &list = emoticons();
    QSet<QString> seen;
    for (int i = 0; i < list.Count(); ++i) {
        const QString &trigger = list.At(i).trigger;
        // A bad line costs only itself.
        if (trigger.trimmed().isEmpty() || seen.contains(trigger))
            continue;
        seen.insert(trigger);
        m_items.append({i, trigger});
    }
    // With no usable trigger left, emoticons are switched off for the whole program, not just in
    // this window.
    if (m_items.isEmpty())
        program().Settings.Emoticons = false;
    // Rounds up to full rows: 23 items give (23 + 21) / 22 = 2. An empty list still gets one row,
    // and anything beyond 110 items stays at five.
    int rows = qBound(1, int((m_items.size() + PerRow - 1) / PerRow), MaxRows);
    if (keepHeight)
        rows = qMax(rows, m_rows);
    m_rows = rows;
    m_grid->setFixedSize(TwipsToPixelsX(this, GridWidthTwips), GridHeight(rows));
    setFixedSize(TwipsToPixelsX(this, WindowWidthTwips), WindowHeight(rows));
    m_grid->update();
}

void frmEmoticon::Refresh()
{
    // The reload has to come first, since Rebuild reads the list it fills.
    LoadEmoticons();
    Rebuild(true);
    prompter().MessageBox(QStringLiteral("Emoticons Reloaded from ICONS.INI"), Prompter::OkOnly,
                          QStringLiteral("Refresh Emoticons"));
}

void frmEmoticon::mousePressEvent(QMouseEvent *event)
{
    m_backgroundPressed = event->button() == Qt::LeftButton;
}

void frmEmoticon::mouseReleaseEvent(QMouseEvent *event)
{
    // GridBox does not handle releases, so those over the grid arrive here too. The flag, set only
    // by a left press on the window itself, keeps them from closing it.
    const bool pressed = std::exchange(m_backgroundPressed, false);
    if (!pressed || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint()))
        return;
    // Unlike the close label and a pick, which hide the window for later use, this ends it.
    // WA_DeleteOnClose is not set here, so deletion is asked for separately, and deferred because
    // the object is still inside its own handler.
    close();
    deleteLater();
}

void frmEmoticon::GridClicked(const QPoint &gridPos)
{
    const int n = PictureAt(gridPos);
    // PictureAt returns only positions within m_items, so the lookup needs no further check. A
    // trigger of ":) :-)" inserts ":)".
    if (n >= 0 && InputBox) {
        // The first of the trigger's alternatives.
        InsertIntoInputBox(InputBox(), m_items.at(n).trigger.split(QLatin1Char(' ')).first());
    }
    if (!emoticonKeepOpen())
        hide();
    // The input gets the focus after any hiding, and also when the click hit no picture.
    MainWindow().FocusInput(QStringLiteral("frmEmot Pic1 MouseDown"), false);
}
