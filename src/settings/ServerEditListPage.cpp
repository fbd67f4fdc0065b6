/*
 * Builds one list page and keeps its entry box, rows and enable box working together. Text flows
 * from the entry box through Add into a row, and Edit sends it back the other way. The page kind
 * decides the captions, the second column and the Up and Down buttons. m_editing ties the steps
 * together: while it points to a row, Add overwrites that row instead of appending, so it must be
 * reset before the row is destroyed. User changes leave through changed(), while SetRows and
 * SetAutoJoinRows load rows without emitting it.
 */
#include "settings/ServerEditListPage.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/ErrorLog.h"

namespace {

// The texts that differ between the kinds. The pointers refer to string literals, so a copy of the
// struct stays valid for the whole run.
struct PageText {
    const char *suffix; // of the control names
    const char *number; // of the buttons
    const char *header;
    const char *firstColumn;
    const char *enableName;
    const char *enableCaption;
};

// AutoAccept is returned after the switch so that every path yields a value. A new kind without
// its own case that breaks out the same way would get these texts too.
PageText textOf(ServerEditListPage::Kind kind)
{
    switch (kind) {
    case ServerEditListPage::Kind::Ignore:
        return {"Ignore", "1", "Ignore List", "Nickname(s)", "chkIgnore", "Enable Ignore"};
    case ServerEditListPage::Kind::AutoJoin:
        return {"AutoJoin", "2", "Channel AutoJoin List", "Channel(s)", "chkAutojoin", "Enable AutoJoin"};
    case ServerEditListPage::Kind::Buddy:
        return {"BuddyList", "3", "Buddy List", "Nickname(s)", "chkBuddyList", "Enable BuddyList"};
    case ServerEditListPage::Kind::AutoAccept:
        break;
    }
    return {"AutoAccept", "4", "DCC AutoAccept List", "Nickname(s) / Hostname(s)", "chkAutoAccept",
            "Enable AutoDCC Accept"};
}

// The parent owns the button, so the page never deletes it. The name is what findChild and style
// sheets can match.
QPushButton *button(const QString &caption, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // Enter in an entry box adds the row; it must not press a button.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

QLabel *noteBox(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setFrameShape(QFrame::Box);
    l->setMargin(4);
    l->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return l;
}

} // namespace

QLabel *ServerEditHeader(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setAlignment(Qt::AlignCenter);
    // Without this the label would not paint its own background, and the Window colour set below
    // would not show.
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    // The highlight pair is copied into the roles a label paints with, so the bar follows the
    // palette in force when it is built.
    pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::HighlightedText));
    l->setPalette(pal);
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(9.75);
    f.setBold(true);
    l->setFont(f);
    l->setContentsMargins(2, 2, 2, 2);
    return l;
}

// Object names are put together from the kind's suffix and number: AutoJoin gives picAutoJoin,
// txtAutoJoin, lvAutoJoin, cmdAdd2 and cmdUpDown2_0. Changing either string in the table renames
// the controls.
ServerEditListPage::ServerEditListPage(Kind kind, QWidget *parent) : QWidget(parent), m_kind(kind)
{
    const PageText t = textOf(kind);
    const QString suffix = QString::fromLatin1(t.suffix);
    const QString n = QString::fromLatin1(t.number);
    setObjectName(QStringLiteral("pic") + suffix);

    m_entry = new QLineEdit(this);
    m_entry->setObjectName(QStringLiteral("txt") + suffix);
    // The page sees the entry box's key events before the box does; eventFilter relies on this.
    m_entry->installEventFilter(this);
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("lv") + suffix);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    const bool twoColumns = kind == Kind::AutoJoin || kind == Kind::AutoAccept;
    if (twoColumns)
        m_list->setHeaderLabels({QString::fromLatin1(t.firstColumn), QStringLiteral("Password")});
    else
        m_list->setHeaderLabels({QString::fromLatin1(t.firstColumn)});
    m_list->header()->setStretchLastSection(true);
    // The last column takes the leftover width, so just the first needs a size: its header text
    // plus room for four average characters.
    if (twoColumns)
        m_list->setColumnWidth(0, m_list->fontMetrics().horizontalAdvance(QString::fromLatin1(t.firstColumn)) +
                                      m_list->fontMetrics().averageCharWidth() * 4);
    m_enable = new QCheckBox(QString::fromLatin1(t.enableCaption), this);
    m_enable->setObjectName(QString::fromLatin1(t.enableName));

    m_add = button(QStringLiteral("Add"), QStringLiteral("cmdAdd") + n, this);
    m_del = button(QStringLiteral("Delete"), QStringLiteral("cmdDel") + n, this);
    m_edit = button(QStringLiteral("Edit"), QStringLiteral("cmdEdit") + n, this);
    // On the other two kinds m_up and m_down stay null, and UpButton and DownButton return null.
    // Each later use in this constructor is therefore guarded by the same flag.
    const bool upDown = kind == Kind::Ignore || kind == Kind::AutoJoin;
    if (upDown) {
        m_up = button(QStringLiteral("Up"), QStringLiteral("cmdUpDown") + n + QStringLiteral("_0"), this);
        m_down = button(QStringLiteral("Down"), QStringLiteral("cmdUpDown") + n + QStringLiteral("_1"), this);
    }

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->addWidget(ServerEditHeader(QString::fromLatin1(t.header), this), 0, 0, 1, 2);
    grid->addWidget(m_entry, 1, 0);
    // The list spans rows 2 and 3, and the stretch given to row 2 below lets it take the spare
    // height.
    grid->addWidget(m_list, 2, 0, 2, 1);
    grid->addWidget(m_enable, 4, 0);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_del);
    buttons->addWidget(m_edit);
    if (upDown) {
        buttons->addSpacing(6);
        buttons->addWidget(m_up);
        buttons->addWidget(m_down);
    }
    buttons->addStretch(1);
    auto *side = new QHBoxLayout;
    side->addLayout(buttons);
    if (kind == Kind::AutoJoin) {
        auto *texts = new QVBoxLayout;
        auto *bold = new QLabel(QStringLiteral("This will join any channels you have added to this list."), this);
        bold->setWordWrap(true);
        QFont f(QStringLiteral("MS Sans Serif"));
        f.setPointSizeF(9.75);
        f.setBold(true);
        bold->setFont(f);
        texts->addWidget(bold);
        // Line breaks stand where runs of blanks pushed the text onto a line
        // of its own in the word-wrapping box.
        texts->addWidget(noteBox(QStringLiteral("If you wish to add a password for the channel in the AutoJoin "
                                                "List, add a colon between the channel and the password. "
                                                "example:\n#channel:password"),
                                 this));
        texts->addStretch(1);
        side->addLayout(texts, 1);
    } else if (kind == Kind::AutoAccept) {
        side->addWidget(noteBox(QStringLiteral("The Auto DCC Accept List is for maintaining a List of Nicknames or "
                                               "Hostnames, for which you will Auto Accept any DCC Files or Chats "
                                               "that is called from them.\n\nAutoAccept can be enabled in DCC "
                                               "Options to Accept all Files from all Users regardless of Server.\n\n"
                                               "Hostnames should start with a *"),
                                this),
                        1);
    } else {
        side->addStretch(1);
    }
    // The side column runs beside the entry box, the list and the enable box, rows 1 to 4. Adding
    // the layout here also gives it and its nested layouts an owner.
    grid->addLayout(side, 1, 1, 4, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);

    connect(m_add, &QPushButton::clicked, this, &ServerEditListPage::Add);
    connect(m_del, &QPushButton::clicked, this, &ServerEditListPage::Delete);
    connect(m_edit, &QPushButton::clicked, this, &ServerEditListPage::Edit);
    if (upDown) {
        connect(m_up, &QPushButton::clicked, this, [this] { Move(true); });
        connect(m_down, &QPushButton::clicked, this, [this] { Move(false); });
    }
    // itemChanged fires for ticks by the user but also for setText and setCheckState from code, so
    // the methods that alter existing rows block the list's signals first.
    connect(m_list, &QTreeWidget::itemChanged, this, &ServerEditListPage::changed);
    connect(m_enable, &QCheckBox::toggled, this, &ServerEditListPage::changed);
}

// The item is filled before it belongs to a tree, so none of these calls emits itemChanged. The
// caller must add it to the list, which then owns it.
QTreeWidgetItem *ServerEditListPage::newRow(const QString &text, const QString &key, bool checked)
{
    auto *item = new QTreeWidgetItem;
    // The row can be ticked but not typed into; its text changes through the entry box, where Add
    // can split off the channel key.
    item->setFlags((item->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
    item->setText(0, text);
    if (m_kind == Kind::AutoJoin)
        item->setText(1, key);
    item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    return item;
}

// Rows come out in the order shown, unticked ones included, and an empty list gives an empty
// result.
QList<ServerListRow> ServerEditListPage::Rows() const
{
    QList<ServerListRow> out;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_list->topLevelItem(i);
        out.append({item->text(0), item->checkState(0) == Qt::Checked});
    }
    return out;
}

QList<AutoJoinRow> ServerEditListPage::AutoJoinRows() const
{
    QList<AutoJoinRow> out;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = m_list->topLevelItem(i);
        out.append({item->text(0), item->text(1), item->checkState(0) == Qt::Checked});
    }
    return out;
}

void ServerEditListPage::SetRows(const QList<ServerListRow> &rows)
{
    // Loading is not a user change, so the list stays silent until the function returns. The
    // list's model is a separate object and still updates the view.
    const QSignalBlocker block(m_list);
    // This must come before clear(), which deletes the items and would leave m_editing pointing at
    // a destroyed row.
    stopEditing();
    m_list->clear();
    for (const auto &r : rows)
        m_list->addTopLevelItem(newRow(r.Text, QString(), r.Checked));
    m_entry->clear();
}

void ServerEditListPage::SetAutoJoinRows(const QList<AutoJoinRow> &rows)
{
    const QSignalBlocker block(m_list);
    // As in SetRows, the edit ends before its row is deleted.
    stopEditing();
    m_list->clear();
    for (const auto &r : rows)
        m_list->addTopLevelItem(newRow(r.Channel, r.Password, r.Checked));
    m_entry->clear();
}

// The index is looked up on each call from the item pointer, so it stays right when rows above are
// deleted.
int ServerEditListPage::EditingRow() const
{
    return m_editing ? m_list->indexOfTopLevelItem(m_editing) : -1;
}

// Leaves the entry box as it is. After the row under edit is deleted, its text is still there and
// the next Add appends it as a new row.
void ServerEditListPage::stopEditing()
{
    m_editing = nullptr;
    m_add->setText(QStringLiteral("Add"));
}

void ServerEditListPage::Add()
{
    Guarded(QStringLiteral("frmServerEdit"), QStringLiteral("Add") + QString::fromLatin1(textOf(m_kind).number), [&] {
        QString text = m_entry->text();
        // Empty text adds or replaces nothing, but the steps below still run: the edit ends, the
        // enable box is ticked and changed() goes out.
        if (!text.isEmpty()) {
            QString key;
            if (m_kind == Kind::AutoJoin) {
                // The prefix is added before the split, so chat:pw becomes #chat:pw and then
                // channel #chat with key pw. Names starting with # or & keep their form.
                if (!text.startsWith(QLatin1Char('#')) && !text.startsWith(QLatin1Char('&')))
                    text.prepend(QLatin1Char('#'));
                // The first colon splits, so #a:b:c gives channel #a and key b:c. Without a colon
                // the key stays empty, which also clears an old key when a row is updated.
                const qsizetype colon = text.indexOf(QLatin1Char(':'));
                if (colon >= 0) {
                    key = text.mid(colon + 1);
                    text = text.left(colon);
                }
            }
            if (m_editing) {
                // Both setText calls would emit itemChanged; blocking them leaves the signal at
                // the end to report the finished row.
                const QSignalBlocker block(m_list);
                m_editing->setText(0, text);
                if (m_kind == Kind::AutoJoin)
                    m_editing->setText(1, key);
                m_list->setCurrentItem(m_editing);
            } else {
                // A new row goes to the end and starts ticked.
                m_list->addTopLevelItem(newRow(text, key, true));
            }
            m_entry->clear();
        }
        stopEditing();
        m_entry->setFocus();
        // If the box was off, its toggled signal already emits changed(), so a listener can hear
        // it twice for one Add.
        m_enable->setChecked(true);
        Q_EMIT changed();
    });
}

void ServerEditListPage::Edit()
{
    // Indexed by the value of Kind, so the entries must keep the order and number of the enum.
    static const char *const labels[] = {"Edit1", "Edit2", "cmdEdit3", "Edit4"};
    Guarded(QStringLiteral("frmServerEdit"), QString::fromLatin1(labels[int(m_kind)]), [&] {
        QTreeWidgetItem *item = m_list->currentItem();
        // A tree can have a current item that is not selected, so both are tested before a row is
        // taken for editing.
        if (!item || !item->isSelected())
            return;
        QString text = item->text(0);
        // Puts the key back in the form Add splits: #chat with key pw becomes #chat:pw. With no
        // key the colon is left out.
        if (m_kind == Kind::AutoJoin && !item->text(1).isEmpty())
            text += QLatin1Char(':') + item->text(1);
        // From here the next Add overwrites this row. Starting another edit simply moves the
        // pointer, and the first row keeps its contents.
        m_editing = item;
        m_add->setText(QStringLiteral("&Update"));
        m_entry->setText(text);
        m_entry->setFocus();
        // Puts the cursor behind the text without selecting it, so typing extends the entry
        // instead of replacing it.
        m_entry->end(false);
    });
}

void ServerEditListPage::Delete()
{
    QTreeWidgetItem *item = m_list->currentItem();
    if (!item || !item->isSelected())
        return;
    // The pointer is dropped while the item still exists; a later Add would otherwise write to
    // freed memory.
    if (item == m_editing)
        stopEditing();
    // Deleting a tree item also takes it out of its tree.
    delete item;
    m_list->clearSelection();
    // The tree may have made a neighbour current. With neither a selection nor a current row, a
    // second press of Delete does nothing until the user picks a row.
    m_list->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    Q_EMIT changed();
}

void ServerEditListPage::Move(bool up)
{
    Guarded(QStringLiteral("frmServerEdit"), QStringLiteral("UpDown") + QString::fromLatin1(textOf(m_kind).number),
            [&] { moveRow(up); });
}

void ServerEditListPage::moveRow(bool up)
{
    QTreeWidgetItem *item = m_list->currentItem();
    const int count = m_list->topLevelItemCount();
    // With a single row the wrapped target would be the row itself, so there is nothing to trade.
    if (!item || !item->isSelected() || count < 2)
        return;
    const int from = m_list->indexOfTopLevelItem(item);
    // With four rows, Up from row 0 goes to 3, Down from row 3 goes to 0, and Up from row 2 goes
    // to 1.
    const int to = up ? (from == 0 ? count - 1 : from - 1) : (from == count - 1 ? 0 : from + 1);
    QTreeWidgetItem *other = m_list->topLevelItem(to);
    {
        // The items stay in place and only their contents are swapped, so wrapping trades the two
        // end rows: A B C D with A moved up becomes D B C A. Signals are blocked because a
        // half-swapped pair would otherwise be reported.
        const QSignalBlocker block(m_list);
        for (int c = 0; c < m_list->columnCount(); ++c) {
            const QString t = item->text(c);
            item->setText(c, other->text(c));
            other->setText(c, t);
        }
        const Qt::CheckState s = item->checkState(0);
        item->setCheckState(0, other->checkState(0));
        other->setCheckState(0, s);
    }
    // The entry under edit moves with its contents.
    if (m_editing == item)
        m_editing = other;
    else if (m_editing == other)
        m_editing = item;
    // The selection follows the contents, so repeated presses keep moving the same entry.
    m_list->setCurrentItem(other);
    Q_EMIT changed();
}

bool ServerEditListPage::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested first, which makes the cast to QKeyEvent valid. Both the main Enter
    // key and the one on the keypad count.
    if (watched == m_entry && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Add();
            return true;
        }
    }
    if (watched == m_entry && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // The release adds the row; the press must not reach the dialog.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    // Everything else, ordinary typing included, goes on to the entry box.
    return QWidget::eventFilter(watched, event);
}
