/*
 * Keeps the user's favourite channels in a list, joins them on the current connection and copies
 * them into a server entry's auto-join list. Each row carries two texts: the masked one on display
 * and the full one under TextRole, and commands and saving go by the full one. The constructor
 * fills the rows from the settings file and keeps the same values in m_loaded, which Save later
 * uses to tell the user's deletions from rows added to the file meanwhile. Rows change in memory
 * alone until the Close button sets m_saveOnClose and closeEvent calls Save.
 */
#include "auxwindows/frmChannelList.h"

#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QPushButton>

#include "auxwindows/AuxHelpers.h"
#include "auxwindows/AuxWindowSet.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/Services.h"
#include "handlers/clsServerHandler.h"
#include "servers/clsServerSetting.h"

namespace {
const QString frmChannelListModule = QStringLiteral("frmChannelList");
const QString Section = QStringLiteral("Channels");
constexpr int TextRole = Qt::UserRole;

} // namespace

frmChannelList::frmChannelList(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::WindowCloseButtonHint | Qt::WindowTitleHint), m_txtChannel(new QLineEdit(this)),
      m_lvChannel(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("frmChannelList"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Favorite Channel List"));
    // 4665 x 4065 twips.
    setFixedSize(311, 271);
    auto *label = new QLabel(QStringLiteral("Choose a Channel to Join"), this);
    label->setObjectName(QStringLiteral("Label1"));
    QFont big(QStringLiteral("MS Sans Serif"));
    big.setPointSizeF(12);
    big.setBold(true);
    label->setFont(big);
    m_txtChannel->setObjectName(QStringLiteral("txtChannel"));
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSizeF(8.25);
    m_txtChannel->setFont(arial);
    m_lvChannel->setObjectName(QStringLiteral("lvChannel"));
    m_lvChannel->setHeaderLabels({QStringLiteral("Channels")});
    m_lvChannel->setRootIsDecorated(false);
    // Placed as designed, in pixels of 15 twips; the buttons stand in the
    // strip picButton beside the list.
    // The heading is as wide as its text.
    label->move(8, 8);
    label->adjustSize();
    m_txtChannel->setGeometry(8, 40, 209, 21);
    m_lvChannel->setGeometry(8, 64, 209, 201);
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("picButton"));
    strip->setGeometry(224, 40, 81, 225);
    auto *add = AuxButton(strip, "cmdAdd", QStringLiteral("Add"));
    auto *edit = AuxButton(strip, "cmdEdit", QStringLiteral("Edit"));
    auto *del = AuxButton(strip, "cmdDelete", QStringLiteral("Delete"));
    auto *join = AuxButton(strip, "cmdJoin", QStringLiteral("Join"));
    auto *autoJoin = AuxButton(strip, "cmdAutoJoin", QStringLiteral("Auto Join"));
    auto *help = AuxButton(strip, "cmdHelp", QStringLiteral("Help"));
    auto *close = AuxButton(strip, "cmdClose", QStringLiteral("Close"));
    const struct {
        QPushButton *button;
        int top;
    } places[] = {{add, 0}, {edit, 32}, {del, 64}, {join, 96}, {autoJoin, 128}, {help, 160}, {close, 200}};
    for (const auto &place : places)
        place.button->setGeometry(0, place.top, 81, 25);

    connect(add, &QPushButton::clicked, this, [this] { AddClicked(); });
    connect(m_txtChannel, &QLineEdit::returnPressed, this, [this] { AddClicked(); });
    connect(edit, &QPushButton::clicked, this, [this] { EditClicked(); });
    connect(del, &QPushButton::clicked, this, [this] { DeleteClicked(); });
    connect(join, &QPushButton::clicked, this, [this] { Guarded(frmChannelListModule, QStringLiteral("Join"), [&] { JoinClicked(); }); });
    connect(autoJoin, &QPushButton::clicked, this,
            [this] { Guarded(frmChannelListModule, QStringLiteral("AutoJoin:"), [&] { AutoJoinClicked(); }); });
    connect(m_lvChannel, &QTreeWidget::itemDoubleClicked, this,
            [this] { Guarded(frmChannelListModule, QStringLiteral("lvChannel_DblClick"), [&] { RowDoubleClicked(); }); });
    connect(help, &QPushButton::clicked, this, [this] {
        // ShowTip is a hook that may be unset, and then the button does nothing. The position is
        // handed over in twips, 15 to the pixel: a window at x 100 gives (100 + 13) * 15 = 1695.
        AuxWindowSet &set = AuxWindowSet::Of();
        if (set.ShowTip)
            set.ShowTip(QStringLiteral("Velmora New User Tip"),
                        QStringLiteral("If you wish to add a channel with a channel key(password) simply add the channel "
                                       "name, and a : and then the key (#channel:key). Otherwise just add your favorite "
                                       "channels here, you also have the option to select a channel and add it to the "
                                       "Current Server's AutoJoin List."),
                        2000, 4000, this, (x() + 13) * 15, (y() + height() / 2) * 15);
    });
    // The flag has to be set before the call, because closeEvent runs inside QWidget::close() and
    // reads it there. If the close is refused the flag is taken back, so that a later close by the
    // frame does not save. The call is qualified because the local button named close hides the
    // method.
    connect(close, &QPushButton::clicked, this, [this] {
        m_saveOnClose = true;
        if (!QWidget::close())
            m_saveOnClose = false;
    });

    // The same values go to the rows and to m_loaded. Save compares the file with m_loaded, so the
    // two must start out equal.
    Guarded(frmChannelListModule, QStringLiteral("Form_Activate"), [&] {
        m_loaded = ReadFavorites(program().MainIniPath);
        for (const QString &row : std::as_const(m_loaded))
            addRow(row);
    });
}

// Keys are counted up from c1, and the default "?" marks the first one that is absent. With c1, c2
// and c4 in the file the result is two rows, as c4 lies behind the gap; Save numbers its rows
// without gaps. A stored value of "?" ends the list as well.
QStringList frmChannelList::ReadFavorites(const QString &iniPath)
{
    QStringList rows;
    for (int i = 1;; ++i) {
        const QString value = ReadINI(iniPath, Section, u'c' + QString::number(i), QStringLiteral("?"));
        if (value == u"?")
            break;
        rows << value;
    }
    return rows;
}

// Cuts after the first colon, so "#chan:key" keeps its first six characters and gets four stars,
// whatever the length of the key. A text with no colon, or with nothing after it, has no key to
// hide and comes back unchanged.
QString frmChannelList::Masked(const QString &favourite)
{
    const qsizetype colon = favourite.indexOf(QLatin1Char(':'));
    if (colon < 0 || colon == favourite.size() - 1)
        return favourite;
    return favourite.left(colon + 1) + QStringLiteral("****");
}

// The item appends itself to the list given as its parent. Code that needs the channel must go
// through rowText, since the column text may have lost its key to the mask.
void frmChannelList::addRow(const QString &text)
{
    auto *item = new QTreeWidgetItem(m_lvChannel, {Masked(text)});
    item->setData(0, TextRole, text);
}

QString frmChannelList::rowText(QTreeWidgetItem *item) const
{
    return item ? item->data(0, TextRole).toString() : QString();
}

QStringList frmChannelList::Rows() const
{
    QStringList out;
    for (int i = 0; i < m_lvChannel->topLevelItemCount(); ++i)
        out << rowText(m_lvChannel->topLevelItem(i));
    return out;
}

QStringList frmChannelList::ShownRows() const
{
    QStringList out;
    for (int i = 0; i < m_lvChannel->topLevelItemCount(); ++i)
        out << m_lvChannel->topLevelItem(i)->text(0);
    return out;
}

void frmChannelList::setEntryText(const QString &text) { m_txtChannel->setText(text); }
void frmChannelList::selectRow(int row) { m_lvChannel->setCurrentItem(m_lvChannel->topLevelItem(row)); }

void frmChannelList::AddClicked()
{
    if (!m_txtChannel->text().isEmpty()) {
        addRow(m_txtChannel->text());
        m_txtChannel->clear();
    }
    m_txtChannel->setFocus();
}

// The row leaves the list while its full text, key included, stands in the entry; Add or Return
// puts it back as the last row. The text has to be read before the item is deleted.
void frmChannelList::EditClicked()
{
    QTreeWidgetItem *item = m_lvChannel->currentItem();
    if (!item)
        return;
    m_txtChannel->setText(rowText(item));
    delete item;
    m_txtChannel->setFocus();
    m_txtChannel->end(false);
}

// Deleting a tree item also takes it out of the tree, and with no current row this deletes a null
// pointer, which does nothing.
void frmChannelList::DeleteClicked()
{
    delete m_lvChannel->currentItem();
}

namespace {
// A favourite may be a channel name a server gave (/addfave stores the
// active channel's): the line runs as network text, never expanded.
void runJoin(const QString &line, int key)
{
    ParseCommands(line, key, CommandContext{CommandOrigin::Program, true, 0});
}
} // namespace

bool frmChannelList::event(QEvent *event)
{
    // clearSelection removes the highlight but leaves the current item as it is, so the buttons,
    // which go by currentItem, still act on the row chosen before the window was left.
    if (event->type() == QEvent::WindowActivate) {
        m_lvChannel->clearSelection();
        m_txtChannel->setFocus();
    }
    return QWidget::event(event);
}

// Text in the entry is preferred to the text of the current row. The colon before the key becomes
// a space, so "#chan:key" runs as "/join #chan key".
void frmChannelList::JoinClicked()
{
    const int key = program().CurrentServerKey;
    if (key == 0 || m_lvChannel->topLevelItemCount() == 0 || !m_lvChannel->currentItem())
        return;
    QString text = m_txtChannel->text();
    if (text.isEmpty()) {
        text = rowText(m_lvChannel->currentItem());
        if (text.isEmpty())
            return;
        m_lvChannel->currentItem()->setSelected(false);
    }
    runJoin(QStringLiteral("/join ") + QString(text).replace(QLatin1Char(':'), QLatin1Char(' ')), key);
}

void frmChannelList::RowDoubleClicked()
{
    const int key = program().CurrentServerKey;
    QTreeWidgetItem *item = m_lvChannel->currentItem();
    const QString text = rowText(item);
    if (key == 0 || !item || text.isEmpty())
        return;
    // Only the first colon separates the name from the key, so a key may contain colons itself:
    // "#a:b:c" runs as "/join #a b:c".
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        item->setSelected(false);
        runJoin(QStringLiteral("/join ") + text, key);
    } else {
        runJoin(QStringLiteral("/join ") + text.left(colon) + QLatin1Char(' ') + text.mid(colon + 1), key);
    }
}

void frmChannelList::AutoJoinClicked()
{
    QTreeWidgetItem *item = m_lvChannel->currentItem();
    if (m_lvChannel->topLevelItemCount() == 0 || !item)
        return;
    const Program &p = program();
    const qint16 key = qint16(p.CurrentServerKey);
    const AuxWindowSet &set = AuxWindowSet::Of();
    // The message appears when there is no current connection and the favourite server hook is
    // either unset or reports that nothing is chosen.
    if (key == 0 && !(set.FavoriteServerChosen && set.FavoriteServerChosen())) {
        prompter().MessageBox(QStringLiteral("You do not have a Server Selected in the\r\nFavorite Server List to add this Item to"),
                              int(Prompter::OkOnly) + int(Prompter::Information),
                              QStringLiteral("Velmora - Add Channel to AutoJoin List"));
        return;
    }
    const QString text = rowText(item);
    auto *handler = p.Connections ? dynamic_cast<clsServerHandler *>(p.Connections->Item(key).get()) : nullptr;
    if (!handler || text.isEmpty() || handler->Server()->ListIndex() == 0)
        return;
    const std::shared_ptr<clsServerSetting> entry = handler->ServerEntry();
    if (!entry)
        return;
    // The count serves as the highest index in use, so the search includes it and the new item
    // goes one above. The whole text is compared without regard to case: "#Chan" is found as
    // "#chan", while "#chan" and "#chan:key" count as two different items.
    const int last = entry->AutoJoinListCount();
    for (int i = 0; i <= last; ++i)
        if (entry->AutoJoinListItem(i).compare(text, Qt::CaseInsensitive) == 0)
            return;
    entry->setAutoJoinListItem(last + 1, text);
    entry->setAutoJoinListEnabled(last + 1, true);
}

void frmChannelList::Save()
{
    QStringList rows = Rows();
    // What /addfave appended while the window was open stays.
    QStringList before = m_loaded;
    // A value in the file that was there at loading is left to the user's rows, so a deleted one
    // does not return. Loaded #a and #b, #b deleted, #c appended to the file: #a and #b are struck
    // from before, #c is not found there and is added, giving #a and #c. removeOne strikes one
    // copy at a time, so a second copy in the file counts as new, but is not added if the rows
    // already hold it.
    for (const QString &value : ReadFavorites(program().MainIniPath)) {
        if (before.removeOne(value))
            continue;
        if (!rows.contains(value))
            rows << value;
    }
    QStringList lines;
    for (int i = 0; i < rows.size(); ++i)
        lines << u'c' + QString::number(i + 1) + u'=' + ProtectINIValue(rows.at(i));
    lines << QStringLiteral("Number=") + QString::number(rows.size());
    // One write of the whole section: the list is never half written.
    WriteINISection(program().MainIniPath, Section, lines.join(QChar(0)));
    // The saved rows become the new basis, so that another Save does not take them for values
    // added from outside.
    m_loaded = rows;
}

void frmChannelList::closeEvent(QCloseEvent *event)
{
    if (m_saveOnClose)
        Guarded(frmChannelListModule, QStringLiteral("cmdClose_Click"), [&] { Save(); });
    QWidget::closeEvent(event);
}
