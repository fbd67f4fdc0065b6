/*
 * Runs the program's settings dialog: it fills the controls from the settings in memory and the
 * INI files, lets the user edit them on paged panels, and saves them through one transaction. A
 * table of setting rows drives most of the load and the save, and settings that do not fit a row
 * get steps of their own around it. Colours and fonts are edited in working copies, which reach
 * the Program record only after the commit has succeeded. A page name leads either to one panel or
 * to a set of tabs, each of which shows one panel. The constructor builds the window, then loads
 * it, and makes its signal connections last.
 */
#include "settings/frmSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/BoxRelease.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/ListHelpers.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "core/Services.h"
#include "core/Settings.h"
#include "core/SettingsSchema.h"
#include "platform/IniFile.h"
#include "settings/SettingsFolders.h"
#include "settings/SettingsKeyTable.h"
#include "settings/SettingsPalette.h"
#include "settings/SettingsThemes.h"
#include "settings/SettingsTransaction.h"
#include "windows/Twips.h"
#include "windows/gnTab.h"

namespace {

// A QPointer turns null by itself when the dialog is destroyed, so Open builds a new dialog after
// a close instead of touching a deleted one.
QPointer<frmSettings> s_instance;

// The position fixes the page number: index 4, "Colors", is page 5. Activate, showControl and the
// switch in OpenPage all rely on this order, and OpenPage finds the page by this exact text, so a
// renamed or moved entry has to be followed there.
const QStringList pageNames{
    QStringLiteral("Program Settings"), QStringLiteral("Server Settings"), QStringLiteral("View Settings"),
    QStringLiteral("Nicklist"),         QStringLiteral("Colors"),          QStringLiteral("Color Themes"),
    QStringLiteral("Text Highlight"),   QStringLiteral("Fonts"),           QStringLiteral("Sound Events"),
    QStringLiteral("DCC Settings"),     QStringLiteral("Away System"),     QStringLiteral("IRC Events"),
    QStringLiteral("Flood Protection"), QStringLiteral("Logging")};

// Kept in the same order as fontNameFields, fontSizeFields and fontKeys: Console is 0 and Topic is
// 8 in each of them.
const QStringList fontKinds{QStringLiteral("Console"),  QStringLiteral("Channel"),    QStringLiteral("Query"),
                            QStringLiteral("DccChat"),  QStringLiteral("InputBox"),   QStringLiteral("ChannelBar"),
                            QStringLiteral("Nicklist"), QStringLiteral("ServerList"), QStringLiteral("Topic")};

const QString sampleText = QStringLiteral("aAbBcCdDeEfFgGhHiIjJkKlLmMnNoOpPqQqRrSsTtUuVvWwXxYyZz");

// Runs one step and logs a std::exception instead of passing it on, so a step that fails does not
// keep the steps after it from running. Whatever the step had done before it threw stays done.
template <class F> void trapped(const QString &procedure, F &&f)
{
    try {
        f();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("frmSettings"), procedure, 0, QString::fromLocal8Bit(e.what()));
    }
}

// The pointers lead into f itself, so they are valid only as long as f lives, and writing through
// them changes f. Index i means the same font as EditFontNames[i].
std::array<QString *, 9> fontNameFields(FontSettings &f)
{
    return {&f.ConsoleFontName,  &f.ChannelFontName,    &f.QueryFontName,      &f.DccChatFontName, &f.InputBoxFontName,
            &f.ChannelBarFontName, &f.NickListFontName, &f.ServerListFontName, &f.TopicFontName};
}

// Same order as the names, so one index serves both arrays. The fields are 16-bit, while the
// dialog holds sizes as text and converts them in both directions.
std::array<qint16 *, 9> fontSizeFields(FontSettings &f)
{
    return {&f.ConsoleFontSize,  &f.ChannelFontSize,    &f.QueryFontSize,      &f.DccChatFontSize, &f.InputBoxFontSize,
            &f.ChannelBarFontSize, &f.NickListFontSize, &f.ServerListFontSize, &f.TopicFontSize};
}

// Name and size keys alternate: font i has its name at 2 * i and its size at 2 * i + 1. Query,
// font 2, therefore uses entries 4 and 5. SaveSettings depends on this pairing.
const std::array<const IniKey *, 18> &fontKeys()
{
    namespace F = Ini::Font;
    static const std::array<const IniKey *, 18> keys{
        &F::ConsoleFontName,    &F::ConsoleFontSize,    &F::ChannelFontName,    &F::ChannelFontSize,
        &F::QueryFontName,      &F::QueryFontSize,      &F::DccChatFontName,    &F::DccChatFontSize,
        &F::InputBoxFontName,   &F::InputBoxFontSize,   &F::ChannelBarFontName, &F::ChannelBarFontSize,
        &F::NickListFontName,   &F::NickListFontSize,   &F::ServerListFontName, &F::ServerListFontSize,
        &F::TopicFontName,      &F::TopicFontSize};
    return keys;
}

// The text form of a flag in the INI files and in the highlight list's third column. The readers
// compare with exactly "1", so the two forms must stay in step.
QString boolText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// Either kind of slash at the end is accepted as it is. An empty folder would come out as "/",
// which is why SaveSettings puts the default folder into a blank box before calling this.
QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')) ? folder
                                                                                      : folder + QLatin1Char('/');
}

// A stored check value: 0 cleared, 1 ticked, 2 greyed; anything else fails
// the step and leaves the box cleared.
void setCheckValue(QCheckBox *box, const QString &key, const QString &value)
{
    bool ok = false;
    const int state = value.trimmed().toInt(&ok);
    // Thrown before the box is touched. The trapped() step around the caller logs it, so only this
    // one setting is lost. Empty text fails too, since it holds no number, while " 1 " passes
    // because of the trim.
    if (!ok || state < 0 || state > 2)
        throw std::runtime_error(QStringLiteral("Type mismatch: %1 \"%2\"").arg(key, value).toStdString());
    // The third state is enabled only for a stored 2. A box loaded with 0 or 1 keeps toggling
    // between two states when clicked.
    box->setTristate(state == 2);
    box->setCheckState(state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
}

// The inverse of setCheckValue, so a greyed box loaded from 2 is saved as 2 again if the user
// leaves it alone.
QString checkValueText(const QCheckBox *box)
{
    const Qt::CheckState state = box->checkState();
    return state == Qt::Checked ? QStringLiteral("1") : state == Qt::PartiallyChecked ? QStringLiteral("2")
                                                                                         : QStringLiteral("0");
}

} // namespace

// ---- Window ---------------------------------------------------------------------

frmSettings::frmSettings(QWidget *owner, std::shared_ptr<SettingsMainWindow> mainWindow)
    : QDialog(owner), m_main(mainWindow ? std::move(mainWindow) : std::make_shared<SettingsMainWindow>())
{
    setObjectName(QStringLiteral("frmSettings"));
    // loadSettings assigns to these lists by index, which needs the nine entries to exist already.
    EditFontNames.fill(QString(), 9);
    EditFontSizes.fill(QString(), 9);
    // The controls must exist before the load, which looks them up by object name. The connections
    // follow the load, so filling the controls cannot set off the handlers connected below.
    buildWindow();
    loadSequence();

    // itemClicked reports the user's clicks only. Code that moves the list's row itself, as
    // Activate and showControl do, has to call OpenPage as well.
    connect(m_pages, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { OpenPage(item->text()); });
    connect(m_optionTab, &gnTab::Change, this, [this](int, const QString &, const QString &key) { ChooseTab(key); });
    connect(m_palette, &SettingsPalette::BoxReleased, this, &frmSettings::PickColor);
    // Looks the button up by name and connects it to a member function. A name that matches no
    // button is passed over without an error.
    const auto click = [this](const char *name, void (frmSettings::*slot)()) {
        if (auto *b = Control<QAbstractButton>(QString::fromLatin1(name)))
            connect(b, &QAbstractButton::clicked, this, slot);
    };
    connect(Control<QAbstractButton>(QStringLiteral("cmdCancel")), &QAbstractButton::clicked, this, [this] { close(); });
    connect(Control<QAbstractButton>(QStringLiteral("cmdSave")), &QAbstractButton::clicked, this, [this] { SaveSettings(); });
    click("cmdHelp", &frmSettings::ChannelCaptionHelp);
    click("cmdResetColors", &frmSettings::ResetAllColors);
    click("cmdAdd", &frmSettings::AddTheme);
    click("cmdRemove", &frmSettings::RemoveTheme);
    click("cmdUpdate", &frmSettings::UpdateTheme);
    click("cmdSelect", &frmSettings::SelectTheme);
    click("cmdResetThemes", &frmSettings::RestoreDefaultThemes);
    click("cmdAddHiLite", &frmSettings::AddHighlight);
    click("cmdEditHiLite", &frmSettings::EditHighlight);
    click("cmdOk", &frmSettings::HighlightOk);
    click("cmdCancelColor", &frmSettings::HighlightCancel);
    click("cmdRemoveHiLite", &frmSettings::RemoveHighlight);
    click("cmdSound", &frmSettings::TestWavFile);
    click("cmdAddExclude", &frmSettings::AddExclude);
    click("cmdRemExclude", &frmSettings::RemoveExclude);
    click("cmdAddType", &frmSettings::AddIgnoredType);
    click("cmdRemType", &frmSettings::RemoveIgnoredType);
    click("cmdReceive", &frmSettings::PickReceiveFolder);
    click("cmdSend", &frmSettings::PickSendFolder);
    click("cmdFindScanner", &frmSettings::FindScanner);
    click("cmdSSLAuthorityFile", &frmSettings::PickAuthorityFile);
    click("cmdChoose", &frmSettings::ChooseLog);
    click("cmdSearch", &frmSettings::SearchLog);
    click("cmdExternal", &frmSettings::OpenLogExternally);
    for (const char *name : {"cmdSoundConsole", "cmdSoundChannel", "cmdSoundQuery", "cmdSoundBuddy", "cmdWavSound"}) {
        // The target box is named after the button: "cmdSoundConsole" loses its first three
        // letters and gives "txtSoundConsole". The name is captured by value because the loop
        // variable is gone by the time of the click.
        const QString box = QStringLiteral("txt") + QString::fromLatin1(name).mid(3);
        if (auto *b = Control<QAbstractButton>(QString::fromLatin1(name)))
            connect(b, &QAbstractButton::clicked, this, [this, box] { PickSound(box); });
    }
    // Interlocks and the skins box act on the user's click, after the state changed.
    const auto released = [this](const char *name, void (frmSettings::*slot)()) {
        OnBoxReleased(Control<QAbstractButton>(QString::fromLatin1(name)), this, [this, slot] { (this->*slot)(); });
    };
    released("chkAutoAcceptDCC", &frmSettings::AutoAcceptReleased);
    released("chkIgnoreDCCFile", &frmSettings::IgnoreFileReleased);
    released("chkAutoGet", &frmSettings::AutoGetReleased);
    released("chkSkins", &frmSettings::SkinsBoxReleased);
    // activated fires only when the user picks an entry, so index changes made by code do not
    // apply a preset.
    if (auto *scan = Control<QComboBox>(QStringLiteral("cmbScan")))
        connect(scan, qOverload<int>(&QComboBox::activated), this, &frmSettings::ScannerPresetChosen);
    // These boxes pass their key presses through eventFilter first, which offers them to
    // ControlCodeKey.
    for (const char *name : {"txtAwayMessage", "txtReturnMessage", "txtPrivateMessage", "txtDefaultFullName",
                             "txtDefaultQuitMessage", "txtTime"})
        Control(QString::fromLatin1(name))->installEventFilter(this);
}

frmSettings::~frmSettings() = default;

frmSettings *frmSettings::Instance()
{
    return s_instance;
}

// Keeps to one dialog. While it exists, a further call reuses it and ignores the owner and
// mainWindow passed in; only the page takes effect. The page is set before show(), because
// showEvent reads it through Activate.
frmSettings *frmSettings::Open(QWidget *owner, int page, std::shared_ptr<SettingsMainWindow> mainWindow)
{
    if (!s_instance) {
        s_instance = new frmSettings(owner, std::move(mainWindow));
        s_instance->setAttribute(Qt::WA_DeleteOnClose);
    }
    frmSettings *dialog = s_instance;
    dialog->setSelected(page);
    // A dialog that is already visible gets no new show event from show(), so the requested page
    // has to be opened here. A hidden one gets it from showEvent.
    if (dialog->isVisible())
        dialog->Activate();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void frmSettings::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // Follows the flag from layoutDialog rather than asking for the skin state again, so the frame
    // is painted only when the margins were widened to hold it.
    if (m_skinnedLayout)
        PaintSkinFrame(this);
}

// Page Selected opens when the dialog is shown or opened again, not on every
// activation: here the dialog is activated again after each of its own
// message boxes and pickers too, which would close the page a refusal just
// opened.
void frmSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They must not throw the user back to the page the dialog was opened with.
    if (!event->spontaneous())
        Activate();
}

// Holds the requested page within 1 to PageCount, so 0 opens "Program Settings". List rows count
// from 0, hence page - 1. OpenPage is called directly because setCurrentItem sends no click.
void frmSettings::Activate()
{
    const int page = std::clamp(m_selected, 1, PageCount);
    if (QListWidgetItem *item = m_pages->item(page - 1)) {
        m_pages->setCurrentItem(item);
        OpenPage(item->text());
    }
}

// Handles three cases: a mouse or key release in the theme list, Enter in the exclude box, and
// control-code keys in the other watched boxes. Returning true swallows the event; false lets the
// watched control handle it as usual.
bool frmSettings::eventFilter(QObject *watched, QEvent *event)
{
    auto *themes = Control<QListWidget>(QStringLiteral("lstThemes"));
    if (themes && (watched == themes || watched == themes->viewport()) &&
        (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::KeyRelease)) {
        // After the list has handled the event, so the selection is the new one.
        QMetaObject::invokeMethod(this, &frmSettings::ThemeListReleased, Qt::QueuedConnection);
        return false;
    }
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (watched == Control(QStringLiteral("txtExclude"))) {
            // Enter adds the exclude entry and is swallowed. Passed on, it could reach the dialog
            // and press its default button.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                AddExclude();
                return true;
            }
            // Other keys in this box are plain typing and skip the control-code handling below.
            return false;
        }
        // A true result means the key has been dealt with as a control code, so the box must not
        // receive it as well.
        int code = key->key();
        if (auto *box = qobject_cast<QWidget *>(watched); box && ControlCodeKey(box, code, key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmSettings::refuse(const QString &text, const QString &title)
{
    ask(text, int(Prompter::OkOnly) + int(Prompter::Critical), title);
}

// Uses the program's prompter when there is one and otherwise a temporary dialog prompter, so a
// question or refusal is shown in both cases. The answer is returned unchanged.
int frmSettings::ask(const QString &text, int style, const QString &title)
{
    Prompter *prompts = program().Prompts.get();
    if (!prompts) {
        DialogPrompter fallback;
        return fallback.MessageBox(text, style, title);
    }
    return prompts->MessageBox(text, style, title);
}

// Empty when profiles are off or no INI path is set. Otherwise it is the folder holding the main
// INI file, always with a closing slash: "C:/p/one/x.ini" gives "C:/p/one/". SaveSettings hands it
// to the receive folder check.
QString frmSettings::profileFolder() const
{
    const Program &p = program();
    if (!p.ProfileMode || p.MainIniPath.isEmpty())
        return QString();
    return QFileInfo(p.MainIniPath).absolutePath() + QLatin1Char('/');
}

// Returned as text, "1" when nothing is stored, because it goes straight into the value of a theme
// that carries extras.
QString frmSettings::skinNumber() const
{
    return ReadINI(program().SkinsIniPath, QStringLiteral("Skins"), QStringLiteral("SelectedSkin"), QStringLiteral("1"));
}

// Writes one key at once, outside the transaction in SaveSettings, so cancelling the dialog later
// does not take it back. A failure is shown to the user here; the caller only needs to stop on
// false.
bool frmSettings::writeNow(const QString &section, const QString &key, const std::optional<QString> &value)
{
    if (WriteINIText(program().MainIniPath, section, key, value))
        return true;
    refuse(QStringLiteral("Could not write %1").arg(program().MainIniPath), QStringLiteral("Velmora Settings"));
    return false;
}

// ---- Load ---------------------------------------------------------------------------

void frmSettings::layoutDialog()
{
    const bool skins = m_main->SkinsOn();
    // The skinned width is 450 twips larger. At 96 dpi, where 15 twips make a pixel, that is 30
    // pixels: the frame's 20 on the left and 10 on the right. The margins grow to match, from 6 to
    // 26 and 16.
    const QSize designed(TwipsToPixelsX(this, skins ? 7150 : 6700), TwipsToPixelsY(this, 5310));
    // The skin frame takes 20 pixels at the left and 10 at the other edges.
    m_skinnedLayout = skins;
    layout()->setContentsMargins(skins ? QMargins(26, 16, 16, 16) : QMargins(6, 6, 6, 6));
    // Wide enough for the longest page name, so this must run after the names have been added.
    // Otherwise the designed 1545 twips apply, which is 103 pixels at 96 dpi.
    m_pages->setFixedWidth(std::max(TwipsToPixelsX(this, 1545), m_pages->sizeHintForColumn(0) + 12));
    // The designed size is the least; the largest page in this font may need more.
    ensurePolished();
    // Collects the greatest width and the greatest height separately over all panels. The page
    // area then fits each of them, and the window keeps its size when the page changes.
    QSize page;
    for (QWidget *panel : std::as_const(m_panels)) {
        if (panel)
            page = page.expandedTo(panel->sizeHint());
    }
    m_pageArea->setMinimumSize(page);
    // Hidden widgets take no room in a layout. Both are shown before the size is measured, so that
    // the fixed size has space for them; OpenPage later hides them where a page does not use them.
    m_optionTab->show();
    m_palette->show();
    layout()->activate();
    const QSize size = designed.expandedTo(sizeHint());
    setFixedSize(size);
}

// Each step is trapped on its own, but the order matters. The page and theme lists are filled
// before loadSettings selects a theme, reconnectCheck reads boxes that must be loaded by then, and
// layoutDialog comes last because it measures filled controls. m_loading stays true for the whole
// run.
void frmSettings::loadSequence()
{
    m_loading = true;
    const QString proc = QStringLiteral("Form_Load:");
    const Program &p = program();
    trapped(proc, [&] {
        // The entries go in before the settings load, since a combo box can take a stored index
        // only once it has items.
        Control<QComboBox>(QStringLiteral("cmbBrowser"))
            ->addItems({QStringLiteral("Open New Browser Window"), QStringLiteral("Open in Current Browser"),
                        QStringLiteral("Open in Velmora Browser")});
    });
    trapped(proc, [&] { m_pages->addItems(pageNames); });
    trapped(proc, [&] { Control<QListWidget>(QStringLiteral("lstSelect"))->addItems(fontKinds); });
    trapped(proc, [&] { fillThemeList(); });
    trapped(proc, [&] {
        auto *fonts = Control<QListWidget>(QStringLiteral("lstFont"));
        QStringList families = QFontDatabase::families();
        families.sort(Qt::CaseInsensitive);
        fonts->addItems(families);
    });
    trapped(proc, [&] {
        auto *sample = Control<QLabel>(QStringLiteral("picSample"));
        sample->setFont(QFont(QStringLiteral("Arial"), 9));
        sample->setText(sampleText);
    });
    trapped(proc, [&] { m_colorLabels[0]->setMarked(true); });
    trapped(proc, [&] { loadSettings(); });
    trapped(proc, [&] {
        // The dialog edits this copy. Program's own slots are replaced in SaveSettings, after the
        // commit, so cancelling leaves them alone.
        for (int s = 0; s < ColorSlotCount; ++s)
            m_editColorSlots[size_t(s)] = p.ColorSlots[size_t(s)];
        paintColorLabels();
    });
    trapped(proc, [&] { reconnectCheck(); });
    trapped(proc, [&] { m_palette->setSelectedBox(0); });
    trapped(proc, [&] {
        auto *scan = Control<QComboBox>(QStringLiteral("cmbScan"));
        // The command line travels as the item's data, behind the visible caption. With no scanner
        // found, a single explanatory entry is shown and the box is disabled, so that entry cannot
        // be chosen.
        const QList<ScannerPreset> presets = InstalledScannerPresets();
        for (const ScannerPreset &preset : presets)
            scan->addItem(preset.caption, preset.commandLine);
        if (presets.isEmpty()) {
            scan->addItem(QStringLiteral("(no virus scanner installed)"));
            scan->setEnabled(false);
        }
        // Adding items to an empty combo box selects the first one. Clearing that keeps the box
        // from suggesting that a preset is in use.
        scan->setCurrentIndex(-1);
    });
    trapped(proc, [&] { layoutDialog(); });
    m_loading = false;
}

// Row 0 is the default theme, and SaveSettings relies on that when it tests for a row above 0. The
// stored names follow. When there are none, the built-in themes are written to the INI file and
// listed. Clearing first keeps a second call from doubling the entries.
void frmSettings::fillThemeList()
{
    auto *themes = Control<QListWidget>(QStringLiteral("lstThemes"));
    themes->clear();
    themes->addItem(QString::fromLatin1(Ini::DefaultThemeName));
    const QString path = program().MainIniPath;
    for (const QString &name : IniFile::keyNames(path, QLatin1String(Ini::Section::ColorThemes)))
        themes->addItem(name);
    // Changes only the stored values, never the names, so the list filled just above stays
    // correct.
    upgradeBuiltInThemes();
    // A count of 1 means that only the default row is there and the INI file holds no themes yet.
    // One stored theme is enough to skip the built-in set.
    if (themes->count() > 1)
        return;
    for (const Ini::ColorTheme &theme : Ini::DefaultColorThemes()) {
        // A failed write is only logged. The theme is still listed for this run.
        if (!WriteINIText(path, QLatin1String(Ini::Section::ColorThemes), QString::fromLatin1(theme.name),
                          QString::fromLatin1(theme.colors)))
            LogError(QStringLiteral("frmSettings"), QStringLiteral("Form_Load:"), 0,
                     QStringLiteral("Could not write %1").arg(path));
        themes->addItem(QString::fromLatin1(theme.name));
    }
}

// Brings stored built-in themes up to the present colours, but only where the stored text still
// equals the former one, with or without ",name" at its end. A theme the user has changed matches
// neither form and is left as it is.
void frmSettings::upgradeBuiltInThemes()
{
    const QString path = program().MainIniPath;
    const QString section = QLatin1String(Ini::Section::ColorThemes);
    for (const Ini::ColorTheme &former : Ini::FormerColorThemes()) {
        const QString name = QString::fromLatin1(former.name);
        const QString stored = ReadINI(path, section, name, QString());
        const QString old = QString::fromLatin1(former.colors);
        if (stored != old && stored != old + QLatin1Char(',') + name)
            continue;
        for (const Ini::ColorTheme &now : Ini::DefaultColorThemes()) {
            // The write is part of the condition: it happens only for the matching name, and the
            // log line follows only when it fails. Whatever came after the old colours is kept.
            // With former "1,2" and new "3,4", a stored "1,2,Dark" becomes "3,4,Dark".
            if (QLatin1String(now.name) == name &&
                !WriteINIText(path, section, name, QString::fromLatin1(now.colors) + stored.mid(old.size())))
                LogError(QStringLiteral("frmSettings"), QStringLiteral("Form_Load:"), 0,
                         QStringLiteral("Could not write %1").arg(path));
        }
    }
}

void frmSettings::paintColorLabels()
{
    for (int s = 0; s < ColorSlotCount; ++s)
        m_colorLabels[size_t(s)]->setSlotColor(PaletteQColor(m_editColorSlots[size_t(s)]));
}

// Runs after the load and again at the start of a save. It can clear the reconnect box but never
// ticks it. With "abc" seconds and "5" tries, both boxes become "0" and the tick goes.
void frmSettings::reconnectCheck()
{
    auto *secs = Control<QLineEdit>(QStringLiteral("txtReconnectSecs"));
    auto *tries = Control<QLineEdit>(QStringLiteral("txtReconnectTries"));
    bool okSecs = false, okTries = false;
    secs->text().trimmed().toLongLong(&okSecs);
    tries->text().trimmed().toLongLong(&okTries);
    // An empty box or one that holds no number means no reconnecting.
    if (!okSecs || !okTries) {
        secs->setText(QStringLiteral("0"));
        tries->setText(QStringLiteral("0"));
    }
    // A zero in either box switches reconnecting off. With "30" seconds and "0" tries the box is
    // cleared, while the 30 stays in its field.
    if (secs->text() == QLatin1String("0") || tries->text() == QLatin1String("0"))
        Control<QCheckBox>(QStringLiteral("chkReconnect"))->setChecked(false);
}

// Fills one control from one table row. The value in memory wins when the row has a record field;
// otherwise the INI file is read. The row's control must be of the class its conversion expects,
// because the results of the casts are used directly.
void frmSettings::loadRow(const SettingRow &row)
{
    const Program &p = program();
    QWidget *control = Control(QString::fromLatin1(row.control));
    const std::optional<QString> record = RecordValue(row, p.Settings);
    const QString value = record ? *record : ReadKey(p.MainIniPath, *row.key);
    switch (row.conv) {
    case SettingConv::Check:
        setCheckValue(qobject_cast<QCheckBox *>(control), row.key->Key(), value);
        break;
    case SettingConv::Text:
    case SettingConv::Number:
    case SettingConv::RecordText:
    case SettingConv::RecordNumber:
        qobject_cast<QLineEdit *>(control)->setText(value);
        break;
    case SettingConv::Index: {
        auto *list = qobject_cast<QComboBox *>(control);
        bool ok = false;
        const int index = value.trimmed().toInt(&ok);
        // Text that is no number, or an index outside 0 to row.maximum, selects the first entry.
        // With a maximum of 2, a stored "5" gives 0 and " 1 " gives 1.
        list->setCurrentIndex(ok && index >= 0 && index <= row.maximum ? index : 0);
        break;
    }
    case SettingConv::Flag:
        // Only "1" counts as set. A row with a second control, the opposite choice of the pair,
        // gets the reverse state there, so that one of the two is chosen.
        qobject_cast<QAbstractButton *>(control)->setChecked(value == QLatin1String("1"));
        if (row.otherControl)
            Control<QAbstractButton>(QString::fromLatin1(row.otherControl))->setChecked(value != QLatin1String("1"));
        break;
    }
}

// Loads the table rows first, each trapped alone so that one bad value costs one control. The
// steps after the loop cover what a row cannot express: lists, radio groups, reversed boxes,
// fallbacks and states that depend on another control.
void frmSettings::loadSettings()
{
    Program &p = program();
    const QString proc = QStringLiteral("LoadSettings:");
    // Corrected in the Program record itself, before the rows below read from that record.
    if (p.Settings.TrimLogs < 0)
        p.Settings.TrimLogs = 0;
    for (const SettingGroupRows &group : SettingsKeyTable()) {
        for (const SettingRow &row : group.rows)
            trapped(proc, [&] { loadRow(row); });
    }
    trapped(proc, [&] {
        // This one is read from the INI file in the program folder, not from MainIniPath.
        // SaveSettings writes it back to the same place, and the two must stay together.
        const QString v = ReadKey(p.ProgramFolder + QLatin1String(Ini::MainIniFile), Ini::Main::UserProfiles);
        setCheckValue(Control<QCheckBox>(QStringLiteral("chkProfiles")), Ini::Main::UserProfiles.Key(), v);
    });
    trapped(proc, [&] {
        setCheckValue(Control<QCheckBox>(QStringLiteral("chkStartup")), Ini::Main::WindowsStartUp.Key(),
                      ReadKey(p.MainIniPath, Ini::Main::WindowsStartUp));
    });
    trapped(proc, [&] {
        const QString type = ReadKey(p.MainIniPath, Ini::Proxy::ProxyType).trimmed();
        // The stored digit picks the radio button, with the same numbering SaveSettings writes.
        // "0", which a save stores when the proxy server is empty, matches none and leaves the
        // buttons as they were.
        for (const auto &[value, name] : {std::pair{"1", "optProxy"}, {"2", "optSocks5"}, {"3", "optSocks4"}}) {
            if (type == QLatin1String(value))
                Control<QRadioButton>(QString::fromLatin1(name))->setChecked(true);
        }
    });
    // Reversed: a tick in this box means that skins are off.
    trapped(proc, [&] { Control<QCheckBox>(QStringLiteral("chkSkins"))->setChecked(!m_main->SkinsOn()); });
    trapped(proc, [&] { Control<QListWidget>(QStringLiteral("lstExclude"))->addItems(p.FloodExcludes); });
    trapped(proc, [&] {
        // Works on a local copy, because the pointer helpers need an object they may change. The
        // edit lists take the values as text.
        FontSettings fonts = p.Fonts;
        const auto names = fontNameFields(fonts);
        const auto sizes = fontSizeFields(fonts);
        for (int i = 0; i < 9; ++i) {
            EditFontNames[i] = *names[size_t(i)];
            EditFontSizes[i] = QString::number(*sizes[size_t(i)]);
        }
    });
    trapped(proc, [&] {
        for (const char *name : {"txtReceive", "txtSend"}) {
            auto *box = Control<QLineEdit>(QString::fromLatin1(name));
            // A lone slash counts as no folder. Both boxes fall back on the same default, the
            // receive folder's.
            if (box->text().isEmpty() || box->text() == QLatin1String("\\") || box->text() == QLatin1String("/"))
                box->setText(Ini::Dcc::ReceiveFolder.Default());
        }
    });
    trapped(proc, [&] {
        auto *types = Control<QComboBox>(QStringLiteral("CmbType"));
        const QString stored = ReadKey(p.MainIniPath, Ini::Dcc::DCCIgnoreFileType);
        // Splitting an empty string would still give one empty entry, hence the check. A stored
        // "exe,bat" is listed as EXE and BAT, and a save joins the entries with commas again.
        if (!stored.isEmpty()) {
            for (const QString &type : stored.split(QLatin1Char(',')))
                types->addItem(type.toUpper());
        }
    });
    trapped(proc, [&] {
        // Only the exact text "All" selects the first button; other text selects the second.
        const bool all = ReadKey(p.MainIniPath, Ini::Dcc::DCCIgnoreType) == QLatin1String("All");
        Control<QRadioButton>(all ? QStringLiteral("optIgnoreAll") : QStringLiteral("optIgnoreAllBut"))->setChecked(true);
    });
    // Sets the starting state here because AutoGetReleased runs only on a user's click.
    trapped(proc, [&] {
        Control<QLineEdit>(QStringLiteral("txtDCCRouter"))
            ->setEnabled(!Control<QCheckBox>(QStringLiteral("chkAutoGet"))->isChecked());
    });
    trapped(proc, [&] {
        const QString selected = ReadKey(p.MainIniPath, Ini::Main::SelectedTheme);
        auto *themes = Control<QListWidget>(QStringLiteral("lstThemes"));
        // Needs the list from fillThemeList. If the stored name is not in it, this step selects no
        // row; with no current row, a save leaves the stored theme name untouched.
        for (int i = 0; i < themes->count(); ++i) {
            if (themes->item(i)->text() != selected)
                continue;
            themes->setCurrentRow(i);
            const QString value = ReadINI(p.MainIniPath, QLatin1String(Ini::Section::ColorThemes), selected, QString());
            Control<QCheckBox>(QStringLiteral("chkThemeExtra"))->setChecked(ThemeHasExtra(value));
        }
    });
    trapped(proc, [&] {
        auto *list = Control<QTreeWidget>(QStringLiteral("lvHiLite"));
        // The column order of text, colour, flash and sound file is what SaveSettings reads back
        // by number, so a column cannot be moved in one place alone.
        for (const TextHighlight &h : p.Highlights)
            list->addTopLevelItem(new QTreeWidgetItem(
                {h.Text, QString::number(h.Color), boolText(h.Flash), h.WavFile}));
        Control<QCheckBox>(QStringLiteral("chkTextHighLight"))->setChecked(p.Settings.EnableHighlite);
        Control<QCheckBox>(QStringLiteral("chkHiLiteNick"))->setChecked(p.Settings.NickHighlite);
    });
}

// ---- Save ----------------------------------------------------------------------------

bool frmSettings::checkNumbers()
{
    // Stops at the first number that is refused, so the user gets one message at a time. The field
    // is brought into view before the message appears, and stays there for correcting once the
    // message is closed.
    for (const SettingGroupRows &group : SettingsKeyTable()) {
        for (const SettingRow &row : group.rows) {
            if (row.conv != SettingConv::Number && row.conv != SettingConv::RecordNumber)
                continue;
            auto *box = Control<QLineEdit>(QString::fromLatin1(row.control));
            if (NumberInRange(row, box->text()))
                continue;
            showControl(box);
            refuse(NumberRefusal(row), QStringLiteral("Velmora Settings"));
            return false;
        }
    }
    auto *low = Control<QLineEdit>(QStringLiteral("txtDCCPortLo"));
    const int lo = low->text().trimmed().toInt();
    const int hi = Control<QLineEdit>(QStringLiteral("txtDCCPortHi"))->text().trimmed().toInt();
    // Equal ports are allowed: 5000 to 5000 passes, while 5001 to 5000 is refused.
    if (lo > hi) {
        showControl(low);
        refuse(QStringLiteral("\"DCC Port Range from\" must not be above \"to\"."), QStringLiteral("Velmora Settings"));
        return false;
    }
    return true;
}

// Brings a control into view wherever it sits: finds the panel that contains it, opens that
// panel's page and tab, then sets the focus. A control on panel 17, for example, leads to page 10
// and the "Firewall" tab. A control outside the listed panels only gets the focus.
void frmSettings::showControl(QWidget *control)
{
    // Each panel's page, and its tab on the pages that have tabs.
    struct Place {
        int panel, page;
        const char *tab;
    };
    // Repeats the page and tab assignments made in OpenPage and ChooseTab. A panel moved there
    // must be moved here too, or a refused field would open the wrong page.
    static const Place places[] = {
        {3, 1, nullptr},         {4, 2, nullptr},          {16, 3, "ViewMain"}, {22, 3, "ViewInput"},
        {15, 4, nullptr},        {0, 5, "Main"},           {1, 5, "NickList"},  {2, 5, "Channel"},
        {8, 5, "Backgrounds"},   {9, 6, nullptr},          {14, 7, nullptr},    {5, 8, nullptr},
        {13, 9, nullptr},        {6, 10, "MainDCC"},       {19, 10, "Folders"}, {20, 10, "Timeouts"},
        {17, 10, "Firewall"},    {21, 10, "VirusScan"},    {7, 11, nullptr},    {12, 13, nullptr},
        {11, 12, nullptr},       {10, 14, nullptr},
    };
    for (const Place &place : places) {
        QWidget *panel = Panel(place.panel);
        if (!panel || !panel->isAncestorOf(control))
            continue;
        // Remembered as the requested page as well, so a later Activate comes back here rather
        // than to the page the dialog was opened with.
        m_selected = place.page;
        m_pages->setCurrentRow(place.page - 1);
        OpenPage(pageNames.value(place.page - 1));
        // OpenPage has just chosen the page's first tab, so the wanted tab can only be set after
        // it. ChooseTab is called as well, which shows the panel whether or not the tab control
        // reports the change.
        if (place.tab) {
            m_optionTab->setSelectedTab(QLatin1String(place.tab));
            ChooseTab(QLatin1String(place.tab));
        }
        break;
    }
    // Has to come after the panel is shown, as a hidden control cannot take the focus. Selecting
    // the text lets the user type over the refused value.
    control->setFocus();
    if (auto *box = qobject_cast<QLineEdit *>(control))
        box->selectAll();
}

// Hands one group's rows to the transaction; the caller commits. Record rows also update settings,
// which is the caller's copy, so Program is untouched here. The numbers must have passed
// checkNumbers first, since the conversion below does not test them.
void frmSettings::writeRows(SettingsTransaction &t, int group, GlobalSettings &settings)
{
    const QString path = program().MainIniPath;
    for (const SettingGroupRows &g : SettingsKeyTable()) {
        if (int(g.group) != group)
            continue;
        for (const SettingRow &row : g.rows) {
            QWidget *control = Control(QString::fromLatin1(row.control));
            QString value;
            switch (row.conv) {
            case SettingConv::Check:
                value = checkValueText(qobject_cast<QCheckBox *>(control));
                break;
            case SettingConv::Text:
            case SettingConv::Number:
            case SettingConv::RecordText:
                value = qobject_cast<QLineEdit *>(control)->text();
                break;
            case SettingConv::RecordNumber:
                // Normalises the text on the way: " 007 " is stored as 7.
                value = QString::number(qobject_cast<QLineEdit *>(control)->text().trimmed().toLongLong());
                break;
            case SettingConv::Index:
                // With nothing selected the index is -1, which is saved as 0.
                value = QString::number(std::max(0, qobject_cast<QComboBox *>(control)->currentIndex()));
                break;
            case SettingConv::Flag:
                value = boolText(qobject_cast<QAbstractButton *>(control)->isChecked());
                break;
            }
            // These kinds go through the record and back, so the file receives exactly what the
            // record holds afterwards. Rows of these kinds need a record field, because the
            // optional is dereferenced. Check, Text, Number and Index rows go to the file alone.
            if (row.conv == SettingConv::Flag || row.conv == SettingConv::RecordText ||
                row.conv == SettingConv::RecordNumber) {
                SetRecordValue(row, settings, value);
                value = *RecordValue(row, settings);
            }
            t.Write(path, row.key->Section(), row.key->Key(), value);
        }
    }
}

// Corrects the boxes, refuses what cannot be stored, collects every write from local copies,
// commits, and only then updates Program and the running windows. On false the dialog stays open
// and Program is as it was, though corrected boxes keep their new text.
bool frmSettings::SaveSettings()
{
    Program &p = program();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Its destructor gives the normal cursor back on every way out, including the early returns
    // below.
    struct Restore {
        ~Restore() { QApplication::restoreOverrideCursor(); }
    } restore;

    // Corrections the boxes take first, then the checks that refuse.
    reconnectCheck();
    auto *receive = Control<QLineEdit>(QStringLiteral("txtReceive"));
    auto *send = Control<QLineEdit>(QStringLiteral("txtSend"));
    // The default must go in first, because adding a slash to an empty text would give "/".
    // "D:/in" becomes "D:/in/", and a folder that already ends in either slash is kept.
    for (QLineEdit *box : {receive, send}) {
        if (box->text().trimmed().isEmpty())
            box->setText(Ini::Dcc::ReceiveFolder.Default());
        box->setText(withSlash(box->text()));
    }
    // The log size is held to what the log trimmer takes.
    if (auto *logSize = Control<QLineEdit>(QStringLiteral("txtLogMaxSize"))) {
        bool ok = false;
        const qint64 kb = logSize->text().trimmed().toLongLong(&ok);
        // 40000 becomes 32767 and -5 becomes 0. Text that is not a number is left as typed.
        if (ok && (kb > 32767 || kb < 0))
            logSize->setText(QString::number(std::clamp<qint64>(kb, 0, 32767)));
    }
    // A box that holds no usable number is refused with its field named:
    // keeping the former value, or a stand-in the user never sees, would
    // report the save done while it stored something else.
    if (!checkNumbers())
        return false;
    // Checked after the default and the slash have been applied, so the folder tested is the one
    // that would be stored. An empty answer means the folder is accepted.
    if (const QString why = ReceiveFolderRefusal(receive->text(), p.ProgramFolder, profileFolder()); !why.isEmpty()) {
        showControl(receive);
        refuse(why, QStringLiteral("Setting Receive Folder"));
        return false;
    }

    const QString path = p.MainIniPath;
    const QString main = QLatin1String(Ini::Section::MainSettings);
    // The changes are gathered in copies. A commit that fails can then simply return, with nothing
    // in Program to undo.
    GlobalSettings settings = p.Settings;
    FontSettings fonts = p.Fonts;
    ColorSlotArray colorSlots = p.ColorSlots;
    for (int s = 0; s < ColorSlotCount; ++s)
        colorSlots[size_t(s)] = m_editColorSlots[size_t(s)];
    // These pointers lead into the local copy above, so the loop fills that copy and not Program's
    // fonts.
    const auto names = fontNameFields(fonts);
    const auto sizes = fontSizeFields(fonts);
    for (int i = 0; i < 9; ++i) {
        *names[size_t(i)] = EditFontNames.value(i);
        *sizes[size_t(i)] = qint16(EditFontSizes.value(i).toInt());
    }
    // Without the icon list, emoticons are switched off. This has to happen before writeRows reads
    // the boxes for the file.
    if (!QFileInfo::exists(p.ProgramFolder + QStringLiteral("icons/icons.ini")))
        Control<QCheckBox>(QStringLiteral("chkEmoticons"))->setChecked(false);

    SettingsTransaction t;
    t.Write(path, main, Ini::Main::Color.Key(), ColorListText(colorSlots));
    // Slots 56, 57 and 58 get keys of their own, besides being part of the array handed to
    // ColorListText.
    t.Write(path, main, Ini::Main::ChanAdmin.Key(), QString::number(colorSlots[56]));
    t.Write(path, main, Ini::Main::ChanOwner.Key(), QString::number(colorSlots[57]));
    t.Write(path, main, Ini::Main::ChanSop.Key(), QString::number(colorSlots[58]));

    // The fonts always go to [Fonts], the only place the start-up reads them;
    // a theme that carries fonts also gets its own copy.
    for (int i = 0; i < 9; ++i) {
        t.Write(path, fontKeys()[size_t(2 * i)]->Section(), fontKeys()[size_t(2 * i)]->Key(), EditFontNames.value(i));
        t.Write(path, fontKeys()[size_t(2 * i + 1)]->Section(), fontKeys()[size_t(2 * i + 1)]->Key(),
                EditFontSizes.value(i));
    }
    auto *themes = Control<QListWidget>(QStringLiteral("lstThemes"));
    // Row 0, the default theme, gets no extra entry, and -1 means that no row is selected. The
    // test rules out both, so currentItem() is not null in the write below.
    if (Control<QCheckBox>(QStringLiteral("chkThemeExtra"))->isChecked() && themes->currentRow() > 0)
        t.Write(path, QLatin1String(Ini::Section::ExtraThemes), themes->currentItem()->text(),
                ExtraThemeValue(EditFontNames, EditFontSizes, skinNumber()));
    if (themes->currentItem())
        t.Write(path, main, Ini::Main::SelectedTheme.Key(), themes->currentItem()->text());

    writeRows(t, int(SettingGroup::Defaults), settings);
    auto *startupBox = Control<QCheckBox>(QStringLiteral("chkStartup"));
    const bool startup = startupBox->isChecked();
    // Compared with the file, not with the state at load. The value is written, and the logon
    // entry touched after the commit, only when the two differ.
    const bool startupChanged = ReadKey(path, Ini::Main::WindowsStartUp).trimmed() != checkValueText(startupBox);
    if (startupChanged)
        t.Write(path, main, Ini::Main::WindowsStartUp.Key(), checkValueText(startupBox));
    writeRows(t, int(SettingGroup::Browser), settings);
    writeRows(t, int(SettingGroup::Proxy), settings);
    {
        // An empty server stores "0" whichever button is chosen. If there is a server but no
        // button is set, the text stays empty and the stored type is left alone.
        QString type;
        if (Control<QLineEdit>(QStringLiteral("txtProxyServer"))->text().isEmpty())
            type = QStringLiteral("0");
        else if (Control<QRadioButton>(QStringLiteral("optProxy"))->isChecked())
            type = QStringLiteral("1");
        else if (Control<QRadioButton>(QStringLiteral("optSocks5"))->isChecked())
            type = QStringLiteral("2");
        else if (Control<QRadioButton>(QStringLiteral("optSocks4"))->isChecked())
            type = QStringLiteral("3");
        if (!type.isEmpty())
            t.Write(path, Ini::Proxy::ProxyType.Section(), Ini::Proxy::ProxyType.Key(), type);
    }
    writeRows(t, int(SettingGroup::View), settings);
    t.Write(p.ProgramFolder + QLatin1String(Ini::MainIniFile), main, Ini::Main::UserProfiles.Key(),
            checkValueText(Control<QCheckBox>(QStringLiteral("chkProfiles"))));
    writeRows(t, int(SettingGroup::Flood), settings);
    QStringList excludes;
    {
        auto *list = Control<QListWidget>(QStringLiteral("lstExclude"));
        QStringList lines;
        // Entries are numbered afresh from 1 in list order, so no gaps remain after a removal. The
        // protected form is for the file only; Program gets the plain text.
        for (int i = 0; i < list->count(); ++i) {
            excludes << list->item(i)->text();
            lines << QStringLiteral("n%1=").arg(i + 1) + ProtectINIValue(list->item(i)->text());
        }
        t.WriteSection(path, QLatin1String(Ini::Section::FloodExcludeList), lines);
    }
    writeRows(t, int(SettingGroup::Logs), settings);
    {
        QStringList types;
        auto *list = Control<QComboBox>(QStringLiteral("CmbType"));
        for (int i = 0; i < list->count(); ++i)
            types << list->itemText(i);
        writeRows(t, int(SettingGroup::Dcc), settings);
        t.Write(path, Ini::Dcc::DCCIgnoreFileType.Section(), Ini::Dcc::DCCIgnoreFileType.Key(),
                types.join(QLatin1Char(',')));
        t.Write(path, Ini::Dcc::DCCIgnoreType.Section(), Ini::Dcc::DCCIgnoreType.Key(),
                Control<QRadioButton>(QStringLiteral("optIgnoreAll"))->isChecked() ? QStringLiteral("All")
                                                                                    : QStringLiteral("AllExcept"));
    }
    writeRows(t, int(SettingGroup::Away), settings);
    writeRows(t, int(SettingGroup::Sound), settings);
    QList<TextHighlight> highlights;
    {
        // Goes into the copy, which becomes Program's settings after the commit. Both switches
        // share their section with the numbered entries, so they must be among the lines passed to
        // WriteSection.
        settings.EnableHighlite = Control<QCheckBox>(QStringLiteral("chkTextHighLight"))->isChecked();
        settings.NickHighlite = Control<QCheckBox>(QStringLiteral("chkHiLiteNick"))->isChecked();
        QStringList lines{Ini::Highlite::EnableHighlite.Key() + QLatin1Char('=') + boolText(settings.EnableHighlite),
                          Ini::Highlite::NickHighlite.Key() + QLatin1Char('=') + boolText(settings.NickHighlite)};
        auto *list = Control<QTreeWidget>(QStringLiteral("lvHiLite"));
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = list->topLevelItem(i);
            // Reads the columns in the order loadSettings filled them. The same record yields both
            // the file line and the entry Program gets later.
            TextHighlight h;
            h.Text = item->text(0);
            h.Color = qint16(item->text(1).toInt());
            h.Flash = item->text(2) == QLatin1String("1");
            h.WavFile = item->text(3);
            highlights << h;
            lines << QStringLiteral("n%1=").arg(i + 1) + ProtectINIValue(HighlightValue(h));
        }
        t.WriteSection(path, QLatin1String(Ini::Section::TextHighlite), lines);
    }
    writeRows(t, int(SettingGroup::Tray), settings);

    // Nothing in Program has been changed up to here, so on failure the message and the return are
    // enough, and the dialog stays open with the user's input.
    if (!t.Commit()) {
        refuse(t.Error() + QStringLiteral("\nNothing was saved; the settings stay as they were."),
               QStringLiteral("Velmora Settings"));
        return false;
    }

    // The files hold the new settings: now the records, then the desktop.
    p.Settings = settings;
    p.Fonts = fonts;
    p.ColorSlots = colorSlots;
    p.FloodExcludes = excludes;
    p.Highlights = highlights;
    // Left until after the commit, so a failed save does not change the logon entry. An error here
    // is logged and does not turn the finished save into a failure.
    if (startupChanged)
        trapped(QStringLiteral("cmdSave:11"), [&] { SetRunAtLogon(startup); });

    // Built after Program has taken the new values. The away settings are read from the boxes, the
    // host setting from the saved copy.
    ApplyRequest request;
    request.hideHosts = settings.NoUserHost;
    request.autoAwayMinutes = Control<QLineEdit>(QStringLiteral("txtAutoAway"))->text();
    request.autoAway = Control<QCheckBox>(QStringLiteral("chkAutoAway"))->isChecked();
    ApplySavedSettings(request, *m_main);
    accept();
    // Open sets this attribute; a dialog created without it is left alone. deleteLater waits for
    // the event loop, so the click handler that called this can still finish on a live object.
    if (testAttribute(Qt::WA_DeleteOnClose))
        deleteLater();
    return true;
}

void frmSettings::ChannelCaptionHelp()
{
    ask(QStringLiteral("$channel - Channel Name : $users - Total Users\r\n"
                       "$modes - Channel Modes : $server - IRC Server Name\r\n"
                       "$servernumber - Connection Number : $nick - Nickname\r\n"
                       "$port - Port Number : $network - IRC Network Name"),
        Prompter::OkOnly, QStringLiteral("Identifiers for Channel Caption (TitleBar)"));
    if (QWidget *box = Control(QStringLiteral("txtChannelCaption")))
        box->setFocus();
}

// ---- Navigation -----------------------------------------------------------------------

void frmSettings::hidePanels()
{
    // Both OpenPage and ChooseTab start with this, which keeps panels from showing on top of each
    // other.
    for (QWidget *panel : std::as_const(m_panels)) {
        if (panel)
            panel->hide();
    }
}

void frmSettings::showPanel(int index)
{
    // An index without a panel shows nothing.
    if (QWidget *panel = m_panels.value(index))
        panel->show();
}

void frmSettings::showPalette(bool on)
{
    m_palette->setVisible(on);
}

QString frmSettings::ColorSelectedText() const
{
    return m_colorSelected->text();
}

// Clears the panels and tabs of the former page, then shows either a single panel or a set of
// tabs. The page number comes from the text's place in pageNames. Unknown text gives -1 + 1 = 0
// and ends in the default branch, with no panel and no tabs.
void frmSettings::OpenPage(const QString &itemText)
{
    hidePanels();
    m_optionTab->RemoveAllTabs();
    struct Tab {
        const char *caption, *key, *tip;
    };
    // Adds the tabs and opens the first one's panel itself, so the list passed in must not be
    // empty.
    const auto tabs = [&](std::initializer_list<Tab> list) {
        m_optionTab->setVisible(true);
        for (const Tab &tab : list)
            m_optionTab->AddTab(QString::fromLatin1(tab.caption), QString::fromLatin1(tab.key),
                                QString::fromLatin1(tab.tip));
        ChooseTab(QString::fromLatin1(list.begin()->key));
    };
    const auto plain = [&](int panel) {
        m_optionTab->setVisible(false);
        showPanel(panel);
    };
    const int page = int(pageNames.indexOf(itemText)) + 1;
    showPalette(page == 5);
    // The chosen slot's name belongs to the colour pages only: left showing
    // on another page it would stand over that page's controls.
    m_colorSelectedCaption->setVisible(page == 5);
    m_colorSelected->setVisible(page == 5);
    switch (page) {
    case 1: plain(3); break;
    case 2: plain(4); break;
    case 3:
        tabs({{"Main", "ViewMain", "Main View Settings"}, {"Inputbar", "ViewInput", "View Settings for Inputbar"}});
        break;
    case 4: plain(15); break;
    case 5:
        tabs({{"Main", "Main", "Colors of different events"},
              {"NickList", "NickList", "Colors of people in the nicklist"},
              {"ChannelBar", "Channel", "Colors of different events in the channel bar"},
              {"Backgrounds", "Backgrounds", "Background Colors"}});
        // Each visit to the Colors page starts again with slot 0.
        ChooseSlot(0);
        break;
    case 6: plain(9); break;
    case 7:
        plain(14);
        // Each visit starts again with colour 1. The stored choice, the text colour of the box and
        // the marked palette box are set together so that they agree.
        m_editHighlightColor = 1;
        Control<QLineEdit>(QStringLiteral("txtHiLite"))->setStyleSheet(
            QStringLiteral("QLineEdit { color: %1; }").arg(PaletteQColor(1).name()));
        m_palette->setSelectedBox(1);
        break;
    case 8: plain(5); break;
    case 9: plain(13); break;
    case 10:
        tabs({{"Main", "MainDCC", "Main DCC Settings"},
              {"Folder", "Folders", "DCC Default Folders and Ignore File Types"},
              {"Timeout", "Timeouts", "DCC Timeouts"},
              {"Firewall", "Firewall", "Firewall/Router DCC Settings"},
              {"Scan", "VirusScan", "Scan Settings to Scan Incoming Files"}});
        break;
    case 11: plain(7); break;
    case 12: plain(11); break;
    case 13: plain(12); break;
    case 14: plain(10); break;
    default: m_optionTab->setVisible(false); break;
    }
}

// Shows the panel for a tab key. The keys of all tabbed pages share this one table, so they must
// differ between pages: "Main" belongs to Colors, while the other first tabs use "ViewMain" and
// "MainDCC". An unknown key leaves all panels hidden.
void frmSettings::ChooseTab(const QString &key)
{
    hidePanels();
    static const QHash<QString, int> panels{
        {QStringLiteral("Main"), 0},      {QStringLiteral("NickList"), 1},  {QStringLiteral("Channel"), 2},
        {QStringLiteral("Backgrounds"), 8}, {QStringLiteral("MainDCC"), 6}, {QStringLiteral("Folders"), 19},
        {QStringLiteral("Timeouts"), 20}, {QStringLiteral("Firewall"), 17}, {QStringLiteral("VirusScan"), 21},
        {QStringLiteral("ViewMain"), 16}, {QStringLiteral("ViewInput"), 22}};
    const auto found = panels.constFind(key);
    if (found != panels.constEnd())
        showPanel(*found);
}
