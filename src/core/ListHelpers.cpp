/*
 * Paints the skin frame and holds shared handling for lists, text boxes and scrolling views.
 * Painting reads the one SkinFrameState kept in Program and builds the frame from edge pieces of
 * its bitmap. Both list sorts go through reorder, which takes the rows out, sorts them stably and
 * puts them back, so they differ in the comparison they pass. The numeric sort keeps its last
 * column and direction as properties of the list, so each list has its own click history.
 */
#include "core/ListHelpers.h"

#include <QAbstractScrollArea>
#include <QCollator>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QTreeWidget>
#include <algorithm>

#include "core/ChatServices.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"

// The state is made on first use, so callers need no null check. The reference points into the
// object Program shares and must not be kept past a replacement of it.
SkinFrameState &skinFrame()
{
    Program &p = program();
    if (!p.SkinFrame)
        p.SkinFrame = std::make_shared<SkinFrameState>();
    return *p.SkinFrame;
}

namespace {
bool isChatWindow(QWidget *window)
{
    const ChildWindow *child = AsChildWindow(window);
    if (!child)
        return false;
    switch (child->Kind()) {
    case WindowKind::Console:
    case WindowKind::Channel:
    case WindowKind::Query:
    case WindowKind::DccChat:
        return true;
    default:
        return false;
    }
}

// The search starts at the parent, so the window itself is not considered; a window outside any
// QMdiSubWindow gives nullptr.
QMdiSubWindow *subWindowFrameOf(QWidget *window)
{
    for (QWidget *w = window->parentWidget(); w; w = w->parentWidget())
        if (auto *sub = qobject_cast<QMdiSubWindow *>(w))
            return sub;
    return nullptr;
}
} // namespace

void PaintSkinFrame(QWidget *window)
{
    if (!window || !skinFrame().UseSkins)
        return;
    QPainter painter(window);
    PaintSkinFrame(painter, window);
}

void PaintSkinFrame(QPainter &painter, QWidget *window)
{
    // An exception ends the drawing quietly. One that escaped from a paint event would run through
    // Qt's event loop, which does not support that.
    try {
        const SkinFrameState &skin = skinFrame();
        if (!window || !skin.UseSkins || skin.Picture.isNull())
            return;
        QSize client = window->size();
        // A maximised chat window is measured by the viewport of its MDI area instead of by its
        // own size.
        if (isChatWindow(window)) {
            QMdiSubWindow *sub = subWindowFrameOf(window);
            if (sub && sub->isMaximized() && sub->mdiArea())
                client = sub->mdiArea()->viewport()->size();
        }
        const int wc = client.width();
        const int hc = client.height();
        const int w = skin.Picture.width();
        const int h = skin.Picture.height();
        painter.fillRect(QRect(QPoint(0, 0), client), window->palette().window());
        // Small windows and small bitmaps give negative lengths, which this test skips. A window
        // 25 wide would make the top strip 25 - 30 = -5 wide.
        const auto piece = [&](int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
            if (dw > 0 && dh > 0 && sw > 0 && sh > 0)
                painter.drawPixmap(QRect(dx, dy, dw, dh), skin.Picture, QRect(sx, sy, sw, sh));
        };
        // The left edge is 20 pixels wide, the other edges 10. Corners are copied at their own
        // size, the sides are stretched in height, and top and bottom are drawn from the single
        // pixel column at x = 20. In a window 400 wide the top strip is 370 wide and ends at 390,
        // where the right corner begins.
        piece(0, 0, 20, 10, 0, 0, 20, 10);
        piece(0, hc - 10, 20, 10, 0, h - 10, 20, 10);
        piece(0, 10, 20, hc - 20, 0, 10, 20, h - 20);
        piece(wc - 10, 0, 10, 10, w - 10, 0, 10, 10);
        piece(wc - 10, hc - 10, 10, 10, w - 10, h - 10, 10, 10);
        piece(wc - 10, 10, 10, hc - 20, w - 10, 10, 10, h - 20);
        piece(20, 0, wc - 30, 10, 20, 0, 1, 10);
        piece(20, hc - 10, wc - 30, 10, 20, h - 10, 1, 10);
    } catch (...) {
    }
}

void OpenBrowser(const QString &address)
{
    QString target = address;
    // Trimming serves the test alone; an address that is not blank is passed on unchanged. With no
    // settings path known yet, the key's built-in default is used.
    if (target.trimmed().isEmpty()) {
        const QString path = program().MainIniPath;
        target = path.isEmpty() ? Ini::Main::HomePage.Default() : ReadKey(path, Ini::Main::HomePage);
    }
    chatServices().OpenBrowserWindow(target);
}

bool ControlCodeKey(QWidget *box, int &keyCode, Qt::KeyboardModifiers modifiers)
{
    // The keypad flag is masked out before the comparison, so Ctrl must be the one other modifier
    // held.
    if ((modifiers & ~Qt::KeypadModifier) != Qt::ControlModifier)
        return false;
    char16_t code = 0;
    switch (keyCode) {
    case Qt::Key_1: code = 1; break;
    case Qt::Key_B: code = 2; break;
    case Qt::Key_K: code = 3; break;
    case Qt::Key_Q: code = 4; break;
    case Qt::Key_U: code = 31; break;
    default: return false;
    }
    const QString text(QChar{code});
    if (auto *line = qobject_cast<QLineEdit *>(box))
        line->insert(text);
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(box))
        plain->insertPlainText(text);
    else if (auto *rich = qobject_cast<QTextEdit *>(box))
        rich->textCursor().insertText(text);
    else
        return false;
    // This is reached after an insertion only; every return of false leaves keyCode as it was.
    keyCode = 0;
    return true;
}

void EndScroll(QAbstractScrollArea *view)
{
    try {
        if (!view)
            return;
        QScrollBar *bar = view->verticalScrollBar();
        bar->setValue(bar->maximum());
        // Text added just now may be laid out only when the loop runs.
        QPointer<QAbstractScrollArea> guard(view);
        QMetaObject::invokeMethod(
            view,
            [guard] {
                // The view may have been destroyed before the queued call runs, in which case the
                // guard is null.
                if (guard)
                    guard->verticalScrollBar()->setValue(guard->verticalScrollBar()->maximum());
            },
            Qt::QueuedConnection);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("modFunctions"), QStringLiteral("EndScroll"), 0, QString::fromUtf8(e.what()));
    }
}

int NickRank(const QString &text)
{
    static const QString ranks = QStringLiteral("*!~.&@%+-");
    if (text.isEmpty())
        return 9;
    // The position in the string is the rank, so the order of these characters is the sort order.
    // The string holds nine of them, which puts 9 behind them all.
    const qsizetype r = ranks.indexOf(text.front());
    return r < 0 ? 9 : int(r);
}

int CompareNicks(const QString &a, const QString &b)
{
    const int ra = NickRank(a);
    const int rb = NickRank(b);
    // Rank decides before the name does: "@zed" (5) comes before "+adam" (7).
    if (ra != rb)
        return ra < rb ? -1 : 1;
    // The collator is built at the first comparison and then reused, as a sort calls this many
    // times.
    static const QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int order = collator.compare(a, b);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::optional<qint32> ItemNumericValue(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return 0;
    bool ok = false;
    // Text after the number or a value beyond 32 bits makes toInt fail: "12 ms" and "2147483648"
    // both give nullopt, while "-7" converts.
    const qint32 v = t.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

namespace {
void reorder(QTreeWidget *list, const std::function<bool(QTreeWidgetItem *, QTreeWidgetItem *)> &before)
{
    // With its own sorting on, the list would order the rows again as they are added. It stays off
    // afterwards.
    list->setSortingEnabled(false);
    QList<QTreeWidgetItem *> items;
    items.reserve(list->topLevelItemCount());
    // Taking from the end spares the list from moving the remaining rows. The reversal below
    // restores the original order, which the stable sort relies on for equal rows. Until they are
    // added again the items belong to no list.
    while (list->topLevelItemCount() > 0)
        items.append(list->takeTopLevelItem(list->topLevelItemCount() - 1));
    std::reverse(items.begin(), items.end());
    std::stable_sort(items.begin(), items.end(), before);
    list->addTopLevelItems(items);
}
} // namespace

void SortListViewNumeric(QTreeWidget *list, int column)
{
    if (!list)
        return;
    const int key = column - 1;
    const QVariant current = list->property("velmoraSortColumn");
    // Clicks on columns 3, 3 and 2 sort descending, ascending and descending: a repeat flips the
    // stored direction, another column starts afresh.
    bool ascending = false;
    if (current.isValid() && current.toInt() == key)
        ascending = !list->property("velmoraSortAscending").toBool();
    list->setProperty("velmoraSortColumn", key);
    list->setProperty("velmoraSortAscending", ascending);
    // Values are read once per row; a cell that is no number counts as 0 so
    // the order stays a strict one whatever the column holds.
    QHash<QTreeWidgetItem *, qint32> values;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = list->topLevelItem(i);
        values.insert(item, ItemNumericValue(item->text(key)).value_or(0));
    }
    reorder(list, [&](QTreeWidgetItem *a, QTreeWidgetItem *b) {
        // Both directions use a strict comparison. Negating the ascending one would call equal
        // values "before" each other, which a sort does not allow.
        return ascending ? values.value(a) < values.value(b) : values.value(a) > values.value(b);
    });
    // reorder has switched the list's sorting off, so this moves the arrow without the list
    // sorting again.
    list->header()->setSortIndicator(key, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    list->unsetCursor();
}

int LVFindItem(const QTreeWidget *list, const QString &text)
{
    if (!list)
        return -1;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool LVDeleteItem(QTreeWidget *list, int index)
{
    if (!list || index < 0 || index >= list->topLevelItemCount())
        return false;
    // takeTopLevelItem hands the item over to the caller, so it has to be deleted here.
    delete list->takeTopLevelItem(index);
    return true;
}

QString LVGetItemText(const QTreeWidget *list, int index, int column)
{
    if (!list || index < 0 || index >= list->topLevelItemCount())
        return QString();
    // The first 63 characters, as the list control's cell read gives them.
    return list->topLevelItem(index)->text(column).left(63);
}

void LVSortNicks(QTreeWidget *list)
{
    if (!list)
        return;
    // Equal nicks compare as 0 and so give false both ways, which lets the stable sort keep their
    // order.
    reorder(list, [](QTreeWidgetItem *a, QTreeWidgetItem *b) { return CompareNicks(a->text(0), b->text(0)) < 0; });
}
