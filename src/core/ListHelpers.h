#pragma once
// Window and list-view helpers shared by several windows: the skin frame
// (SkinFrame.h), opening an address in a browser window, Ctrl-key control
// characters in plain text boxes, scrolling a view to its end, and the list
// sorts (nick ranks and numeric columns). The list helpers work on
// QTreeWidget, the program's list view with columns; the comparisons also
// serve item models that keep their rows sorted themselves.

#include <QString>
#include <Qt>
#include <functional>
#include <optional>

#include "core/SkinFrame.h"

class QAbstractScrollArea;
class QRect;
class QTreeWidget;
class QWidget;

// Opens the address in a new built-in browser window (chatServices()
// OpenBrowserWindow); an empty address opens the program's home page (the
// HomePage key of the main settings file).
void OpenBrowser(const QString &address);

// Ctrl+1, Ctrl+B, Ctrl+K, Ctrl+Q and Ctrl+U insert the characters 1, 2, 3,
// 4 and 31 at the caret of a QLineEdit, QPlainTextEdit or QTextEdit in place
// of its selection and set keyCode to 0; with any other key or modifiers
// (also Ctrl+Shift, Ctrl+Alt or the keypad's 1) nothing happens. Returns true when a character was inserted.
bool ControlCodeKey(QWidget *box, int &keyCode, Qt::KeyboardModifiers modifiers);

// Scrolls a view to its end now and once more after the event loop has laid
// out pending text.
void EndScroll(QAbstractScrollArea *view);

// The rank of a nick-list text by its first character: "*" 0, "!" 1, "~" 2,
// "." 3, "&" 4, "@" 5, "%" 6, "+" 7, "-" 8, anything else 9.
int NickRank(const QString &text);
// Nick-list order: by rank, then the texts' first 31 characters without
// regard to case in the locale's order. Negative, 0 or positive.
int CompareNicks(const QString &a, const QString &b);

// The number a numeric column shows: the text (its first 31 characters) as a
// 32-bit whole number, an empty text 0; nullopt for anything else.
std::optional<qint32> ItemNumericValue(const QString &text);

// The numeric sort of a list's column (1-based): the first click on a column
// sorts it largest first, the next one on the same column smallest first.
// Cells that are no number sort as 0 (taken as equal to every other cell,
// they left the sort without an order and its result undefined); equal
// values keep their order.
void SortListViewNumeric(QTreeWidget *list, int column);

// The index of the first row whose text equals `text` (letter case ignored),
// -1 when none.
int LVFindItem(const QTreeWidget *list, const QString &text);
// Deletes the row at index; false when there is none.
bool LVDeleteItem(QTreeWidget *list, int index);
// The first 63 characters of a row's column (0 is the row text); empty when
// there is none.
QString LVGetItemText(const QTreeWidget *list, int index, int column);
// Sorts the rows by CompareNicks, keeping equal rows in their order, and
// switches the list's own sorting off.
void LVSortNicks(QTreeWidget *list);
