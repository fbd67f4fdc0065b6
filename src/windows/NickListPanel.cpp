/*
 * Holds the shared nick list's model, caption and update lock, and builds the widgets that show
 * them. A rebuild asked for with RebuildSoon waits in m_rebuild until the posted call comes round
 * or someone calls Model() or Caption(), which run it first. The panel knows nothing of its view:
 * changes go out as signals, which NickListView connects to its label and table. NickListTable
 * makes a table view act as a flat list with rows of one height.
 */
#include "windows/NickListPanel.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "core/Program.h"
#include "windows/NickListModel.h"

// The model is a child of the panel and is deleted with it.
NickListPanel::NickListPanel(QObject *parent) : QObject(parent), m_model(new NickListModel(this)) {}
NickListPanel::~NickListPanel() = default;

void NickListPanel::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    Q_EMIT captionChanged(ShownCaption());
}

// Reads the stored caption directly, so it does not set off a waiting rebuild. "#a&&b&c" becomes
// "#a&bc": the pair gives one "&", the single one is dropped.
QString NickListPanel::ShownCaption() const
{
    // A label shows "&&" as "&" and takes a single "&" as a mnemonic mark.
    QString shown;
    shown.reserve(m_caption.size());
    for (qsizetype i = 0; i < m_caption.size(); ++i) {
        if (m_caption[i] != QLatin1Char('&')) {
            shown += m_caption[i];
        } else if (i + 1 < m_caption.size() && m_caption[i + 1] == QLatin1Char('&')) {
            shown += QLatin1Char('&');
            ++i;
        }
    }
    return shown;
}

void NickListPanel::RebuildSoon(QObject *owner, std::function<void()> rebuild)
{
    // The guarded pointer turns null when the owner is destroyed, so the callback never runs for a
    // window that is gone.
    m_rebuild = [owner = QPointer<QObject>(owner), rebuild = std::move(rebuild)] {
        if (owner)
            rebuild();
    };
    // One posted call is enough, since it runs whichever request is stored when it arrives.
    if (m_rebuildPosted)
        return;
    m_rebuildPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the flush, so a request made during the rebuild posts a call of its
            // own. If a reader has flushed already, the call finds nothing to do.
            m_rebuildPosted = false;
            FlushRebuild();
        },
        Qt::QueuedConnection);
}

// Const because the const readers Model() and Caption() call it; m_rebuild is mutable for this.
void NickListPanel::FlushRebuild() const
{
    if (!m_rebuild)
        return;
    // Taken out first: the rebuild reads the rows itself.
    const std::function<void()> rebuild = std::exchange(m_rebuild, nullptr);
    // A call of Model() from in here finds m_rebuild empty and returns at once instead of starting
    // the rebuild again.
    rebuild();
}

// A flag, not a count: locked twice, it opens at the first release.
void NickListPanel::setUpdatesLocked(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    Q_EMIT updatesLockChanged(locked);
}

NickListPanel &sharedNickList()
{
    Program &p = program();
    if (!p.NickList)
        p.NickList = std::make_shared<NickListPanel>();
    return *p.NickList;
}

NickListTable::NickListTable(QWidget *parent) : QTableView(parent)
{
    // A tree view keeps one item per row; a table with its row header hidden
    // keeps only the header's few bytes a row.
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    QHeaderView *columns = horizontalHeader();
    columns->setSectionsClickable(false); // a click on "Nickname" selects nothing
    columns->setHighlightSections(false);
    columns->setSectionsMovable(true);
    columns->setStretchLastSection(true);
    columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setCornerButtonEnabled(false);
    setShowGrid(false);
    setWordWrap(false);
    setTabKeyNavigation(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    fitRowHeight();
}

void NickListTable::setHeaderHidden(bool hide) { horizontalHeader()->setHidden(hide); }
bool NickListTable::isHeaderHidden() const { return horizontalHeader()->isHidden(); }

void NickListTable::keyboardSearch(const QString &search)
{
    // Type-ahead looks in the nicks, whichever cell was clicked last.
    const QModelIndex current = currentIndex();
    // Qt searches the column of the current cell, so after a click on a host it would match hosts.
    // NoUpdate moves the current cell and leaves the selection alone.
    if (current.isValid() && current.column() != 0 && selectionModel())
        selectionModel()->setCurrentIndex(current.siblingAtColumn(0), QItemSelectionModel::NoUpdate);
    QTableView::keyboardSearch(search);
}

QModelIndex NickListTable::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    switch (cursorAction) {
    case MoveHome:
    case MoveEnd: {
        // The first or last row, as in a list; not the row's first cell.
        const int rows = model() ? model()->rowCount(rootIndex()) : 0;
        if (rows == 0)
            return QModelIndex();
        // Keeps the current column, or takes the first when there is no current cell. With 5 rows,
        // End goes to row 4.
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        return model()->index(cursorAction == MoveHome ? 0 : rows - 1, column, rootIndex());
    }
    case MoveLeft:
    case MoveRight: {
        // Rows are selected whole: left and right scroll the columns.
        QScrollBar *bar = horizontalScrollBar();
        bar->setValue(bar->value() + (cursorAction == MoveLeft ? -bar->singleStep() : bar->singleStep()));
        // Answering with the current cell keeps the current row where it is while the columns
        // scroll.
        return currentIndex();
    }
    default:
        return QTableView::moveCursor(cursorAction, modifiers);
    }
}

void NickListTable::changeEvent(QEvent *e)
{
    // The base class goes first, so the height is measured after it has dealt with the new font or
    // style.
    QTableView::changeEvent(e);
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        fitRowHeight();
}

void NickListTable::fitRowHeight()
{
    // One line of the list's font, as an item delegate sizes a row of text.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.features |= QStyleOptionViewItem::HasDisplay;
    option.text = QStringLiteral("Wg");
    // Only the height is used, and it serves for all rows, so no row has to be measured by its own
    // text.
    const int height = style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
    verticalHeader()->setDefaultSectionSize(std::max(1, height));
}

NickListView::NickListView(NickListPanel &panel, QWidget *parent)
    : QWidget(parent), m_header(new QLabel(this)), m_list(new NickListTable(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_list, 1);
    // Left to itself a label guesses the format, and a caption that looks like markup would be
    // shown as rich text.
    m_header->setTextFormat(Qt::PlainText);
    m_header->setText(panel.ShownCaption());
    m_list->setModel(&panel.Model());
    m_list->setAccessibleName(QStringLiteral("Nick list"));
    // The model keeps its own row order.
    m_list->setSortingEnabled(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(&panel, &NickListPanel::captionChanged, m_header, &QLabel::setText);
    // While the lock is held the table does not paint; turning updates on again repaints it.
    connect(&panel, &NickListPanel::updatesLockChanged, m_list, [this](bool locked) { m_list->setUpdatesEnabled(!locked); });
    connect(&panel, &NickListPanel::repaintRequested, this, [this] { update(); });
}
