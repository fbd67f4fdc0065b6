#pragma once
// Skins: skins.ini in the program folder lists numbered skins of three
// bitmaps in skins/ (the title bar that the dock headers are painted from,
// the chat windows' frame, the window bar's buttons). The selected skin's
// bitmaps stay in memory while the program runs; the Skins menu switches the
// look on and off, reloads the list and chooses a skin.
//
// skins.ini is always the program folder's, in profile mode too (profiles
// have no skins file of their own).

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QStringList>

class frmMain;
class QWidget;

// One copy of the header paint: a block of the title bitmap to a place in
// the header (the middle block is stretched).
struct SkinPiece {
    QRect source;
    QRect target;
    bool operator==(const SkinPiece &o) const { return source == o.source && target == o.target; }
};

// The five copies that build a header from a title bitmap W x H, for a dock
// whose inner width is dockWidth and a header box boxWidth wide: the left cap
// (columns 0-14), the second piece (75-89), column 90 stretched over
// dockWidth - 60 from x 30, and the right end (W-90..W-76 at boxWidth - 30,
// W-15..W-1 at boxWidth - 15).
QList<SkinPiece> SkinHeaderPieces(int bitmapWidth, int bitmapHeight, int dockWidth, int boxWidth);

// The display name of skin n when skins.ini names none.
QString DefaultSkinName(int n);

class SkinController : public QObject {
    Q_OBJECT
public:
    explicit SkinController(frmMain &window);
    ~SkinController() override;

    // Reads skins.ini, loads the selected skin and lays out the Skins menu.
    // Returns whether skins are on.
    bool LoadSkins();
    // Replaces the bitmaps in memory by those of skin n (from 1).
    void LoadSkinBitmaps(int n);
    // The 0-based menu index; nothing while no skins are available.
    void SelectSkin(int index);
    // The "Enable Skins" item.
    void EnableSkins();
    // The "Reload Skins.ini" item: LoadSkins, saying so when there are none.
    void ReloadSkins();
    // Puts the menu state on the menu bar (after the menus are installed)
    // and the headers on the dock panels.
    void Attach();

    bool UseSkins() const { return m_useSkins; }
    bool NoSkinsAvailable() const { return m_noSkins; }
    QStringList MenuNames() const { return m_names; }
    int SelectedItem() const { return m_selected; }
    QPixmap TitleBar() const { return m_title; }
    QPixmap Frame() const { return m_frame; }
    QPixmap Button() const { return m_button; }
    int SkinBarWidth() const { return m_barWidth; }
    int SkinBarHeight() const { return m_barHeight; }
    QString SkinsIni() const;
    QString SkinsFolder() const;

    // The header of a dock panel (picUpper or picLower), for the paint test.
    QWidget *Header(bool upper) const;

private:
    bool skinsPresent() const;
    void sayNoSkins(const QStringList &lines);
    QPixmap loadBitmap(const QString &key, const QString &prefix, int n, int *width, int *height) const;
    void applyToWindow();
    void applyMenu();
    void repaintAll();

    frmMain &m_w;
    bool m_useSkins = false;
    bool m_noSkins = true;
    QStringList m_names;
    int m_selected = 0; // 1-based; 0 none
    QPixmap m_title;
    QPixmap m_frame;
    QPixmap m_button;
    int m_barWidth = 0;
    int m_barHeight = 0;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    int m_buttonWidth = 0;
    int m_buttonHeight = 0;
    QPointer<QWidget> m_upper;
    QPointer<QWidget> m_lower;
};
