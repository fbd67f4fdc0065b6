// The list pages and the fields' own key and focus handling, on a server
// editor of its own (no main window needed).
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "settings/frmServerEdit.h"
#include "windows/gnTab.h"

namespace {

using Kind = ServerEditListPage::Kind;

// Flattens a page into strings that can be compared in one go. A leading ';' marks an unticked
// row, and an auto-join row puts '|' between channel and password, so {"#b", "k", false} becomes
// ";#b|k" and an empty password leaves a trailing '|'.
QStringList rows(const ServerEditListPage &page)
{
    QStringList out;
    if (page.PageKind() == Kind::AutoJoin) {
        for (const AutoJoinRow &r : page.AutoJoinRows())
            out << (r.Checked ? QString() : QStringLiteral(";")) + r.Channel + u'|' + r.Password;
    } else {
        for (const ServerListRow &r : page.Rows())
            out << (r.Checked ? QString() : QStringLiteral(";")) + r.Text;
    }
    return out;
}

// Takes a zero-based row. Call it before Move, Edit or Delete, which take no row argument and work
// on the list's own state.
void select(ServerEditListPage &page, int row)
{
    page.List()->setCurrentItem(page.List()->topLevelItem(row));
}

struct PageFixture : ::testing::Test {
    // The editor is one shared instance, so one left over here would still exist when the next
    // test calls Open. GoogleTest runs this after a failed ASSERT too.
    void TearDown() override
    {
        if (frmServerEdit *e = frmServerEdit::Instance())
            delete e;
    }
    // Opens the editor with untouched default fields. The caller must not delete the result, since
    // TearDown does that through Instance().
    frmServerEdit *open()
    {
        ServerEditorRequest r;
        r.NewServer = true;
        r.Caption = QStringLiteral("Server Editor - Add New Server");
        return frmServerEdit::Open(r);
    }
};

} // namespace

using ServerEditPages = PageFixture;

// The text is split at its first colon, so "#c:a:b" gives channel "#c" and password "a:b". A name
// without a channel prefix gets '#', which is why ":key" ends up as "#" with a password, while
// "&local" stays as typed.
TEST_F(ServerEditPages, AutoJoinAddTable)
{
    struct Case {
        const char *typed;
        const char *row; // "" when no row is added
    };
    const Case cases[] = {
        {"chan", "#chan|"},     {"&local", "&local|"}, {"#c:key", "#c|key"},
        {"#c:a:b", "#c|a:b"},   {":key", "#|key"},     {"", ""},
    };
    for (const Case &c : cases) {
        // A new page for each case keeps rows added by one case out of the next comparison.
        ServerEditListPage page(Kind::AutoJoin);
        page.EntryBox()->setText(QString::fromUtf8(c.typed));
        page.Add();
        // *c.row looks at the first character, so "" means that an empty list is expected, not a
        // list holding one empty string.
        EXPECT_EQ(rows(page), *c.row ? QStringList{QString::fromUtf8(c.row)} : QStringList()) << c.typed;
        // Add ticks the enable box even when no row was added.
        EXPECT_TRUE(page.EnableBox()->isChecked()) << c.typed;
        EXPECT_TRUE(page.EntryBox()->text().isEmpty());
    }
}

// Moving past an end swaps the row with the one at the other end and does not rotate the list: A,
// B, C with A moved up becomes C, B, A, where a rotation would give B, C, A. The selection follows
// the moved row, so it goes from 0 to 2.
TEST_F(ServerEditPages, UpAndDownWrapAndTheTickTravels)
{
    struct Case {
        QStringList start;
        int selected;
        bool up;
        QStringList end;
        int selectedAfter;
    };
    const Case cases[] = {
        {{"A", "B", "C"}, 0, true, {"C", "B", "A"}, 2},
        {{"A", "B", "C"}, 2, false, {"C", "B", "A"}, 0},
        {{"A", ";B", "C"}, 1, true, {";B", "A", "C"}, 0},
        {{"A", ";B", "C"}, 1, false, {"A", "C", ";B"}, 2},
        {{"A", "B"}, 0, false, {"B", "A"}, 1},
        {{"A", "B"}, 1, false, {"B", "A"}, 0},
        {{"A"}, 0, true, {"A"}, 0},
    };
    for (const Case &c : cases) {
        ServerEditListPage page(Kind::Ignore);
        QList<ServerListRow> start;
        for (const QString &s : c.start)
            start.append({s.startsWith(u';') ? s.mid(1) : s, !s.startsWith(u';')});
        page.SetRows(start);
        select(page, c.selected);
        page.Move(c.up);
        EXPECT_EQ(rows(page), c.end) << c.start.join(',').toStdString();
        // indexOfTopLevelItem returns -1 when there is no current item, so this also fails if Move
        // loses the selection.
        EXPECT_EQ(page.List()->indexOfTopLevelItem(page.List()->currentItem()), c.selectedAfter);
    }
    // Only the ignore and auto-join pages have Up and Down.
    EXPECT_EQ(ServerEditListPage(Kind::Buddy).UpButton(), nullptr);
    EXPECT_EQ(ServerEditListPage(Kind::AutoAccept).DownButton(), nullptr);
}

// Edit copies the row into the entry box and remembers its index in EditingRow. The next Add or
// Return writes the text back to that row and resets the index to -1, and the row keeps its tick
// state throughout.
TEST_F(ServerEditPages, EditWorksInPlaceAndNeverDropsTheRow)
{
    ServerEditListPage page(Kind::AutoJoin);
    page.SetAutoJoinRows({{"#a", "", true}, {"#b", "k", false}, {"#c", "", true}});
    select(page, 1);
    page.Edit();
    EXPECT_EQ(page.EntryBox()->text(), "#b:k");
    // "#b:k" has four characters, so the cursor stands at the end, ready for more typing.
    EXPECT_EQ(page.EntryBox()->cursorPosition(), 4);
    // Not put back yet: the row is still there.
    EXPECT_EQ(rows(page), (QStringList{"#a|", ";#b|k", "#c|"}));

    page.EntryBox()->setText(QStringLiteral("#b2:k2"));
    QTest::keyClick(page.EntryBox(), Qt::Key_Return);
    EXPECT_EQ(rows(page), (QStringList{"#a|", ";#b2|k2", "#c|"}));
    EXPECT_EQ(page.EditingRow(), -1);

    // The row under edit deleted: the next Add appends.
    select(page, 0);
    page.Edit();
    // Deleting the row under edit has to end the edit as well. With index 0 still remembered,
    // adding "#d" would overwrite "#b2", which has just moved up to row 0.
    page.Delete();
    page.EntryBox()->setText(QStringLiteral("#d"));
    page.Add();
    EXPECT_EQ(rows(page), (QStringList{";#b2|k2", "#c|", "#d|"}));

    // Delete with nothing selected does nothing; the same nick twice is two rows.
    page.List()->clearSelection();
    page.Delete();
    EXPECT_EQ(rows(page).size(), 3);
    ServerEditListPage buddies(Kind::Buddy);
    for (int i = 0; i < 2; ++i) {
        buddies.EntryBox()->setText(QStringLiteral("pal"));
        buddies.Add();
    }
    EXPECT_EQ(rows(buddies), (QStringList{"pal", "pal"}));
}

// In a Qt dialog, Return in a line edit can also press the default button. Here the key has to add
// the row and go no further, which the editor still being visible at the end confirms.
TEST_F(ServerEditPages, EnterAddsWithoutPressingAButtonOfTheWindow)
{
    frmServerEdit *e = open();
    e->ServerTab()->setSelectedTab(QStringLiteral("Extra"));
    e->OptionsTab()->setSelectedTab(QStringLiteral("BuddyList"));
    ServerEditListPage *page = e->Page(Kind::Buddy);
    page->EntryBox()->setText(QStringLiteral("friend"));
    QTest::keyClick(page->EntryBox(), Qt::Key_Return);
    EXPECT_EQ(rows(*page), QStringList{"friend"});
    EXPECT_TRUE(e->isVisible());
}

// The split is at the first colon, so "a:b:c" leaves "b:c" as the port. A trailing colon empties
// the port box, while a host without a colon leaves the port alone.
TEST_F(ServerEditPages, ProxyHostSplitsOnLeavingTheBox)
{
    struct Case {
        const char *typed, *host, *port;
    };
    const Case cases[] = {{"proxy.example:8080", "proxy.example", "8080"},
                          {"proxy.example:", "proxy.example", ""},
                          {"a:b:c", "a", "b:c"},
                          {"plain.example", "plain.example", "3128"}};
    frmServerEdit *e = open();
    e->ServerTab()->setSelectedTab(QStringLiteral("Proxy"));
    auto *host = e->findChild<QLineEdit *>(QStringLiteral("txtProxyServer"));
    auto *port = e->findChild<QLineEdit *>(QStringLiteral("txtProxyPort"));
    for (const Case &c : cases) {
        // The port is put back each round, so "3128" afterwards means that the split did not touch
        // the box.
        port->setText(QStringLiteral("3128"));
        host->setText(QString::fromUtf8(c.typed));
        // Sending the event directly avoids depending on which window really has the focus.
        // sendEvent does not take ownership, so the event can live on the stack.
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(host, &out);
        EXPECT_EQ(host->text(), QString::fromUtf8(c.host)) << c.typed;
        EXPECT_EQ(port->text(), QString::fromUtf8(c.port)) << c.typed;
    }
}

TEST_F(ServerEditPages, ControlCodeKeysAndMaskedPasswords)
{
    frmServerEdit *e = open();
    auto *full = e->findChild<QLineEdit *>(QStringLiteral("txtFullName"));
    full->setText(QStringLiteral("ab"));
    // Selects the "a", so the control code has to replace the selection and not merely be inserted
    // beside it.
    full->setSelection(0, 1);
    QTest::keyClick(full, Qt::Key_B, Qt::ControlModifier);
    // The literal is in two parts because a hex escape takes in every hex digit after it: "\x02b"
    // would be the single character 0x2b.
    EXPECT_EQ(full->text(), QStringLiteral("\x02") + "b");
    // With Shift held as well, the key must leave the text unchanged.
    QTest::keyClick(full, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(full->text(), QStringLiteral("\x02") + "b");
    auto *perform = e->findChild<QPlainTextEdit *>(QStringLiteral("txtAutoPerform"));
    QTest::keyClick(perform, Qt::Key_K, Qt::ControlModifier);
    QTest::keyClick(perform, Qt::Key_Return);
    EXPECT_EQ(perform->toPlainText(), QStringLiteral("\x03\n"));

    for (const char *name :
         {"txtPassword", "txtNickServPass", "txtBNCPassword", "txtProxyServerPassword", "txtSaslPassword"}) {
        auto *box = e->findChild<QLineEdit *>(QLatin1String(name));
        ASSERT_NE(box, nullptr) << name;
        EXPECT_EQ(box->echoMode(), QLineEdit::Password) << name;
        // Each reveal button is found by its box's name plus "Show", so renaming a box means
        // renaming its button too.
        auto *show = e->findChild<QToolButton *>(QLatin1String(name) + QStringLiteral("Show"));
        ASSERT_NE(show, nullptr) << name;
        show->click();
        EXPECT_EQ(box->echoMode(), QLineEdit::Normal) << name;
        show->click();
        EXPECT_EQ(box->echoMode(), QLineEdit::Password) << name;
    }
}

TEST_F(ServerEditPages, LoginPageFillsAndGivesBackTheSaslFields)
{
    ServerEditorRequest r;
    r.NewServer = false;
    r.EntryKey = 0;
    r.Fields.txtNickname = QStringLiteral("velma");
    r.Fields.txtServerName = QStringLiteral("irc.example.net");
    r.Fields.txtSaslAccount = QStringLiteral("velacct");
    r.Fields.txtSaslPassword = QStringLiteral("pw");
    r.Fields.saslMechanism = QStringLiteral("EXTERNAL");
    r.Fields.chkSaslRequired = true;
    frmServerEdit *e = frmServerEdit::Open(r);
    e->ServerTab()->setSelectedTab(QStringLiteral("Login"));
    auto *account = e->findChild<QLineEdit *>(QStringLiteral("txtSaslAccount"));
    ASSERT_TRUE(account && account->isVisible());
    // Filling the boxes from the request must not count as a change. This has to be checked before
    // the click below.
    EXPECT_FALSE(e->HasChanges());
    // f is a copy taken now. It does not follow later clicks, so the last check calls Fields()
    // again.
    ServerEditorFields f = e->Fields();
    EXPECT_EQ(f.txtSaslAccount, QStringLiteral("velacct"));
    EXPECT_EQ(f.txtSaslPassword, QStringLiteral("pw"));
    EXPECT_EQ(f.saslMechanism, QStringLiteral("EXTERNAL"));
    EXPECT_TRUE(f.chkSaslRequired);
    EXPECT_FALSE(f.chkSaslPlainText);
    // Each of them counts as a change.
    e->findChild<QCheckBox *>(QStringLiteral("chkSaslPlainText"))->click();
    EXPECT_TRUE(e->HasChanges());
    EXPECT_TRUE(e->Fields().chkSaslPlainText);
}
