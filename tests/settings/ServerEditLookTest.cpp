// The drawn editor at its default size and with a large font: on every panel
// and list page each label, button, box and field is shown whole, inside the
// window. With VELMORA_SHOT_DIR set the pictures are kept there.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "settings/frmServerEdit.h"
#include "support/WaitFor.h"
#include "core/Program.h"
#include "windows/MainWindowLink.h"
#include "windows/Twips.h"
#include "windows/gnTab.h"

namespace {

// Widgets shown on the current panel that are cut: smaller than their text
// needs, or reaching outside the window.
QStringList clipped(QWidget *window)
{
    // One widget can add several entries, one for each check it fails; an empty list means that
    // nothing is cut.
    QStringList out;
    const QRect inside = window->rect();
    for (QWidget *w : window->findChildren<QWidget *>()) {
        // Panels and pages that are not selected stay in the widget tree but are hidden, so they
        // are skipped until their turn comes.
        if (!w->isVisibleTo(window) || !w->isVisible())
            continue;
        const bool text = qobject_cast<QLabel *>(w) || qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w);
        if (!text)
            continue;
        const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
        // Positions are relative to each widget's parent, so they are mapped to window coordinates
        // before being compared with the window's rectangle.
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        if (!inside.contains(r))
            out << name + QStringLiteral(" outside");
        const QSize need = w->minimumSizeHint();
        // One pixel of slack: with a needed width of 80, a width of 79 passes and 78 is reported.
        if (w->width() + 1 < need.width())
            out << name + QStringLiteral(" narrow");
        // A wrapping label's height depends on its present width, so the fixed hint would not be
        // the right measure for it.
        const int height = w->hasHeightForWidth() ? w->heightForWidth(w->width()) : need.height();
        if (w->height() + 1 < height)
            out << name + QStringLiteral(" low");
        // No slack here: a label that does not wrap must have its full preferred width. Wrapping
        // labels are left out, since they may be narrower than that and use more lines.
        if (auto *label = qobject_cast<QLabel *>(w); label && !label->wordWrap() && !label->text().isEmpty() &&
                                                       label->width() < label->sizeHint().width())
            out << name + QStringLiteral(" cut text");
    }
    return out;
}

void keep(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("VELMORA_SHOT_DIR");
    // With the variable unset, dir is empty and no picture is drawn or written.
    if (!dir.isEmpty())
        w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Walks one editor through eight views: Main, BNC and Proxy once each, and Extra once for each of
// its five list pages.
void checkAllPanels(const QString &label)
{
    ServerEditorRequest r;
    r.NewServer = false;
    r.Caption = QStringLiteral("Server Editor - irc.example.org");
    r.Fields.txtServerName = QStringLiteral("irc.example.org");
    r.Fields.txtNickname = QStringLiteral("someone");
    r.Fields.lvAutoJoin = {{"#velmora", "key", true}, {"#help", "", false}};
    frmServerEdit *e = frmServerEdit::Open(r);
    spinEventLoop(20);
    const QStringList panels{"Main", "Extra", "BNC", "Proxy"};
    const QStringList pages{"Ignore", "AutoJoin", "AutoPerform", "BuddyList", "AutoAccept"};
    for (const QString &panel : panels) {
        e->ServerTab()->setSelectedTab(panel);
        // The single null string makes the inner loop run once for a panel without list pages.
        const QStringList shownPages = panel == QLatin1String("Extra") ? pages : QStringList{QString()};
        for (const QString &page : shownPages) {
            if (!page.isEmpty())
                e->OptionsTab()->setSelectedTab(page);
            // Lets the layout and visibility changes take effect before anything is measured.
            spinEventLoop(5);
            // EXPECT does not stop the walk, so the picture is still kept after a failure and the
            // later views are checked too.
            EXPECT_EQ(clipped(e), QStringList()) << (label + u' ' + panel + u' ' + page).toStdString();
            keep(e, label + u'-' + panel + (page.isEmpty() ? QString() : u'-' + page));
        }
    }
    delete e;
}

} // namespace

TEST(ServerEditLook, NothingIsCutAtTheDefaultSize)
{
    checkAllPanels(QStringLiteral("default"));
}

TEST(ServerEditLook, NothingIsCutWithALargeFont)
{
    const QFont before = QApplication::font();
    QFont big = before;
    // The font applies to the whole application, so it is set before the editor is built and put
    // back afterwards for later tests.
    big.setPointSizeF(16);
    QApplication::setFont(big);
    checkAllPanels(QStringLiteral("large"));
    QApplication::setFont(before);
}

namespace {

class SkinsOn : public MainWindowLink {
public:
    void ConnectionStateChanged(int) override {}
    bool UseSkins() const override { return true; }
};

} // namespace

// The two designed looks: plain 8745 x 5060 twips, skinned 9200 x 5220 with the
// tab strip 10 pixels down, 20 in and 720 twips narrower than the window;
// neither can be sized by the user.
TEST(ServerEditLook, PlainAndSkinnedSizes)
{
    for (const bool skins : {false, true}) {
        SCOPED_TRACE(skins ? "skinned" : "plain");
        // Set before Open so that the link is already in place while the editor is being built.
        program().MainWindow = skins ? std::make_shared<SkinsOn>() : nullptr;
        frmServerEdit *e = frmServerEdit::Open(ServerEditorRequest());
        // The designed size is a lower bound, so an editor that grew to fit its contents passes as
        // well.
        EXPECT_GE(e->width(), TwipsToPixelsX(e, skins ? 9200 : 8745));
        EXPECT_GE(e->height(), TwipsToPixelsY(e, skins ? 5220 : 5060));
        // Equal minimum and maximum sizes are what keep the user from resizing the window.
        EXPECT_EQ(e->minimumSize(), e->maximumSize());
        const QRect tab(e->ServerTab()->mapTo(e, QPoint(0, 0)), e->ServerTab()->size());
        if (skins) {
            EXPECT_EQ(tab.topLeft(), QPoint(20, 10));
            // At 96 dpi a pixel is 15 twips, so 720 twips are 48 pixels: 20 to the left of the
            // strip and 28 to its right.
            EXPECT_EQ(tab.width(), e->width() - TwipsToPixelsX(e, 720));
        } else {
            EXPECT_EQ(tab.topLeft(), QPoint(0, 0));
            EXPECT_EQ(tab.width(), e->width());
        }
        delete e;
    }
    program().MainWindow = nullptr;
}
