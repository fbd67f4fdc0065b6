/*
 * Reads skins.ini and the bitmaps in the skins folder, keeps the chosen skin in SkinController and
 * passes it to the window frame, the window bar and the two dock headers. LoadSkins reads the
 * switch, the selection and the names, LoadSkinBitmaps fetches the three pictures, and applyMenu
 * shows the result in the menu. Loading may come before the menus and headers exist; Attach then
 * creates the headers and applies the loaded state again. SelectSkin and EnableSkins each change
 * one setting, write it back to the file and refresh what depends on it.
 */
#include "desktop/Skins.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPaintEvent>
#include <QDir>

#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "platform/IniFile.h"
#include "core/IrcHelpers.h"
#include "core/ListHelpers.h"
#include "core/SkinMessages.h"
#include "core/OpenWindows.h"
#include "core/PictureFiles.h"
#include "core/Program.h"
#include "mainwindow/MenuBar.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "windows/ChanBar.h"
#include "windows/NickListPanel.h"

namespace {

const QString SkinsModule = QStringLiteral("frmMain");
const QString NoSkins = QStringLiteral("No Skins Available");

// Thrown to leave LoadSkins early; it carries the number of the step that failed, which ends up in
// the error log.
struct StepError {
    QString step;
};

// Limits the numbers taken from key and file names, so a file called titlebar999999.bmp does not
// stretch the menu.
constexpr int MostSkins = 1000;

// The whole text has to be a number once trimmed: " 3 " gives 3, while an empty text, "3x" and
// "2.5" throw with the caller's step.
int wholeNumber(const QString &text, const QString &step)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok)
        throw StepError{step};
    return n;
}

// On for "true" in any case and for any number but zero, such as "-1" or "0.5". Everything else is
// off, including an empty text and "yes".
bool truthValue(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    bool ok = false;
    const double n = t.toDouble(&ok);
    return ok && n != 0;
}

// A bitmap name from skins.ini names a file in skins/ and nothing else.
bool plainFileName(const QString &name)
{
    return !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') && name != QLatin1String("..") &&
           name != QLatin1String(".");
}

// The header bar over a dock panel, painted from the title bitmap.
class SkinHeader : public QWidget {
public:
    SkinHeader(SkinController &skins, frmMain &window, bool upper, QWidget *parent)
        : QWidget(parent), m_skins(skins), m_w(window), m_upper(upper)
    {
        setObjectName(upper ? QStringLiteral("picUpperSkin") : QStringLiteral("picLowerSkin"));
        // The header lies over the panel, so mouse events are let through to the widgets beneath
        // it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_w.UseSkinsOn())
            return;
        const QPixmap title = m_skins.TitleBar();
        QPainter p(this);
        if (!title.isNull()) {
            // The dock sits two levels up, above the panel that holds this header. If either
            // parent is missing, the header's own width stands in.
            const int dockWidth = parentWidget() && parentWidget()->parentWidget()
                                      ? parentWidget()->parentWidget()->contentsRect().width()
                                      : width();
            for (const SkinPiece &piece : SkinHeaderPieces(title.width(), title.height(), dockWidth, width()))
                p.drawPixmap(piece.target, title, piece.source);
        }
        QString caption;
        QColor color = palette().color(QPalette::WindowText);
        if (m_upper) {
            // The caption is read from the label at every paint, so a changed text appears with
            // the next repaint and needs no copy here.
            if (QLabel *label = m_w.NickList()->Header()) {
                caption = label->text().trimmed();
                color = label->palette().color(QPalette::WindowText);
            }
        } else if (auto *label = m_w.findChild<QLabel *>(QStringLiteral("lblServList"))) {
            caption = label->text().trimmed();
        }
        p.setPen(color);
        const int textWidth = p.fontMetrics().horizontalAdvance(caption);
        // Centres the caption: a width of 200 and a text of 60 give x = 70, and 80 on the lower
        // header.
        int x = width() / 2 - textWidth / 2;
        if (!m_upper)
            x += 10; // 150 twips
        // drawText takes the baseline, so the ascent is added to put the top of the text 6 pixels
        // down.
        p.drawText(x, 6 + p.fontMetrics().ascent(), caption);
    }

private:
    SkinController &m_skins;
    frmMain &m_w;
    bool m_upper;
};

} // namespace

// Each entry pairs a part of the bitmap with its place in the header: two 15 pixel pieces at the
// left, the one pixel column at 90 stretched over the middle, and two pieces at the right. With
// both widths at 200 the middle runs from 30 for 140 pixels, and the right pieces start at 170 and
// 185. A dock narrower than 60 gives the middle no width. The right pieces come last, so they
// cover the middle where the box is narrower than the dock.
QList<SkinPiece> SkinHeaderPieces(int w, int h, int dockWidth, int boxWidth)
{
    return {
        {QRect(0, 0, 15, h), QRect(0, 0, 15, h)},
        {QRect(75, 0, 15, h), QRect(15, 0, 15, h)},
        {QRect(90, 0, 1, h), QRect(30, 0, std::max(0, dockWidth - 60), h)},
        {QRect(w - 90, 0, 15, h), QRect(boxWidth - 30, 0, 15, h)},
        {QRect(w - 15, 0, 15, h), QRect(boxWidth - 15, 0, 15, h)},
    };
}

QString DefaultSkinName(int n)
{
    static const char *names[] = {"Blue", "Red", "Yellow", "Green", "Purple"};
    // Skin numbers start at 1 while the array starts at 0; numbers outside 1 to 5 share one name.
    return n >= 1 && n <= 5 ? QString::fromLatin1(names[n - 1]) : QStringLiteral("Other");
}

SkinController::SkinController(frmMain &window) : QObject(&window), m_w(window)
{
    connect(&m_w, &frmMain::controlsSized, this, [this] {
        // Without a title bitmap loaded so far the height is 0 and there is nothing to show, even
        // with skins switched on.
        const bool shown = m_w.UseSkinsOn() && m_barHeight > 0;
        for (QWidget *header : {m_upper.data(), m_lower.data()}) {
            // The headers do not exist until Attach has made them, and the window may signal a
            // resize before that.
            if (!header)
                continue;
            header->setGeometry(0, 0, header->parentWidget()->width(), m_barHeight);
            header->setVisible(shown);
            header->raise();
            header->update();
        }
    });
}

SkinController::~SkinController() = default;

// The program folder's file, in profile mode too: a profile has no skins
// file of its own.
QString SkinController::SkinsIni() const
{
    // The name is appended without a separator, so ProgramFolder has to end in a slash.
    return program().ProgramFolder + QStringLiteral("skins.ini");
}

QString SkinController::SkinsFolder() const
{
    return program().ProgramFolder + QStringLiteral("skins/");
}

bool SkinController::skinsPresent() const
{
    // This one file decides whether there are skins at all: a folder that holds only titlebar2.bmp
    // counts as having none.
    return QFileInfo::exists(SkinsFolder() + QStringLiteral("titlebar1.bmp"));
}

// Looks up the file name under key and number and falls back to prefix and number: caption with 2
// reads the key caption2, or else uses titlebar2.bmp. A name with a path in it, or a picture that
// cannot be read, gives a null pixmap.
QPixmap SkinController::loadBitmap(const QString &key, const QString &prefix, int n, int *width, int *height) const
{
    const QString name = ReadINI(SkinsIni(), QStringLiteral("LoadedSkins"), key + QString::number(n),
                                 prefix + QString::number(n) + QStringLiteral(".bmp"));
    QPixmap pixmap;
    if (plainFileName(name.trimmed()))
        pixmap = QPixmap::fromImage(ReadPicture(SkinsFolder() + name.trimmed()));
    // The sizes are written only for a picture that loaded; otherwise they keep the values of the
    // skin before.
    if (!pixmap.isNull()) {
        *width = pixmap.width();
        *height = pixmap.height();
    }
    return pixmap;
}

void SkinController::LoadSkinBitmaps(int n)
{
    m_title = loadBitmap(QStringLiteral("caption"), QStringLiteral("titlebar"), n, &m_barWidth, &m_barHeight);
    m_frame = loadBitmap(QStringLiteral("form"), QStringLiteral("menu"), n, &m_frameWidth, &m_frameHeight);
    m_button = loadBitmap(QStringLiteral("toolbar"), QStringLiteral("toolbar"), n, &m_buttonWidth, &m_buttonHeight);
    applyToWindow();
}

void SkinController::applyToWindow()
{
    skinFrame().Picture = m_frame;
    // The window may have no bar yet; Attach calls this again later.
    if (ChanBar *bar = m_w.WindowBar())
        bar->setSkinBitmap(m_button);
    m_w.setSkinBarHeight(m_barHeight);
}

bool SkinController::LoadSkins()
{
    // Tracks how far the load has come, so the log entry in the catch block can name the place.
    QString step = QStringLiteral("1");
    try {
        // Cleared first, so a load that fails halfway does not leave the names of an earlier one
        // in the menu.
        m_names.clear();
        m_selected = 0;
        step = QStringLiteral("2");
        if (!skinsPresent()) {
            m_useSkins = false;
            m_noSkins = true;
            skinFrame().UseSkins = false;
            // The switch is turned off in the file too, so skins stay off at the next load even if
            // the bitmaps are back by then.
            WriteINIText(SkinsIni(), QStringLiteral("Skins"), QStringLiteral("UseSkins"), QStringLiteral("0"));
            m_names << NoSkins;
            applyMenu();
            return false;
        }
        m_noSkins = false;
        step = QStringLiteral("3");
        m_useSkins = truthValue(ReadINI(SkinsIni(), QStringLiteral("Skins"), QStringLiteral("UseSkins"),
                                        QStringLiteral("1")));
        skinFrame().UseSkins = m_useSkins;
        step = QStringLiteral("4");
        // The selection is read and its bitmaps are loaded before the number is checked, since its
        // upper limit is known only once the names are listed.
        const int selected = wholeNumber(
            ReadINI(SkinsIni(), QStringLiteral("Skins"), QStringLiteral("SelectedSkin"), QStringLiteral("1")), step);
        LoadSkinBitmaps(selected);
        step = QStringLiteral("6");
        const int total = wholeNumber(
            ReadINI(SkinsIni(), QStringLiteral("Skins"), QStringLiteral("TotalSkins"), QStringLiteral("5")), step);
        // The count is the file's word; the menu ends with the last skin that
        // is there (the five built-in ones, a name or a title bar of its own),
        // and a menu of more than MostSkins entries is no menu.
        int last = 5;
        // Raises last to the number between prefix and suffix: "name7" gives 7 and
        // "titlebar12.bmp" gives 12. Text without a number there is ignored, and last never falls
        // below 5.
        const auto numbered = [&last](const QString &text, QLatin1StringView prefix, QLatin1StringView suffix) {
            if (!text.startsWith(prefix, Qt::CaseInsensitive) || !text.endsWith(suffix, Qt::CaseInsensitive))
                return;
            bool ok = false;
            const int n = text.mid(prefix.size(), text.size() - prefix.size() - suffix.size()).toInt(&ok);
            if (ok && n > last && n <= MostSkins)
                last = n;
        };
        for (const QString &k : IniFile::keyNames(SkinsIni(), QStringLiteral("LoadedSkins")))
            numbered(k, QLatin1StringView("name"), QLatin1StringView(""));
        for (const QString &f : QDir(SkinsFolder()).entryList({QStringLiteral("titlebar*.bmp")}, QDir::Files))
            numbered(f, QLatin1StringView("titlebar"), QLatin1StringView(".bmp"));
        // The smaller figure wins: a TotalSkins of 500 with 7 as the last skin found gives 7
        // entries, a TotalSkins of 3 gives 3.
        for (int i = 1; i <= std::min(total, last); ++i)
            m_names << QStringLiteral("Select ") +
                           ReadINI(SkinsIni(), QStringLiteral("LoadedSkins"), QStringLiteral("name") + QString::number(i),
                                   DefaultSkinName(i)) +
                           QStringLiteral(" Skin");
        // A TotalSkins of 0 or less adds no names; one entry is put in, so that a selection of 1
        // still passes the check below.
        if (m_names.isEmpty())
            m_names << QStringLiteral("Select Blue Skin");
        step = QStringLiteral("7");
        // On failure m_selected stays 0, while the switch, the names and the bitmaps set above
        // remain.
        if (selected < 1 || selected > m_names.size())
            throw StepError{step};
        m_selected = selected;
        applyMenu();
    } catch (const StepError &e) {
        // The number and the text are the same for every failure; only the step tells a bad
        // selection (4), a bad total (6) and a selection out of range (7) apart.
        LogError(SkinsModule, QStringLiteral("LoadSkins:") + e.step, 13, QStringLiteral("Type mismatch"));
        applyMenu();
    }
    return m_useSkins;
}

void SkinController::applyMenu()
{
    frmMainMenus *menus = frmMainMenus::Of(m_w);
    if (!menus || !menus->Bar())
        return; // the load reads skins before the menus exist; Attach follows
    menus->Bar()->SetSkins(m_names, m_selected, m_w.UseSkinsOn(), !m_noSkins);
}

// May be called more than once: headers that exist are kept, and only the state is applied again.
void SkinController::Attach()
{
    if (!m_upper)
        m_upper = new SkinHeader(*this, m_w, true, m_w.NickList());
    if (auto *lower = m_w.findChild<QWidget *>(QStringLiteral("picLower")); lower && !m_lower)
        m_lower = new SkinHeader(*this, m_w, false, lower);
    applyToWindow();
    applyMenu();
    // Comes last, so the layout is worked out with the headers and the bar height in place.
    m_w.SizeControls();
}

QWidget *SkinController::Header(bool upper) const
{
    return upper ? m_upper.data() : m_lower.data();
}

void SkinController::repaintAll()
{
    // The window list may not exist yet, and an entry whose object is no widget is passed over.
    if (program().OpenWindows)
        for (ChildWindow *window : program().OpenWindows->Windows())
            if (auto *widget = qobject_cast<QWidget *>(window->Object()))
                widget->update();
    for (QWidget *header : {m_upper.data(), m_lower.data()})
        if (header)
            header->update();
}

void SkinController::SelectSkin(int index)
{
    // The menu then holds only the notice that there are no skins, which is nothing to select.
    if (m_noSkins)
        return;
    if (index < 0 || index >= m_names.size()) {
        LogError(SkinsModule, QStringLiteral("mnuSkin:") + QString::number(index), 340,
                 QStringLiteral("Control array element does not exist"));
        return;
    }
    // The index counts from 0 and skins from 1: index 2 loads the bitmaps of skin 3 and stores
    // SelectedSkin=3.
    LoadSkinBitmaps(index + 1);
    WriteINIText(SkinsIni(), QStringLiteral("Skins"), QStringLiteral("SelectedSkin"), QString::number(index + 1));
    m_selected = index + 1;
    applyMenu();
    repaintAll();
    if (ChanBar *bar = m_w.WindowBar())
        bar->ChanBarResize(m_w.UseSkinsOn());
    m_w.SizeControls();
    ::DrawBar();
}

void SkinController::EnableSkins()
{
    // The bitmaps are not read again here: skins put in the folder since
    // the last load switch on and show once Reload Skins.ini reads them.
    if (skinsPresent()) {
        // This is a toggle based on the window's present state. m_noSkins is left alone, so after
        // a spell without skins SelectSkin keeps refusing until LoadSkins has run.
        const bool on = !m_w.UseSkinsOn();
        m_useSkins = on;
        WriteINIText(SkinsIni(), QStringLiteral("Skins"), QStringLiteral("UseSkins"),
                     on ? QStringLiteral("1") : QStringLiteral("0"));
        // Has to come before applyMenu, which takes the check mark's state from the window and not
        // from m_useSkins.
        m_w.SetUseSkins(on);
        applyMenu();
        return;
    }
    // The title bar file is gone, so this sets up the same state LoadSkins leaves without skins,
    // and also tells the user.
    m_useSkins = false;
    m_noSkins = true;
    WriteINIText(SkinsIni(), QStringLiteral("Skins"), QStringLiteral("UseSkins"), QStringLiteral("0"));
    if (m_w.UseSkinsOn())
        m_w.SetUseSkins(false);
    m_names = QStringList{NoSkins};
    m_selected = 0;
    applyMenu();
    sayNoSkins(SkinsMissingLines());
}

void SkinController::ReloadSkins()
{
    LoadSkins();
}

void SkinController::sayNoSkins(const QStringList &lines)
{
    // Where the user is looking: the active window of the current
    // connection, or its console view (the connection-less view is hidden
    // while a connection's tab is shown).
    const Program &p = program();
    // With no window list or no console there is nowhere to show the lines, so they go to the
    // error log.
    if (!p.OpenWindows || !p.OpenWindows->Console()) {
        for (const QString &text : lines)
            LogError(SkinsModule, QStringLiteral("mnuSkinsEnable"), 0, text);
        return;
    }
    for (const QString &text : lines)
        AddTextCurrent(text, p.CurrentServerKey, p.ColorSlots[12], 1);
}
