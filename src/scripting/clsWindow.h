#pragma once
// Dialogs that scripts build at run time: a window (frmDialog) with push
// buttons, edit boxes, labels, list boxes and combo boxes, whose clicks and
// selections come back to the scripts as the events Name_Clicked,
// Name_Selected and ONDIALOG. clsWindow is one such dialog with its table of
// controls; colDialogCollect is the irc object's list of them.
//
// Controls are Qt widgets standing in for the system's control classes; they
// report their notifications as the WM_COMMAND word the scripts know (the
// control identifier in the low 16 bits, the notification code in the high
// 16 bits). Sizes and positions are in pixels; colours are script colours
// (red + 256 * green + 65536 * blue).

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

// Notification codes the controls report.
namespace DialogNotify {
inline constexpr int BN_CLICKED = 0;
inline constexpr int STN_CLICKED = 0;
inline constexpr int STN_DBLCLK = 1;
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int CBN_EDITCHANGE = 5;
inline constexpr int CBN_DROPDOWN = 7;
inline constexpr int CBN_CLOSEUP = 8;
inline constexpr int EN_SETFOCUS = 0x0100;
inline constexpr int EN_KILLFOCUS = 0x0200;
inline constexpr int EN_CHANGE = 0x0300;
} // namespace DialogNotify

// The dialog window. It has no controls of its own; what a WM_COMMAND or
// WM_CLOSE sent to it does is its clsWindow's business.
class frmDialog : public QWidget {
    Q_OBJECT
public:
    frmDialog();
    // Outer size in pixels, the window frame included once it is known.
    void setOuterSize(int width, int height);

    std::function<void(qint32 wParam, qint32 lParam)> onCommand;
    std::function<void()> onDestroy;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyOuterSize();
    int m_outerWidth = 0, m_outerHeight = 0;
};

struct DialogControl {
    qint32 Handle = 0; // 0 when the control could not be made
    qint16 Kind = 0;   // 1 push button, 2 edit box, 3 label, 4 list box, 5 combo box
    qint32 ID = 0;     // the child identifier the script chose
    qint32 BackColor = 0;
    qint32 ForeColor = 0; // kept, never applied
    QString Name;         // builds the event names
};

class clsWindow : public std::enable_shared_from_this<clsWindow> {
public:
    enum Kind : qint16 { PushButton = 1, EditBox = 2, StaticLabel = 3, ListBox = 4, ComboBox = 5 };

    // Use create(): notifications need the window to be shared.
    static std::shared_ptr<clsWindow> create();
    ~clsWindow();
    clsWindow(const clsWindow &) = delete;
    clsWindow &operator=(const clsWindow &) = delete;

    // Caption, left and top edges, outer width, outer height (ch + 33, for
    // the title bar) and back colour. Throws RuntimeError 380 for a colour
    // that is none.
    void SetForm(const QString &sCaption, qint32 cx, qint32 cy, qint32 cw, qint32 ch, qint32 color);
    // Makes a control of kind 1 to 5 in the dialog and gives its handle (0
    // when it could not be made, as after the dialog was destroyed); any
    // other kind makes nothing and gives 0.
    qint32 CreateControl(qint16 iType, const QString &sCaption, qint32 cx, qint32 cy, qint32 cw, qint32 ch, qint32 id,
                         qint32 dwStyle, qint32 BackColor, qint32 ForeColor, const QString &strName);

    qint32 FormHwnd() const { return m_formHwnd; }
    // The control with that child identifier (the one made last when several
    // share it); 0 when none.
    qint32 ControlHandle(qint32 id) const;
    qint32 mvarTotalControls = 0;
    const std::vector<DialogControl> &Controls() const { return m_controls; }
    // The dialog window; null once destroyed.
    frmDialog *Form() const { return m_form; }

    // The label colDialogCollect gives it (nothing reads it).
    QString Label;

    // A WM_COMMAND from one of its controls, after the window's own handling:
    // raises Name_Clicked or Name_Selected, then ONDIALOG.
    void Command(qint32 wParam, qint32 lParam);
    // Destroys the dialog window and its controls; the table stays.
    void DestroyWindow();

private:
    clsWindow();
    qint16 ControlTypeFromHandle(qint32 handle) const;
    QString ControlNameFromHandle(qint32 handle) const;
    QWidget *MakeControl(qint16 kind, const QString &caption, qint32 style, qint32 id, qint32 backColor);
    void Notify(qint32 id, qint32 handle, int code);

    QPointer<frmDialog> m_form;
    qint32 m_formHwnd = 0;
    std::vector<DialogControl> m_controls;
};

// The irc object's dialogs, in the order they were made.
class colDialogCollect {
public:
    ~colDialogCollect();
    // A new dialog (its window made, hidden) labelled Key, added at the end
    // under sKey (without a key when it is empty).
    std::shared_ptr<clsWindow> Add(const QString &Key, const QString &sKey);
    // By 1-based position (RuntimeError 9 when there is none) or by key
    // (RuntimeError 5).
    std::shared_ptr<clsWindow> Item(int position) const;
    std::shared_ptr<clsWindow> Item(const QString &key) const;
    int Count() const { return int(m_items.size()); }
    void Remove(int position);
    QList<std::shared_ptr<clsWindow>> NewEnum() const;

private:
    struct Entry {
        QString key;
        std::shared_ptr<clsWindow> window;
    };
    QList<Entry> m_items;
};

// A script colour as a QColor; false for a value that is no colour (the
// system colours 0x80000000 to 0x80000018 are the palette's).
bool ScriptColor(qint32 value, QColor &out);
