/*
 * Lets the settings dialog act on the main window without knowing its class. ShowSettingsDialog
 * opens the dialog with an adapter whose methods pass each change on to the input area, nick list,
 * window bar or skins. The adapter is shared with the dialog and may outlive the window, so its
 * methods test the guarded pointer before using it.
 */
#include "mainwindow/SettingsWindowLink.h"

#include <QAction>
#include <QPointer>

#include "core/ListHelpers.h"
#include "core/OpenWindows.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/frmMain.h"
#include "settings/frmSettings.h"
#include "windows/ChanBar.h"
#include "windows/NickListPanel.h"
#include "windows/Twips.h"

namespace {

class MainWindowForSettings : public SettingsMainWindow {
public:
    explicit MainWindowForSettings(frmMain *window) : m_w(window) {}

    void ApplyInputFont(const QFont &font) override
    {
        if (m_w)
            m_w->Input()->setEditorFont(font);
    }
    void ApplyNickListColumns(bool hideHosts) override
    {
        if (!m_w)
            return;
        NickListTable *list = m_w->NickList()->List();
        list->setColumnHidden(1, hideHosts);
        // Widths are set just when the host column is shown; hiding it leaves the nick column as
        // wide as it was.
        if (!hideHosts) {
            list->setColumnWidth(0, TwipsToPixelsX(list, 1500));
            list->setColumnWidth(1, TwipsToPixelsX(list, 3000));
        }
    }
    void ApplyListColorsAndFonts() override
    {
        if (m_w)
            m_w->ApplyColorsAndFonts();
    }
    void ChooseEditorType() override
    {
        if (m_w)
            m_w->ChooseEditorType();
    }
    void RefreshWindowBar(bool flashText) override
    {
        if (!m_w)
            return;
        // The flag must be set before the redraw, or the bar would be drawn with the old setting.
        m_w->WindowBar()->setFlashText(flashText);
        ::DrawBar();
    }
    void LayoutInputArea() override
    {
        if (m_w)
            m_w->Input()->LayoutInputArea();
    }
    void SizeControls() override
    {
        if (m_w)
            m_w->SizeControls();
    }
    bool SkinsOn() const override
    {
        if (!m_w)
            return false;
        // The menu action's check mark takes precedence, and the window's own flag is read when
        // there is no such action. UseSkins below reads the flag alone.
        const QAction *enable = m_w->findChild<QAction *>(QStringLiteral("mnuSkinsEnable"));
        return enable ? enable->isChecked() : m_w->UseSkinsOn();
    }
    bool UseSkins() const override { return m_w && m_w->UseSkinsOn(); }
    void SetSkins(bool on) override
    {
        if (!m_w)
            return;
        if (QAction *enable = m_w->findChild<QAction *>(QStringLiteral("mnuSkinsEnable"))) {
            // Only a checkable QAction can be checked, so this has to come first.
            enable->setCheckable(true);
            enable->setChecked(on);
        }
        // Set along with the action so that SkinsOn and UseSkins give the same answer.
        m_w->SetUseSkins(on);
    }
    void SelectSkin(int index) override
    {
        if (m_w && m_w->Hooks().SelectSkin)
            m_w->Hooks().SelectSkin(index);
        else
            SettingsMainWindow::SelectSkin(index);
    }

private:
    QPointer<frmMain> m_w;
};

} // namespace

void ShowSettingsDialog(frmMain *window, int page)
{
    frmSettings::Open(window, page, std::make_shared<MainWindowForSettings>(window));
}
