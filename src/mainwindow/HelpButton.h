#pragma once
// The "?" button of the input area (cmdIRCHelp, also Ctrl+H): a popup of IRC
// commands for beginners (HelpPopup, built from the help commands file) that
// writes the chosen command, its $identifiers expanded, into the visible input
// box without sending it. And ShowContextHelp: every help balloon of the
// program, shown modally, after which the input box gets the focus back.

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QPointer>
#include <QString>
#include <memory>

class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QWidget;

// One item of the help commands file: its caption, its command (the key) and
// its depth (one per leading ".").
struct HelpMenuItem {
    QString caption;
    QString key;
    int level = 0;
};

// The items CreateHelpPopup makes of a help commands file: a first item
// "-Basic IRC Commands", then one per line (empty lines and ";" comments
// skipped). Empty when the file is missing or gives no line.
QList<HelpMenuItem> ReadHelpCommands(const QString &path);

// HelpPopup as the "?" button uses it.
class HelpPopupMenu {
public:
    virtual ~HelpPopupMenu() = default;
    // Shows the menu with its top left corner at a screen point and waits;
    // the 1-based number of the chosen item, 0 when none was chosen.
    virtual int ShowPopupMenu(QWidget *owner, const QPoint &globalPos) = 0;
    virtual QString ItemKey(int index) const = 0;
};

// The menu of the help commands items (a QMenu; deeper items in submenus).
class HelpCommandsMenu : public HelpPopupMenu {
public:
    explicit HelpCommandsMenu(QList<HelpMenuItem> items) : m_items(std::move(items)) {}
    int ShowPopupMenu(QWidget *owner, const QPoint &globalPos) override;
    QString ItemKey(int index) const override;
    const QList<HelpMenuItem> &Items() const { return m_items; }
    // Builds the menu; each choosable action carries its item number.
    void Fill(QMenu &menu) const;

private:
    QList<HelpMenuItem> m_items;
};

// CreateHelpPopup: the menu of the file named by [PopupMenus] HelpCommands
// in the program folder; null (and HelpPopupFileExists cleared) when the file
// is missing or gives no item.
std::shared_ptr<HelpPopupMenu> CreateHelpPopup();

class HelpButton : public QObject {
    Q_OBJECT
public:
    // button: cmdIRCHelp; inputArea: picInput (the menu opens above it).
    HelpButton(QWidget *button, QWidget *inputArea, QLineEdit *txtEdit, QPlainTextEdit *txtInput,
               QObject *parent = nullptr);

    // The menu CreateHelpPopup made at start-up; without one the first click
    // builds it.
    void setMenu(std::shared_ptr<HelpPopupMenu> menu) { m_menu = std::move(menu); }
    HelpPopupMenu *Menu() const { return m_menu.get(); }

    // cmdIRCHelp_Click.
    void Click();

private:
    QPointer<QWidget> m_button;
    QPointer<QWidget> m_area;
    QPointer<QLineEdit> m_edit;
    QPointer<QPlainTextEdit> m_input;
    std::shared_ptr<HelpPopupMenu> m_menu;
};

// frmMain.ShowContextHelp: title and tip in a help balloon of lWidth x
// lHeight twips, its corner at (x, y) screen twips, or centred on the mouse
// when x is 0, moved up clear of the input area when it would cover it;
// owned by parent. It returns at once: the balloon closes itself after
// autoCloseMs, on its close mark, or on any click or key elsewhere, which
// still takes effect (a modal balloon held every click and key of the
// program for up to ten seconds). The help mode ends, parent gets the focus and then the
// input box (FocusInput).
void ShowContextHelp(const QString &strTitle, const QString &strTip, qint32 lHeight, qint32 lWidth, QWidget *parent,
                     qint32 x, qint32 y, int autoCloseMs = 10000);

// Where a balloon at the rectangle goes so that it covers nothing of
// keepClear: the same place, or straight above keepClear (screen pixels).
QPoint KeepClearOf(const QRect &balloon, const QRect &keepClear);

// Where ShowContextHelp puts the balloon's corner (screen twips).
QPoint ContextHelpCorner(qint32 lHeight, qint32 lWidth, qint32 x, qint32 y, const QPoint &mousePixels,
                         double twipsPerPixelX, double twipsPerPixelY);
