/*
 * Shows the saved server list by network, lets the user edit it, and hands a double-clicked server
 * to a callback or to a /server command. The list file is the source for both lists: choosing a
 * network reads it again and fills the server rows. Edit, Remove and an edit confirmed through Add
 * change only those rows and set m_unsaved, and Save writes them back under m_current, the network
 * on display. Adding a new server skips that stage and writes the file at once. One window at a
 * time is tracked, and it deletes itself when closed.
 */
#include "auxwindows/frmServerList.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/ScreenPlace.h"
#include "core/Services.h"
#include "servers/ServersFile.h"

namespace {

const QString frmServerListModule = QStringLiteral("frmServerList");

// The tracked window is held in a QPointer, which turns null by itself when the window is
// destroyed, so nothing has to reset it on close.
QPointer<frmServerList> &instance()
{
    static QPointer<frmServerList> w;
    return w;
}

QLabel *band(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Without this a label does not paint its Window colour, and the highlight colour set below
    // would not show.
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::HighlightedText));
    l->setPalette(pal);
    l->setContentsMargins(4, 2, 4, 2);
    return l;
}

QPushButton *button(const QString &caption, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Push buttons in a QDialog are auto-default, so Enter in one of the text boxes would
    // otherwise press one of them.
    b->setAutoDefault(false);
    return b;
}

QLineEdit *box(const char *name, QWidget *parent)
{
    auto *b = new QLineEdit(parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

} // namespace

// Null when no list was opened yet or the last one has been destroyed. A window that is closed but
// still awaiting deletion is returned as it is.
frmServerList *frmServerList::Instance()
{
    return instance().data();
}

// A list that is still visible is reused: it keeps its place and its owner, and only the pick
// function is replaced. With a pick function a double click goes to that function. Without one
// ServerChosen connects by itself.
frmServerList *frmServerList::ShowList(QWidget *owner, PickFunction pick)
{
    frmServerList *w = instance();
    // A closed window is on its way out: a new one takes its place.
    if (!w || !w->isVisible()) {
        w = new frmServerList(owner);
        w->setAttribute(Qt::WA_DeleteOnClose);
        instance() = w;
    }
    w->m_pick = std::move(pick);
    // The box only affects the /server command that ServerChosen builds, which is not used when a
    // pick function is set.
    w->m_chkCurrent->setVisible(!w->m_pick);
    if (!w->isVisible()) {
        // Modality has to be set before show(), since a change on a visible window has no effect
        // until it is hidden and shown again.
        w->setWindowModality(Qt::ApplicationModal);
        CentreOnScreen(*w, owner ? owner->screen() : nullptr);
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

frmServerList::frmServerList(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint)
{
    setObjectName(QStringLiteral("frmServerList"));
    setWindowTitle(QStringLiteral("Full Server List"));

    m_servers = new QTreeWidget(this);
    m_servers->setObjectName(QStringLiteral("lvServers"));
    m_servers->setRootIsDecorated(false);
    m_servers->setHeaderLabels({QStringLiteral("Server Name"), QStringLiteral("Server Address"), QStringLiteral("Port")});
    m_servers->setToolTip(QStringLiteral("Double Click Server to Select and add to Server Editor"));
    m_servers->setSelectionMode(QAbstractItemView::SingleSelection);
    m_servers->header()->setSectionResizeMode(QHeaderView::Interactive);
    const int ch = fontMetrics().averageCharWidth();
    m_servers->setColumnWidth(0, ch * 18);
    m_servers->setColumnWidth(1, ch * 24);
    m_servers->setColumnWidth(2, ch * 7);
    m_servers->setMinimumWidth(ch * 52);
    m_networks = new QListWidget(this);
    m_networks->setObjectName(QStringLiteral("lstNetworks"));
    m_networks->setSortingEnabled(true);
    m_networks->setToolTip(QStringLiteral("Select IRC Network"));
    // Where Fixedsys is not installed, the TypeWriter hint makes Qt look for a monospaced font
    // instead.
    QFont fixedsys(QStringLiteral("Fixedsys"));
    fixedsys.setStyleHint(QFont::TypeWriter);
    fixedsys.setPointSize(9);
    m_networks->setFont(fixedsys);
    // The wider of a DPI-scaled width and 18 average characters: at 96 dpi the first is 1575 * 96
    // / 1440 = 105 pixels, and a larger font takes over through the second.
    m_networks->setFixedWidth(qMax(int(1575 * logicalDpiX() / 1440.0),
                                   QFontMetrics(m_networks->font()).averageCharWidth() * 18));

    auto *cmdEdit = button(QStringLiteral("Edit Server"), "cmdEdit", this);
    auto *cmdRemove = button(QStringLiteral("Remove Server"), "cmdRemove", this);
    auto *cmdSave = button(QStringLiteral("Save List"), "cmdSave", this);
    m_chkCurrent = new QCheckBox(QStringLiteral("Connect in Current Server Tab"), this);
    m_chkCurrent->setObjectName(QStringLiteral("chkCurrent"));

    auto *heading = new QLabel(QStringLiteral("Add/Edit a Server to/from the List Above"), this);
    QFont hf(QStringLiteral("Arial"));
    hf.setBold(true);
    hf.setPointSizeF(11.25);
    heading->setFont(hf);
    auto *rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    m_txtServerName = box("txtServerName", this);
    m_txtServerAddress = box("txtServerAddress", this);
    m_txtNetwork = box("txtNetwork", this);
    m_txtPort = box("txtPort", this);
    auto *cmdAddServer = button(QStringLiteral("Add Server"), "cmdAddServer", this);
    auto *bottom = new QLabel(QStringLiteral("Looking for more networks? The Help menu's channel search on the web "
                                             "also lists networks and their servers."),
                              this);
    bottom->setWordWrap(true);
    QFont bf = bottom->font();
    bf.setBold(true);
    bottom->setFont(bf);

    auto *grid = new QGridLayout(this);
    grid->addWidget(band(QStringLiteral("IRC SERVERS - Choose By Double Clicking"), this), 0, 0, 1, 4);
    grid->addWidget(band(QStringLiteral("IRC Networks"), this), 0, 4);
    grid->addWidget(m_servers, 1, 0, 1, 4);
    grid->addWidget(m_networks, 1, 4);
    grid->addWidget(cmdEdit, 2, 0);
    grid->addWidget(cmdRemove, 2, 1);
    grid->addWidget(cmdSave, 2, 2);
    grid->addWidget(m_chkCurrent, 2, 3, 1, 2);
    grid->addWidget(rule, 3, 0, 1, 5);
    grid->addWidget(heading, 4, 0, 1, 5, Qt::AlignHCenter);
    auto *form = new QGridLayout;
    form->addWidget(new QLabel(QStringLiteral("Server Name:"), this), 0, 0, Qt::AlignRight);
    form->addWidget(m_txtServerName, 0, 1, 1, 3);
    form->addWidget(new QLabel(QStringLiteral("Server Address:"), this), 1, 0, Qt::AlignRight);
    form->addWidget(m_txtServerAddress, 1, 1, 1, 3);
    form->addWidget(new QLabel(QStringLiteral("IRC Network:"), this), 2, 0, Qt::AlignRight);
    form->addWidget(m_txtNetwork, 2, 1);
    form->addWidget(new QLabel(QStringLiteral("Port:"), this), 2, 2, Qt::AlignRight);
    form->addWidget(m_txtPort, 2, 3);
    form->addWidget(cmdAddServer, 2, 4);
    form->setColumnStretch(1, 2);
    form->setColumnStretch(3, 1);
    grid->addLayout(form, 5, 0, 1, 5);
    grid->addWidget(bottom, 6, 0, 1, 5);
    grid->setRowStretch(1, 1);
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, 1);

    // Fires for keyboard and program changes as well as clicks, so code that fills or reselects
    // this list blocks its signals to keep ChooseNetwork from running.
    connect(m_networks, &QListWidget::currentRowChanged, this, &frmServerList::ChooseNetwork);
    connect(cmdEdit, &QPushButton::clicked, this, &frmServerList::Edit);
    connect(cmdRemove, &QPushButton::clicked, this, &frmServerList::Remove);
    connect(cmdSave, &QPushButton::clicked, this, [this] { Save(); });
    connect(cmdAddServer, &QPushButton::clicked, this, &frmServerList::Add);
    connect(m_servers, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem *item, int) { ServerChosen(m_servers->indexOfTopLevelItem(item)); });

    // A fixed border: the designed size, or what the controls need in these fonts.
    const double tx = logicalDpiX() / 1440.0, ty = logicalDpiY() / 1440.0;
    // Comes last because sizeHint() needs the finished layout. At 96 dpi the designed size is
    // about 491 by 436 pixels, and each dimension grows separately when the controls need more.
    setFixedSize(sizeHint().expandedTo(QSize(int(7365 * tx), int(6540 * ty))));
}

// ---- Lists --------------------------------------------------------------------

void frmServerList::listServers(const QString &network)
{
    m_servers->clear();
    for (const NetworkServer &s : ReadServerList(ServerListPath())) {
        // An empty network name means no filter, so all servers are listed. Names are compared
        // without regard to case, as in listNetworks().
        if (!network.isEmpty() && s.network.compare(network, Qt::CaseInsensitive) != 0)
            continue;
        m_servers->addTopLevelItem(new QTreeWidgetItem({s.name, s.address, s.portText()}));
    }
}

void frmServerList::listNetworks()
{
    // Clearing the list changes its current row. Unblocked, that would reach ChooseNetwork while
    // the list is being rebuilt.
    const QSignalBlocker block(m_networks);
    m_networks->clear();
    QStringList seen;
    for (const NetworkServer &s : ReadServerList(ServerListPath())) {
        bool known = false;
        // Networks differing only in case share one entry, spelled as first met in the file:
        // "EFnet" followed by "efnet" gives just "EFnet".
        for (const QString &n : std::as_const(seen))
            if (n.compare(s.network, Qt::CaseInsensitive) == 0) {
                known = true;
                break;
            }
        if (!known) {
            seen.append(s.network);
            m_networks->addItem(s.network);
        }
    }
}

// Selects a row without the unsaved-changes question, because ChooseNetwork is not signalled, and
// does its work here instead: it sets m_current and fills the servers. Row -1, or one out of
// range, leaves no network chosen.
void frmServerList::selectNetworkRow(int row)
{
    const QSignalBlocker block(m_networks);
    m_networks->setCurrentRow(row);
    QListWidgetItem *item = m_networks->item(row);
    m_current = item ? item->text() : QString();
    listServers(m_current);
    // With no item m_current is empty, which listServers() takes as "all servers", so the rows it
    // just added are removed again.
    if (!item)
        m_servers->clear();
}

// Shows the servers of one given network, or everything for an empty text. Called with a name
// before the first show, it also keeps showEvent() from replacing this listing with the first
// network's. m_current is not changed here.
void frmServerList::setLookNetwork(const QString &text)
{
    m_lookText = text;
    m_looked = true;
    if (text.isEmpty()) {
        listNetworks();
        listServers(QString());
    } else {
        listServers(text);
    }
}

void frmServerList::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Once, when first shown: listing again at every activation (after the
    // "Change IRC Networks" question, say) would throw the unsaved edits away
    // that the question had just kept.
    if (m_activated || (m_looked && !m_lookText.isEmpty()))
        return;
    m_activated = true;
    Guarded(frmServerListModule, QStringLiteral("Form_Activate"), [&] {
        listNetworks();
        selectNetworkRow(m_networks->count() > 0 ? 0 : -1);
    });
}

// ---- Actions -------------------------------------------------------------------

void frmServerList::ChooseNetwork(int row)
{
    // Row -1, sent when nothing is current any more, has no item and changes nothing.
    QListWidgetItem *item = m_networks->item(row);
    if (!item)
        return;
    if (m_unsaved) {
        // The question waits for an answer while events go on being handled, so the window may be
        // gone when it returns. No member may be touched before this check.
        QPointer<frmServerList> self(this);
        const int answer = prompter().MessageBox(QStringLiteral("You have made changes, but not saved, do you wish to Continue"),
                                                 int(Prompter::YesNo) + int(Prompter::Critical),
                                                 QStringLiteral("Change IRC Networks"));
        if (!self)
            return;
        if (answer != Prompter::Yes) {
            const auto highlightEdited = [this] {
                // Moving the highlight back must not signal a change, or the same question would
                // be asked again.
                const QSignalBlocker block(m_networks);
                const auto same = m_networks->findItems(m_current, Qt::MatchExactly);
                m_networks->setCurrentItem(same.isEmpty() ? nullptr : same.first());
            };
            highlightEdited();
            // A click is still being handled: the list selects the clicked
            // row after this signal, so the edited one is highlighted again
            // once it is done.
            QMetaObject::invokeMethod(this, highlightEdited, Qt::QueuedConnection);
            return;
        }
    }
    // Continuing discards the edits: the rows are read again from the file, which never received
    // them.
    m_unsaved = false;
    m_current = item->text();
    listServers(m_current);
}

// Copies the selected row into the boxes and makes the next Add() change that row instead of
// adding one. The network box is left alone, since an edited server stays under m_current.
void frmServerList::Edit()
{
    QTreeWidgetItem *item = m_servers->currentItem();
    if (!item)
        return;
    m_editMode = true;
    m_txtServerName->setText(item->text(0));
    m_txtServerAddress->setText(item->text(1));
    m_txtPort->setText(item->text(2));
}

// Does two jobs, chosen by m_editMode: it updates the selected row in the window, or appends a new
// server to the file. Each early return leaves the boxes and the mode as they were, so the input
// can be corrected and tried again.
void frmServerList::Add()
{
    Guarded(frmServerListModule, QStringLiteral("cmdAddServer_Click"), [&] {
        const QString name = m_txtServerName->text();
        const QString address = m_txtServerAddress->text().trimmed();
        const QString network = m_txtNetwork->text().trimmed();
        // A network name is needed only for a new server, as an edit takes m_current.
        if (name.isEmpty() || address.isEmpty() || (network.isEmpty() && !m_editMode))
            return;
        if (m_txtPort->text().trimmed().isEmpty())
            m_txtPort->setText(QStringLiteral("6667"));
        const QString port = m_txtPort->text().trimmed();
        // What the file cannot hold as one server is refused here, not lost
        // at the next reading.
        NetworkServer s{name, address, QString(), m_editMode ? m_current : network};
        // The order matters: the port is split into s.port and s.tls first, because the line built
        // next contains them. That line is then parsed back, which catches an entry that would not
        // survive being written and read.
        if (!SplitServerListPort(port, &s.port, &s.tls) || !ParseServerListLine(ServerListLine(s))) {
            prompter().MessageBox(QStringLiteral("Enter a server address without blanks and a port from 1 to 65535 "
                                                 "(\"+6697\": over TLS)."),
                                  int(Prompter::OkOnly) + int(Prompter::Exclamation), QStringLiteral("Full Server List"));
            return;
        }
        if (m_editMode) {
            // Only the row changes here. The file gets the edit when Save() runs.
            if (QTreeWidgetItem *item = m_servers->currentItem()) {
                item->setText(0, name);
                item->setText(1, address);
                item->setText(2, s.portText());
                m_unsaved = true;
            }
        } else {
            QStringList lines = ReadServerListLines(ServerListPath());
            lines.append(ServerListLine(s));
            QString error;
            if (!WriteServerListLines(ServerListPath(), lines, &error)) {
                prompter().MessageBox(error, int(Prompter::OkOnly) + int(Prompter::Critical), QStringLiteral("Full Server List"));
                return;
            }
            listNetworks();
            // An exact match is tried first, then one ignoring case, because the list keeps the
            // first spelling: after adding to "efnet" the entry may read "EFnet". The row is
            // looked up since the list is sorted, not in file order.
            auto found = m_networks->findItems(network, Qt::MatchExactly);
            if (found.isEmpty())
                found = m_networks->findItems(network, Qt::MatchFixedString);
            selectNetworkRow(found.isEmpty() ? -1 : m_networks->row(found.first()));
        }
        m_editMode = false;
        for (QLineEdit *b : {m_txtServerName, m_txtServerAddress, m_txtNetwork, m_txtPort})
            b->clear();
    });
}

void frmServerList::Remove()
{
    QTreeWidgetItem *item = m_servers->currentItem();
    if (!item)
        return;
    // Deleting the item also takes it out of the tree. The server stays in the file until Save()
    // writes the remaining rows.
    delete item;
    m_unsaved = true;
}

// Writes the displayed rows as the servers of m_current and returns true only when the file was
// written. Without a listed and chosen network there is nothing to store them under, so it returns
// false at once.
bool frmServerList::Save()
{
    if (m_networks->count() == 0 || m_current.isEmpty())
        return false;
    bool ok = false;
    Guarded(frmServerListModule, QStringLiteral("cmdSave_Click"), [&] {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QList<NetworkServer> rows;
        for (int i = 0; i < m_servers->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = m_servers->topLevelItem(i);
            NetworkServer row{item->text(0), item->text(1), QString(), m_current};
            SplitServerListPort(item->text(2), &row.port, &row.tls);
            rows.append(row);
        }
        const QString path = ServerListPath();
        QString error;
        // The file is read again here, so the rows are merged into its present lines rather than
        // into those read when the network was chosen.
        ok = WriteServerListLines(path, ReplaceNetworkLines(ReadServerListLines(path), m_current, rows), &error);
        // Restored before any message box, so that the wait cursor does not stay over it. Each
        // setOverrideCursor() needs one matching restore.
        QApplication::restoreOverrideCursor();
        if (!ok) {
            prompter().MessageBox(error, int(Prompter::OkOnly) + int(Prompter::Critical), QStringLiteral("Full Server List"));
            return;
        }
        // Reached only after a successful write. After a failure the flag stays set, and
        // ChooseNetwork still asks before dropping the edits.
        m_unsaved = false;
        listNetworks();
        selectNetworkRow(m_networks->count() > 0 ? 0 : -1);
    });
    return ok;
}

// Uses up the window: the chosen server goes out and the list closes. An invalid row, such as -1,
// does nothing.
void frmServerList::ServerChosen(int row)
{
    QTreeWidgetItem *item = m_servers->topLevelItem(row);
    if (!item)
        return;
    const QString address = item->text(1);
    const QString port = item->text(2);
    if (m_pick) {
        // Copied, like the address and port above, because close() sets off this window's
        // deletion. Closing first also lets the function open a new list, as ShowList() does not
        // reuse a hidden one.
        const PickFunction pick = m_pick;
        close();
        pick(address, port);
        return;
    }
    // The address and port came from a file; they go out as one word each.
    if (address.isEmpty() || address.contains(QLatin1Char(' ')) || !SplitServerListPort(port, nullptr, nullptr))
        return;
    const QString verb = m_chkCurrent->isChecked() ? QStringLiteral("/server -c ") : QStringLiteral("/server ");
    CommandContext context{CommandOrigin::Program};
    context.networkText = true;
    // Read before the window closes, so the command runs for the server that was current while the
    // list was open. Port "+6697" keeps its plus sign, giving "/server address:+6697".
    const int key = program().CurrentServerKey;
    close();
    ParseCommands(verb + address + QLatin1Char(':') + port, key, context);
}
