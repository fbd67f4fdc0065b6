#include "mainwindow/AuxOpeners.h"

#include "auxwindows/AuxWindowSet.h"
#include "auxwindows/frmEmoticon.h"
#include "auxwindows/frmHelpPage.h"
#include "core/ChildWindow.h"
#include "core/HelpPages.h"
#include "core/OpenWindows.h"
#include "mainwindow/HelpButton.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/frmMain.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTreeWidget>

namespace {
// The pickers stand on the input area's top edge, left at the colour button's
// right: a fixed 350 twips above it would leave a taller picker over the
// input box it types into.
QPoint pickerCorner(frmMain &window, int height)
{
    InputArea *input = window.Input();
    const QPoint top = input->mapToGlobal(QPoint(0, 0));
    const QWidget *color = input->findChild<QWidget *>(QStringLiteral("cmdColor"));
    const int left = color ? color->mapToGlobal(QPoint(color->width(), 0)).x() : top.x();
    return QPoint(left, top.y() - height);
}
} // namespace

void InstallAuxWindows(frmMain &window)
{
    AuxWindowSet &set = AuxWindowSet::Of();
    set.Owner = &window;
    QPointer<frmMain> w(&window);
    set.InputBox = [w]() -> QWidget * { return w ? w->Input()->Editor() : nullptr; };
    set.ShowTip = [](const QString &title, const QString &text, int height, int width, QWidget *parent, int x, int y) {
        ShowContextHelp(title, text, height, width, parent, x, y);
    };
    set.FavoriteServerChosen = [w] { return w && w->lvServers() && w->lvServers()->currentItem(); };
}

void ToggleColorPicker(frmMain &window)
{
    InstallAuxWindows(window);
    AuxWindowSet::Of().ToggleColorPicker(pickerCorner(window, 82));
}

void ToggleEmoticonPicker(frmMain &window)
{
    InstallAuxWindows(window);
    AuxWindowSet &set = AuxWindowSet::Of();
    frmEmoticon *picker = set.EmoticonPicker();
    set.ToggleEmoticonPicker(pickerCorner(window, picker->height()));
}

bool ShowQuickStart(frmMain &window)
{
    const QUrl page = LocalHelpPage(QStringLiteral("quickstart.htm"));
    if (page.isEmpty())
        return false;
    frmHelpPage *shown = frmHelpPage::Open(&window, page, window.MdiArea());
    // It gets the user into a channel; once there, the chat is what the user
    // reads, and the guide in its corner would cover it. It goes then (Help >
    // QuickStart Guide shows it again).
    static const QString watchName = QStringLiteral("quickStartLeavesForChat");
    if (shown->findChild<QObject *>(watchName, Qt::FindDirectChildrenOnly))
        return true;
    auto *watch = new QObject(shown);
    watch->setObjectName(watchName);
    const QPointer<frmHelpPage> held(shown);
    QObject::connect(window.MdiArea(), &QMdiArea::subWindowActivated, watch, [held](QMdiSubWindow *sub) {
        const ChildWindow *chat = sub ? AsChildWindow(sub->widget()) : nullptr;
        if (held && held->isVisible() && chat &&
            (chat->Kind() == WindowKind::Channel || chat->Kind() == WindowKind::Query))
            held->close();
    });
    return true;
}
