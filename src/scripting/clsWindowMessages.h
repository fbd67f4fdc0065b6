#pragma once
// Window handles and window messages as scripts know them, over the
// program's own widgets only. Scripts name windows by number (the dialogs
// and controls they made, windows found by class and title) and send them
// the text, list-box, combo-box and button messages; each message acts on
// the Qt widget behind the number. A number that is not one of the
// program's windows answers 0 (or the empty text): nothing outside the
// program is ever reached, and no result is ever read as an address.

#include <QString>
#include <optional>

class QWidget;

namespace ScriptWindows {

// Messages understood.
enum Message : quint32 {
    WM_SETTEXT = 0x000C,
    WM_GETTEXT = 0x000D,
    WM_GETTEXTLENGTH = 0x000E,
    WM_CLOSE = 0x0010,
    WM_COMMAND = 0x0111,
    BM_GETCHECK = 0x00F0,
    BM_SETCHECK = 0x00F1,
    BM_CLICK = 0x00F5,
    CB_ADDSTRING = 0x0143,
    CB_DELETESTRING = 0x0144,
    CB_GETCOUNT = 0x0146,
    CB_GETCURSEL = 0x0147,
    CB_GETLBTEXT = 0x0148,
    CB_GETLBTEXTLEN = 0x0149,
    CB_INSERTSTRING = 0x014A,
    CB_RESETCONTENT = 0x014B,
    CB_FINDSTRING = 0x014C,
    CB_SETCURSEL = 0x014E,
    CB_FINDSTRINGEXACT = 0x0158,
    LB_ADDSTRING = 0x0180,
    LB_INSERTSTRING = 0x0181,
    LB_DELETESTRING = 0x0182,
    LB_RESETCONTENT = 0x0184,
    LB_SETCURSEL = 0x0186,
    LB_GETCURSEL = 0x0188,
    LB_GETTEXT = 0x0189,
    LB_GETTEXTLEN = 0x018A,
    LB_GETCOUNT = 0x018B,
    LB_FINDSTRING = 0x018F,
    LB_FINDSTRINGEXACT = 0x01A2,
};
inline constexpr qint32 LB_ERR = -1;
inline constexpr qint32 CB_ERR = -1;

// The number of a widget, given on first use; 0 for none.
qint32 HandleOf(QWidget *widget);
// The widget behind a number; null when it is none of the program's or has
// been destroyed.
QWidget *WidgetOf(qint32 handle);
// The number stops naming the widget (its window is being destroyed).
void Forget(QWidget *widget);

// The window class scripts see: the system class of a dialog control
// ("button", "edit", "static", "listbox", "combobox"), else the widget's
// own class name.
void SetClassName(QWidget *widget, const QString &className);
QString ClassNameOf(QWidget *widget);

// A window's text: the title of a window, the caption of a button or label,
// the text of an edit box or of a combo box's edit part; "" for a list box.
QString WindowText(QWidget *widget);
void SetWindowText(QWidget *widget, const QString &text);

// The last parameter of a message: a number, or a text (where the window
// expects the address of one).
struct Param {
    qint32 number = 0;
    std::optional<QString> text;
    static Param Number(qint32 n) { return Param{n, std::nullopt}; }
    static Param Text(const QString &t) { return Param{0, t}; }
};

// Sends a message and gives its result. Messages that hand back a text
// (WM_GETTEXT, LB_GETTEXT, CB_GETLBTEXT) put it into *textOut when given
// and otherwise only answer its length. A message the window does not
// understand, or a window that is not the program's, gives 0. Changes made
// by messages raise no notifications, as with the system's controls.
qint32 SendMessage(qint32 handle, quint32 message, qint32 wParam, const Param &lParam, QString *textOut = nullptr);

// The first of the program's top-level windows with that class and title
// (compared without regard to letter case); an absent part matches any.
qint32 FindWindow(const std::optional<QString> &className, const std::optional<QString> &title);
// The same among the children of parent (the top-level windows for 0),
// starting after the child after (from the first for 0).
qint32 FindWindowEx(qint32 parent, qint32 after, const std::optional<QString> &className,
                    const std::optional<QString> &title);

} // namespace ScriptWindows
