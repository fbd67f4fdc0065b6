/*
 * Builds a small tool window whose tree lists buddies under two headings, and turns its buttons
 * into commands for ParseCommands. RefreshBuddyList rebuilds the tree from the live connections
 * and stores a nick and a connection key on each buddy node; picked() reads them back for Query,
 * User Info and Remove. Add works on the program's current connection instead of the selected
 * node. The handlers do not edit the tree or the server entry themselves: they hand a command
 * over, and the tree stays a snapshot until RefreshBuddyList runs again.
 */
#include "auxwindows/frmBuddyList.h"

#include <QPushButton>
#include <QTreeWidget>

#include "auxwindows/AuxHelpers.h"
#include "connection/server/clsServer.h"
#include "connection/server/colServerList.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/Services.h"
#include "handlers/clsServerHandler.h"
#include "servers/clsServerSetting.h"

namespace {
const QString Module = QStringLiteral("frmBuddyList");
// The node text is "nick on server", so the bare nick and the key are kept as item data; nothing
// has to be cut out of the text again.
constexpr int NickRole = Qt::UserRole;
constexpr int KeyRole = Qt::UserRole + 1;

} // namespace

frmBuddyList::frmBuddyList(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::WindowCloseButtonHint | Qt::WindowTitleHint), m_tree(new QTreeWidget(this))
{
    setObjectName(QStringLiteral("frmBuddyList"));
    // Closing destroys the object, which is why AddClicked watches itself through a QPointer while
    // its prompt is open.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Velmora Buddy List"));
    // 3375 x 4665 twips.
    setFixedSize(225, 311);
    m_tree->setObjectName(QStringLiteral("tvBuddy"));
    m_tree->setHeaderHidden(true);
    // Placed as designed, in pixels of 15 twips: the tree above a strip of
    // two rows of buttons.
    m_tree->setGeometry(0, 0, 225, 249);
    auto *strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("Picture1"));
    strip->setGeometry(0, 256, 225, 57);
    auto *query = AuxButton(strip, "cmdQuery", QStringLiteral("Query"));
    auto *info = AuxButton(strip, "cmdInfo", QStringLiteral("User Info"));
    auto *close = AuxButton(strip, "cmdClose", QStringLiteral("Close"));
    auto *add = AuxButton(strip, "cmdAdd", QStringLiteral("Add"));
    auto *remove = AuxButton(strip, "cmdRemove", QStringLiteral("Remove"));
    query->setGeometry(8, 0, 65, 25);
    info->setGeometry(80, 0, 65, 25);
    close->setGeometry(152, 0, 65, 25);
    add->setGeometry(32, 27, 65, 25);
    remove->setGeometry(120, 27, 65, 25);
    // Query and User Info ignore every error, unlogged: what the command
    // itself does wrong its interpreter logs.
    const auto ignoringErrors = [](auto &&body) {
        try {
            body();
        } catch (...) {
        }
    };
    // The wrapper is captured by value because it is a local of the constructor, long gone when a
    // click arrives.
    connect(query, &QPushButton::clicked, this, [this, ignoringErrors] { ignoringErrors([&] { QueryClicked(); }); });
    connect(info, &QPushButton::clicked, this, [this, ignoringErrors] { ignoringErrors([&] { InfoClicked(); }); });
    connect(remove, &QPushButton::clicked, this, [this] { Guarded(Module, QStringLiteral("cmdRemove_Click"), [&] { RemoveClicked(); }); });
    connect(add, &QPushButton::clicked, this, [this] { Guarded(Module, QStringLiteral("cmdAdd_Click"), [&] { AddClicked(); }); });
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    RefreshBuddyList();
}

void frmBuddyList::RefreshBuddyList()
{
    // clear() deletes every item, the two headings included, so both pointers are stale until they
    // are set again just below. The user's selection is lost as well.
    m_tree->clear();
    m_online = new QTreeWidgetItem(m_tree, {QStringLiteral("Online")});
    m_offline = new QTreeWidgetItem(m_tree, {QStringLiteral("Offline")});
    m_online->setExpanded(true);
    m_offline->setExpanded(true);
    const Program &p = program();
    if (!p.Connections)
        return;
    for (const colServerList::Controller &controller : p.Connections->NewEnum()) {
        // One connection without an entry costs only its own buddies.
        Guarded(Module, QStringLiteral("RefreshBuddyList"), [&] {
            auto *handler = dynamic_cast<clsServerHandler *>(controller.get());
            clsServer *server = controller->Server();
            const std::shared_ptr<clsServerSetting> entry = handler ? handler->ServerEntry() : nullptr;
            if (!server || !entry || !entry->EnableBuddyList())
                return;
            // The count serves as the highest index, not as a size: with 2, the loop visits
            // entries 0, 1 and 2. RemoveClicked walks the entries in the same way.
            const int last = entry->BuddyListCount();
            const bool registered = server->ConnectedState() == 3;
            for (int i = 0; i <= last; ++i) {
                if (!entry->BuddyListEnabled(i))
                    continue;
                const QString nick = entry->BuddyListNick(i);
                // The stored online flag counts only while the connection state is 3. In any other
                // state each enabled buddy goes under Offline, whatever the flag says.
                QTreeWidgetItem *group = registered && entry->BuddyListIsOnline(i) ? m_online : m_offline;
                auto *node = new QTreeWidgetItem(group, {nick + QStringLiteral(" on ") + entry->Server_Name()});
                node->setData(0, NickRole, nick);
                node->setData(0, KeyRole, int(controller->CollectionKey()));
            }
        });
    }
}

QStringList frmBuddyList::GroupTexts(const QString &group) const
{
    // Any name other than exactly "Online" selects the offline group.
    QTreeWidgetItem *root = group == u"Online" ? m_online : m_offline;
    QStringList out;
    for (int i = 0; root && i < root->childCount(); ++i)
        out << root->child(i)->text(0);
    return out;
}

bool frmBuddyList::SelectNode(const QString &text)
{
    // The search covers the headings too, and the first of several equal texts wins. Selecting
    // "Online" therefore returns true, yet picked() then yields no buddy.
    const QList<QTreeWidgetItem *> found = m_tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return false;
    m_tree->setCurrentItem(found.first());
    return true;
}

frmBuddyList::Pick frmBuddyList::picked() const
{
    QTreeWidgetItem *item = m_tree->currentItem();
    // A heading has no parent item. It gives the same empty Pick as no selection, so callers need
    // to test only the nick.
    if (!item || !item->parent())
        return {};
    return {item->data(0, NickRole).toString(), item->data(0, KeyRole).toInt()};
}

void frmBuddyList::QueryClicked()
{
    const Pick p = picked();
    // The key sent along is that of the buddy's own connection, which need not be the current one.
    if (!p.nick.isEmpty())
        ParseCommands(QStringLiteral("/query ") + p.nick, p.key);
}

void frmBuddyList::InfoClicked()
{
    const Pick p = picked();
    if (!p.nick.isEmpty())
        ParseCommands(QStringLiteral("/userinfo ") + p.nick, p.key);
}

void frmBuddyList::RemoveClicked()
{
    const Pick p = picked();
    if (p.nick.isEmpty())
        return;
    // /buddylist flips the flag: only a buddy that is still enabled is sent,
    // so a second Remove never brings a removed buddy back.
    const Program &prog = program();
    auto *handler = prog.Connections ? dynamic_cast<clsServerHandler *>(prog.Connections->Item(qint16(p.key)).get()) : nullptr;
    const std::shared_ptr<clsServerSetting> entry = handler ? handler->ServerEntry() : nullptr;
    if (!entry)
        return;
    // Nicks are compared without regard to case. The loop stops at the first enabled match, since
    // a second command for a duplicate entry would flip the flag again.
    for (int i = 0; i <= entry->BuddyListCount(); ++i)
        if (entry->BuddyListNick(i).compare(p.nick, Qt::CaseInsensitive) == 0 && entry->BuddyListEnabled(i)) {
            ParseCommands(QStringLiteral("/buddylist ") + p.nick, p.key);
            return;
        }
}

void frmBuddyList::AddClicked()
{
    const QPointer<frmBuddyList> self(this);
    const Program &prog = program();
    // The key is copied before the prompt opens, so the nick goes to the connection named in the
    // question even if the current one changes meanwhile.
    const qint16 key = prog.CurrentServerKey;
    if (!prog.Connections || !prog.Connections->ItemExists(key))
        return;
    clsServer *server = prog.Connections->Server(key);
    const std::optional<QString> answer =
        prompter().InputBox(QStringLiteral("Enter nickname to add to BuddyList for ") + (server ? server->ServerSetting(1) : QString()),
                            QStringLiteral("Add a Buddy"), QString());
    // The window or the connection may have gone while the prompt was open, so both are checked
    // again, self first. A cancelled prompt and an empty answer both end here.
    if (!self || !answer || answer->isEmpty() || !program().Connections || !program().Connections->ItemExists(key))
        return;
    const QString nick = *answer;
    // /buddylist adds a new nick, enables a disabled one and disables an
    // enabled one, and says which it did.
    ParseCommands(QStringLiteral("/buddylist ") + nick, key);
}
