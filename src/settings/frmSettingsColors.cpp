// The colour pages, colour themes, the font page and the skins box of the
// settings dialog.
#include "settings/frmSettings.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>

#include <QFileInfo>
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/SkinMessages.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/Settings.h"
#include "core/SettingsSchema.h"
#include "platform/IniFile.h"
#include "settings/SettingsPalette.h"
#include "settings/SettingsThemes.h"

namespace {

// Edits colours, themes and fonts on the dialog's working copies, m_editColorSlots, EditFontNames
// and EditFontSizes, while theme commands also write to the main settings file at once through
// writeNow. ChooseSlot sets the slot that the next PickColor changes, and ChooseFont and
// ChooseSize store into the entry of the current lstSelect row. Row 0 of lstThemes is the default
// theme and is handled apart from the named ones, so the list must keep it first. Adding or
// updating a theme replaces program().ColorSlots too, but after the file write has succeeded. The
// skins box skips the working copies and switches the main window directly.
const QString themesTitle = QStringLiteral("Color Themes");

// Converts the schema's Latin-1 section name to the QString that ReadINI and writeNow are given
// here.
QString themeSection()
{
    return QLatin1String(Ini::Section::ColorThemes);
}

} // namespace

// ---- Colour colorSlots ----------------------------------------------------------------------

void frmSettings::ChooseSlot(int slot)
{
    // Slots index fixed-size arrays below, so a number outside 0 to ColorSlotCount - 1 is dropped
    // before anything is marked.
    if (slot < 0 || slot >= ColorSlotCount)
        return;
    for (SettingsColorLabel *label : m_colorLabels) {
        // Labels that are boxes keep their mark here; the others are cleared so that the old
        // choice does not stay marked beside the new one.
        if (!label->IsBox())
            label->setMarked(false);
    }
    m_colorLabels[size_t(slot)]->setMarked(true);
    // Slots 41 to 55 set a background, so their caption gets a suffix: slot 41 shows its caption
    // plus " background", slot 40 its caption alone.
    m_colorSelected->setText(slot >= 41 && slot <= 55 ? m_slotCaptions[size_t(slot)] + QStringLiteral(" background")
                                                      : m_slotCaptions[size_t(slot)]);
    m_selectedSlot = slot;
    // The palette must follow the slot, taking the colour from the working copy so that an unsaved
    // pick shows again when its slot is chosen again.
    m_palette->setSelectedBox(m_editColorSlots[size_t(slot)]);
}

// Gives the picked palette colour to whichever target is being edited: the highlight text while
// panel 18 is up, otherwise the slot last set by ChooseSlot.
void frmSettings::PickColor(int box)
{
    // The palette has 32 colours, so 0 to 31 pass and 32 is ignored.
    if (box < 0 || box > 31)
        return;
    m_palette->setSelectedBox(box);
    // isVisibleTo asks whether the panel would show within the dialog, so the answer holds even
    // while the dialog itself is hidden. The early return below keeps a highlight pick from also
    // recolouring the selected slot.
    if (Panel(18)->isVisibleTo(this)) {
        Control<QLineEdit>(QStringLiteral("txtHiLite"))
            ->setStyleSheet(QStringLiteral("QLineEdit { color: %1; }").arg(PaletteQColor(box).name()));
        m_editHighlightColor = box;
        return;
    }
    m_colorLabels[size_t(m_selectedSlot)]->setSlotColor(PaletteQColor(box));
    // The working copy must change together with the label, since the label is just the picture
    // and the themes are built from the array. The range check above keeps the narrowing to qint16
    // lossless.
    m_editColorSlots[size_t(m_selectedSlot)] = qint16(box);
}

// Resets both the running program's slots and the working copy after a Yes; another answer leaves
// both alone.
void frmSettings::ResetAllColors()
{
    if (ask(QStringLiteral("Do you wish to reset all the Colors back to Defaults"),
            int(Prompter::YesNo) + int(Prompter::Information), QStringLiteral("Reset Colors")) != Prompter::Yes)
        return;
    // The open windows draw new output in these at once; the file waits for Save.
    Program &p = program();
    p.ColorSlots = DefaultColorSlots();
    for (int s = 0; s < ColorSlotCount; ++s)
        m_editColorSlots[size_t(s)] = p.ColorSlots[size_t(s)];
    // The labels hold their own colours and do not follow the array, so they are repainted once
    // the copy is complete.
    paintColorLabels();
    ask(QStringLiteral("All Colors set back to Default"), int(Prompter::OkOnly) + int(Prompter::Information),
        QStringLiteral("Reset Colors"));
}

// ---- Themes ------------------------------------------------------------------------------

void frmSettings::ThemeListReleased()
{
    auto *themes = Control<QListWidget>(QStringLiteral("lstThemes"));
    auto *extra = Control<QCheckBox>(QStringLiteral("chkThemeExtra"));
    // Without a selection, or on the default theme in row 0, there is no theme line to look up, so
    // the box is simply cleared.
    if (!themes->currentItem() || themes->currentRow() == 0) {
        extra->setChecked(false);
        return;
    }
    // The tick mirrors what the stored line says. A key that is missing reads as an empty string,
    // the default passed here.
    extra->setChecked(
        ThemeHasExtra(ReadINI(program().MainIniPath, themeSection(), themes->currentItem()->text(), QString())));
}

// Saves the working colours under a new name. The order matters: the name is checked, the file
// written, and after that the program's slots and the list change, so a refusal or failed write
// leaves them as they were.
void frmSettings::AddTheme()
{
    // The program's prompter may be unset, in which case the local dialog one stands in; it lives
    // on the stack until the method returns.
    Prompter *prompts = program().Prompts.get();
    DialogPrompter fallback;
    const std::optional<QString> answer =
        (prompts ? prompts : &fallback)->InputBox(QStringLiteral("Enter new Theme Name"), themesTitle, QString());
    // Cancel gives no value and OK on an empty box gives an empty one; both end quietly.
    if (!answer || answer->isEmpty())
        return;
    const QString name = *answer;
    if (const QString why = ThemeNameRefusal(name); !why.isEmpty()) {
        ask(why, int(Prompter::OkOnly) + int(Prompter::Exclamation), themesTitle);
        return;
    }
    auto *themes = Control<QListWidget>(QStringLiteral("lstThemes"));
    for (int i = 0; i < themes->count(); ++i) {
        // The comparison ignores case, so "Night" is refused when "night" is listed. The default
        // theme's row takes part as well, which keeps its name from being reused.
        if (themes->item(i)->text().compare(name, Qt::CaseInsensitive) == 0) {
            ask(QStringLiteral("Theme Name already exists, choose another name"),
                int(Prompter::OkOnly) + int(Prompter::Exclamation), themesTitle);
            return;
        }
    }
    // Starts from the program's slots because the working copy replaces just the first
    // ColorListLength of them; slots past that keep the values now in use.
    ColorSlotArray colorSlots = program().ColorSlots;
    for (int s = 0; s < ColorListLength; ++s)
        colorSlots[size_t(s)] = m_editColorSlots[size_t(s)];
    if (!writeNow(themeSection(), name, ColorListText(colorSlots)))
        return;
    program().ColorSlots = colorSlots;
    themes->addItem(name);
}

void frmSettings::RemoveTheme()
{
    auto *themes = Control<QListWidget>(QStringLiteral("lstThemes"));
    QListWidgetItem *item = themes->currentItem();
    if (!item)
        return;
    // The default theme cannot be removed, and the other methods rely on it staying in row 0.
    if (themes->currentRow() == 0) {
        ask(QStringLiteral("Can not remove Default Theme"), Prompter::OkOnly, QString());
        return;
    }
    const QString name = item->text();
    ask(QStringLiteral("Removing ") + name + QStringLiteral(" from Themes"), int(Prompter::OkOnly) + int(Prompter::Exclamation),
        themesTitle);
    // No value means the key itself is deleted rather than left empty. On failure the list entry
    // stays, matching the file.
    if (!writeNow(themeSection(), name, std::nullopt))
        return;
    // takeItem hands ownership to the caller, so the item must be deleted here.
    delete themes->takeItem(themes->row(item));
}

// Overwrites the selected theme with the working colours. Where it writes depends on the row and
// the extra box, and the program's slots follow when all its writes succeeded.
void frmSettings::UpdateTheme()
{
    auto *themes = Control<QListWidget>(QStringLiteral("lstThemes"));
    QListWidgetItem *item = themes->currentItem();
    if (!item)
        return;
    Program &p = program();
    ColorSlotArray colorSlots = p.ColorSlots;
    for (int s = 0; s < ColorListLength; ++s)
        colorSlots[size_t(s)] = m_editColorSlots[size_t(s)];
    const QString colors = ColorListText(colorSlots);
    const QString name = item->text();
    bool ok = false;
    if (themes->currentRow() == 0) {
        ok = writeNow(QLatin1String(Ini::Section::MainSettings), Ini::Main::Color.Key(), colors);
    } else if (Control<QCheckBox>(QStringLiteral("chkThemeExtra"))->isChecked()) {
        // With the box ticked the theme line ends in the theme's own name, which points to the
        // line of that name in the extra section holding fonts, sizes and skin number. The second
        // write is not tried when the first fails.
        ok = writeNow(themeSection(), name, colors + QLatin1Char(',') + name) &&
             writeNow(QLatin1String(Ini::Section::ExtraThemes), name,
                      ExtraThemeValue(EditFontNames, EditFontSizes, skinNumber()));
    } else {
        // Writing the colours alone also drops a trailing extra name that the old line may have
        // had.
        ok = writeNow(themeSection(), name, colors);
    }
    if (ok)
        p.ColorSlots = colorSlots;
}

// Takes a theme into the working copies. Checks come first, then file writes, then the fonts, skin
// and colours, so that an invalid theme or a failed write ends the method before the working
// copies change.
void frmSettings::SelectTheme()
{
    auto *themes = Control<QListWidget>(QStringLiteral("lstThemes"));
    QListWidgetItem *item = themes->currentItem();
    if (!item)
        return;
    const Program &p = program();
    const bool isDefault = themes->currentRow() == 0;
    const QString name = item->text();
    // "Default" is colours only: its fonts are Windows' Arial, which a desktop
    // here seldom has, so the user's fonts and skin stay as they are.
    const QString value = isDefault ? QString::fromLatin1(Ini::Main::Color.defaultValue)
                                    : ReadINI(p.MainIniPath, themeSection(), name, QStringLiteral("0,0"));
    // A missing key reads as "0,0", which splits into exactly two fields and so lands here as an
    // invalid theme.
    if (value.split(QLatin1Char(',')).size() == 2) {
        ask(QStringLiteral("Invalid Theme"), int(Prompter::OkOnly) + int(Prompter::Exclamation), themesTitle);
        return;
    }
    // Everything is parsed before anything is taken, so a damaged theme changes nothing.
    QString why;
    const std::optional<ParsedTheme> theme = ParseThemeValue(value, &why);
    if (!theme) {
        ask(QStringLiteral("Invalid Theme: ") + why, int(Prompter::OkOnly) + int(Prompter::Exclamation), themesTitle);
        return;
    }
    std::optional<ExtraTheme> extra;
    // A colour list that names an extra theme brings fonts and a skin with it. The default name
    // uses the built-in value, other names are read from the extra section.
    if (!theme->extraName.isEmpty()) {
        const QString extraValue = theme->extraName == QLatin1String(Ini::DefaultThemeName)
                                       ? DefaultExtraThemeValue()
                                       : ReadINI(p.MainIniPath, QLatin1String(Ini::Section::ExtraThemes),
                                                 theme->extraName, QString());
        extra = ParseExtraTheme(extraValue, &why);
        if (!extra) {
            ask(QStringLiteral("Invalid Theme: ") + why, int(Prompter::OkOnly) + int(Prompter::Exclamation), themesTitle);
            return;
        }
    }
    if (!isDefault) {
        const auto fields = value.split(QLatin1Char(','));
        const bool ticked = Control<QCheckBox>(QStringLiteral("chkThemeExtra"))->isChecked();
        // Brings the stored line in step with the box: 56 fields are colours alone and 57 include
        // the extra name. Ticked with 56, the name is appended; unticked with 57, everything from
        // the last comma on is cut. Other combinations are left as stored.
        if (fields.size() == 56 && ticked && !writeNow(themeSection(), name, value + QLatin1Char(',') + name))
            return;
        if (fields.size() == 57 && !ticked &&
            !writeNow(themeSection(), name, value.left(value.lastIndexOf(QLatin1Char(',')))))
            return;
    }
    if (!writeNow(QLatin1String(Ini::Section::MainSettings), Ini::Main::SelectedTheme.Key(), name))
        return;
    if (extra) {
        EditFontNames = extra->fontNames;
        EditFontSizes = extra->fontSizes;
        // The stored skin number is one higher than the index passed on, so skin 1 becomes 0.
        m_main->SelectSkin(extra->skin - 1);
        // Reselecting the current kind refreshes the font labels and the sample from the lists
        // just replaced.
        if (auto *kinds = Control<QListWidget>(QStringLiteral("lstSelect")); kinds->currentRow() >= 0)
            ChooseFontKind(kinds->currentRow());
    }
    for (int s = 0; s < ColorListLength; ++s)
        m_editColorSlots[size_t(s)] = theme->colors[size_t(s)];
    paintColorLabels();
    ask(name + QStringLiteral(" theme selected"), Prompter::OkOnly, QString());
}

void frmSettings::RestoreDefaultThemes()
{
    if (ask(QStringLiteral("Do you wish to reset all the Colors Themes back to Defaults"),
            int(Prompter::YesNo) + int(Prompter::Information), QStringLiteral("Reset Color Themes")) != Prompter::Yes)
        return;
    // Each built-in theme becomes one "name=colors" line, and the whole section is replaced by
    // them, so themes the user added leave the list as well.
    QStringList lines;
    for (const Ini::ColorTheme &theme : Ini::DefaultColorThemes())
        lines << QString::fromLatin1(theme.name) + QLatin1Char('=') + QString::fromLatin1(theme.colors);
    if (!IniFile::replaceSectionAtEnd(program().MainIniPath, themeSection(), lines)) {
        refuse(QStringLiteral("Could not write %1").arg(program().MainIniPath), QStringLiteral("Velmora Settings"));
        return;
    }
    // The list is rebuilt after the write succeeded, with the default name first because row 0 is
    // treated as the default theme throughout.
    auto *themes = Control<QListWidget>(QStringLiteral("lstThemes"));
    themes->clear();
    themes->addItem(QString::fromLatin1(Ini::DefaultThemeName));
    for (const Ini::ColorTheme &theme : Ini::DefaultColorThemes())
        themes->addItem(QString::fromLatin1(theme.name));
}

// ---- Fonts -----------------------------------------------------------------------------------

void frmSettings::ChooseFontKind(int row)
{
    auto *nameLabel = Control<QLabel>(QStringLiteral("lblFontName"));
    auto *sizeLabel = Control<QLabel>(QStringLiteral("lblFontSize"));
    // There are nine font kinds, rows 0 to 8. For another row the labels keep their text, and a
    // list shorter than the row gives empty text.
    if (row >= 0 && row < 9) {
        nameLabel->setText(EditFontNames.value(row));
        sizeLabel->setText(EditFontSizes.value(row));
    }
    // Only an exact match selects an entry; a stored name in another case selects none.
    const auto selectExact = [](QListWidget *list, const QString &text) {
        const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (!found.isEmpty())
            list->setCurrentItem(found.first());
        return !found.isEmpty();
    };
    auto *fonts = Control<QListWidget>(QStringLiteral("lstFont"));
    auto *sizes = Control<QListWidget>(QStringLiteral("LstSize"));
    // ChooseFont and ChooseSize run on a match alone, so a stored font or size that the lists do
    // not offer stays in the working lists instead of being replaced.
    if (selectExact(fonts, nameLabel->text()))
        ChooseFont(nameLabel->text());
    if (selectExact(sizes, sizeLabel->text()))
        ChooseSize(sizeLabel->text());
    auto *sample = Control<QLabel>(QStringLiteral("picSample"));
    QFont f = sample->font();
    if (fonts->currentItem())
        f.setFamily(fonts->currentItem()->text());
    if (sizes->currentItem())
        f.setPointSize(sizes->currentItem()->text().toInt());
    sample->setFont(f);
}

// Shows the font in the sample and stores it for the kind current in lstSelect; with no kind
// selected just the sample and label change.
void frmSettings::ChooseFont(const QString &name)
{
    auto *sample = Control<QLabel>(QStringLiteral("picSample"));
    QFont f = sample->font();
    f.setFamily(name);
    sample->setFont(f);
    Control<QLabel>(QStringLiteral("lblFontName"))->setText(name);
    const int kind = Control<QListWidget>(QStringLiteral("lstSelect"))->currentRow();
    // Writing by index needs an existing entry, so EditFontNames must already hold all nine names.
    if (kind >= 0 && kind < 9)
        EditFontNames[kind] = name;
}

void frmSettings::ChooseSize(const QString &size)
{
    auto *sample = Control<QLabel>(QStringLiteral("picSample"));
    QFont f = sample->font();
    // Text that is not a number converts to 0, and Qt accepts point sizes above 0 only, so the
    // sample then keeps its size.
    if (size.toInt() > 0)
        f.setPointSize(size.toInt());
    sample->setFont(f);
    Control<QLabel>(QStringLiteral("lblFontSize"))->setText(size);
    const int kind = Control<QListWidget>(QStringLiteral("lstSelect"))->currentRow();
    // The size is kept as text, and as with the names the entry must already exist.
    if (kind >= 0 && kind < 9)
        EditFontSizes[kind] = size;
}

// ---- Skins -----------------------------------------------------------------------------------

void frmSettings::SkinsBoxReleased()
{
    const Program &p = program();
    auto *box = Control<QCheckBox>(QStringLiteral("chkSkins"));
    // The presence of this one picture decides whether skins can be switched at all.
    if (QFileInfo::exists(p.ProgramFolder + QStringLiteral("skins/titlebar1.bmp"))) {
        const bool wasOn = m_main->SkinsOn();
        // The new state is the opposite of the current one: on writes "0", off writes "1". A
        // failed write is reported, yet the switch below still happens for the running program.
        if (!WriteINIText(p.SkinsIniPath, QStringLiteral("Skins"), QStringLiteral("UseSkins"), wasOn ? QStringLiteral("0")
                                                                                                   : QStringLiteral("1")))
            refuse(QStringLiteral("Could not write %1").arg(p.SkinsIniPath), QStringLiteral("Velmora Settings"));
        m_main->SetSkins(!wasOn);
        // A tick means skins are off, so the box takes the old state: skins that were on are now
        // off and the box is ticked. Setting it from that state overrides whatever the click did
        // to it.
        box->setChecked(wasOn);
        return;
    }
    // Skins stay off: with the look already plain the menu item and the
    // layout are left as they are. Skins that were on (their pictures gone
    // since) go off through the whole switch: a look turned off under a
    // ticked menu item and a skinned layout would show empty frame margins,
    // and the next click on the box would read the tick and only switch off
    // again.
    if (m_main->UseSkins())
        m_main->SetSkins(false);
    WriteINIText(p.SkinsIniPath, QStringLiteral("Skins"), QStringLiteral("UseSkins"), QStringLiteral("0"));
    const int color = p.ColorSlots[12];
    ChildWindow *console = p.OpenWindows ? p.OpenWindows->Console() : nullptr;
    // The explanation goes to the console window in the program's colour slot 12, or to the error
    // log when there is no console.
    for (const QString &text : SkinsMissingLines()) {
        if (console)
            console->AddTextForConnection(text, 0, color);
        else
            LogError(QStringLiteral("frmSettings"), QStringLiteral("chkSkins_MouseUp"), 0, text);
    }
    // Skins are off on this path, which the box shows as ticked.
    box->setChecked(true);
}
