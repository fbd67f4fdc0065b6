#pragma once
// The program settings dialog: fourteen pages on a page list, some split by
// a tab strip, with the 32-colour palette under the colour pages. It loads
// every page from the global records and the main settings file, edits
// working copies of the colour slots and fonts, and on Save checks the
// numbers, writes every key in one commit per file, replaces the records and
// applies them to the running program.
//
//   frmSettings::Open(mainWindow, 5, link);   // "Colors...": opens or raises it
//
// Controls carry the names the settings files and the rest of the code use
// for them (chkReconnect, txtReceive, ...), reachable by Control(name).

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QStringList>
#include <array>
#include <memory>

#include "core/SettingsRecords.h"
#include "settings/SettingsApply.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;
class gnTab;
class SettingsPalette;
class SettingsColorLabel;
class SettingsTransaction;
struct SettingRow;

class frmSettings : public QDialog {
    Q_OBJECT
public:
    static constexpr int PageCount = 14;
    static constexpr int PanelCount = 24;

    // Runs the whole load sequence.
    explicit frmSettings(QWidget *owner = nullptr, std::shared_ptr<SettingsMainWindow> mainWindow = {});
    ~frmSettings() override;

    // The open dialog (made and loaded when none is open), set to open page
    // `page` (1-14) and shown modeless, raised and activated.
    static frmSettings *Open(QWidget *owner, int page, std::shared_ptr<SettingsMainWindow> mainWindow = {});
    static frmSettings *Instance();

    int Selected() const { return m_selected; }
    void setSelected(int page) { m_selected = page; }
    // What the dialog does when activated: opens page Selected.
    void Activate();

    QWidget *Control(const QString &name) const { return m_controls.value(name); }
    template <class T> T *Control(const QString &name) const { return qobject_cast<T *>(Control(name)); }
    QWidget *Panel(int index) const { return m_panels.value(index); }
    gnTab *OptionTab() const { return m_optionTab; }
    QListWidget *lvSelection() const { return m_pages; }
    SettingsPalette *picColors() const { return m_palette; }
    SettingsColorLabel *ColorLabel(int slot) const { return m_colorLabels[size_t(slot)]; }
    QString ColorSelectedText() const;

    // ---- Navigation ------------------------------------------------------------
    // The page list's item click, by the item's text.
    void OpenPage(const QString &itemText);
    // The tab strip's change, by the tab's key.
    void ChooseTab(const QString &key);

    // ---- Colours and themes -------------------------------------------------------
    const std::array<qint16, ColorSlotCount> &EditColorSlots() const { return m_editColorSlots; }
    int SelectedColorSlot() const { return m_selectedSlot; }
    int EditHighlightColor() const { return m_editHighlightColor; }
    void ChooseSlot(int slot);
    void PickColor(int box);
    void ResetAllColors();
    void ThemeListReleased();
    void AddTheme();
    void RemoveTheme();
    void UpdateTheme();
    void SelectTheme();
    void RestoreDefaultThemes();

    // ---- Fonts and skins -------------------------------------------------------------
    QStringList EditFontNames;
    QStringList EditFontSizes;
    void ChooseFontKind(int row);
    void ChooseFont(const QString &name);
    void ChooseSize(const QString &size);
    void SkinsBoxReleased();

    // ---- Highlights, sounds, flood exclusions ----------------------------------------
    void AddHighlight();
    void EditHighlight();
    void HighlightOk();
    void HighlightCancel();
    void RemoveHighlight();
    void TestWavFile();
    // The five sound pickers by the name of their path box.
    void PickSound(const QString &box);
    void AddExclude();
    void RemoveExclude();

    // ---- DCC -----------------------------------------------------------------------------
    void AutoAcceptReleased();
    void IgnoreFileReleased();
    void AutoGetReleased();
    void AddIgnoredType();
    void RemoveIgnoredType();
    void PickReceiveFolder();
    void PickSendFolder();
    void ScannerPresetChosen(int index);
    void FindScanner();
    void PickAuthorityFile();

    // ---- Log viewer ----------------------------------------------------------------------
    void ChooseLog();
    void SearchLog();
    void OpenLogExternally();
    int SearchStart() const { return m_searchStart; }
    // Loads a log file into the view (Choose File after the picker).
    bool LoadLog(const QString &path);

    // ---- Save ----------------------------------------------------------------------------
    // Checks, writes, replaces the records, applies and closes. False (the
    // dialog stays open with its input) when a value was refused or a file
    // could not be written; the reason was shown.
    bool SaveSettings();
    void ChannelCaptionHelp();

protected:
    void showEvent(QShowEvent *event) override;
    // The skin frame, when the dialog was laid out with room for it.
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Building (frmSettingsPages.cpp).
    void buildWindow();
    QWidget *makePanel(int index, const QString &title);
    void buildColorPanels();
    void buildProgramPanel();
    void buildServerPanel();
    void buildFontPanel();
    void buildDccPanels();
    void buildAwayPanel();
    void buildThemePanel();
    void buildLogPanel();
    void buildEventPanel();
    void buildFloodPanel();
    void buildSoundPanel();
    void buildHighlightPanels();
    void buildNickListPanel();
    void buildViewPanels();
    void buildLanguagePanel();
    template <class T> T *add(T *widget, const QString &name);
    QCheckBox *check(const QString &name, const QString &caption);
    QLineEdit *line(const QString &name);
    QPushButton *button(const QString &name, const QString &caption);

    // Loading (frmSettings.cpp).
    void loadSequence();
    void layoutDialog();
    void loadSettings();
    void loadRow(const SettingRow &row);
    void fillThemeList();
    void upgradeBuiltInThemes();
    void paintColorLabels();
    void reconnectCheck();

    // Save helpers.
    bool checkNumbers();
    // Opens the page (and tab) that holds the control and gives it the focus.
    void showControl(QWidget *control);
    void writeRows(SettingsTransaction &t, int group, GlobalSettings &settings);
    void hidePanels();
    void showPalette(bool on);
    void showPanel(int index);
    bool writeNow(const QString &section, const QString &key, const std::optional<QString> &value);
    void refuse(const QString &text, const QString &title);
    int ask(const QString &text, int style, const QString &title);
    QString profileFolder() const;
    QString skinNumber() const;

    std::shared_ptr<SettingsMainWindow> m_main;
    QHash<QString, QWidget *> m_controls;
    QList<QWidget *> m_panels;
    QListWidget *m_pages = nullptr;
    gnTab *m_optionTab = nullptr;
    QWidget *m_pageArea = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
    SettingsPalette *m_palette = nullptr;
    QLabel *m_colorSelectedCaption = nullptr;
    QLabel *m_colorSelected = nullptr;
    std::array<SettingsColorLabel *, ColorSlotCount> m_colorLabels{};
    std::array<QString, ColorSlotCount> m_slotCaptions;

    std::array<qint16, ColorSlotCount> m_editColorSlots{};
    int m_selected = 1;
    int m_selectedSlot = 0;
    int m_editHighlightColor = 1;
    int m_searchStart = 0;
    bool m_loading = false;
    bool m_skinnedLayout = false;
};
