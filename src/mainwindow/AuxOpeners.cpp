#include "mainwindow/AuxOpeners.h"

#include "auxwindows/AuxWindowSet.h"
#include "auxwindows/frmEmoticon.h"
#include "auxwindows/frmHelpPage.h"
#include "core/HelpPages.h"
#include "mainwindow/HelpButton.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/frmMain.h"

#include <QMdiArea>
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
    frmHelpPage::Open(&window, page, window.MdiArea());
    return true;
}
