/*
 * Numbers the program's Qt widgets for scripts and turns message numbers sent to such a number
 * into calls on the widget behind it. A widget's number lives in two places that must agree: a
 * property on the widget, which HandleOf reads, and the table in Handles, which WidgetOf searches.
 * SendMessage resolves the number, handles the messages common to all windows, then passes the
 * rest on by widget type, to ListMessage or ComboMessage for lists. FindWindowEx numbers each
 * candidate it meets, so a window needs no earlier registration to be found. Forget must come
 * before a dying window is searched for or numbered again.
 */
#include "scripting/clsWindowMessages.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QWidget>
#include <algorithm>

#include "scripting/clsWindow.h"
#include "windows/ChildWindowBase.h"

namespace ScriptWindows {

namespace {
// Holds the widget's number: unset or 0 while it has none, -1 once Forget has retired it.
const char *const kHandleProperty = "velmoraHwnd";
const char *const kClassProperty = "velmoraClass";

// The numbers given so far. They are never given twice, so a number kept by
// a script after its window went can never reach another window.
QHash<qint32, QPointer<QWidget>> &Handles()
{
    // The QPointer values turn null when Qt deletes a widget, so an entry whose widget went
    // without Forget is harmless until WidgetOf drops it.
    static QHash<qint32, QPointer<QWidget>> handles;
    return handles;
}

// An absent wanted text matches anything, but a present empty one matches only an empty actual
// text.
bool Matches(const std::optional<QString> &wanted, const QString &actual)
{
    return !wanted || wanted->compare(actual, Qt::CaseInsensitive) == 0;
}

// Row numbers are 0-based. An unusable row or a missing text gives LB_ERR, a message not listed
// here 0.
qint32 ListMessage(QListWidget *list, quint32 message, qint32 wParam, const Param &lParam, QString *textOut)
{
    const int count = list->count();
    auto valid = [count](qint32 i) { return i >= 0 && i < count; };
    // Searches from the row after wParam and wraps round, so the row wParam itself is tried last:
    // with 5 rows and wParam 3 the order is 4, 0, 1, 2, 3. An invalid wParam such as -1 starts at
    // row 0. Inexact search compares only the beginning of each row.
    auto find = [&](bool exact) -> qint32 {
        if (!lParam.text || count == 0)
            return LB_ERR;
        const int start = valid(wParam) ? wParam + 1 : 0;
        for (int k = 0; k < count; ++k) {
            const int i = (start + k) % count;
            const QString item = list->item(i)->text();
            if (exact ? item.compare(*lParam.text, Qt::CaseInsensitive) == 0
                      : item.startsWith(*lParam.text, Qt::CaseInsensitive))
                return i;
        }
        return LB_ERR;
    };
    // Blocks the list's own signals until return, so that handlers connected to them don't take a
    // script's change for a user's selection.
    QSignalBlocker quiet(list);
    switch (message) {
    case LB_ADDSTRING: {
        if (!lParam.text)
            return LB_ERR;
        auto *item = new QListWidgetItem(*lParam.text);
        list->addItem(item);
        // Asks for the row instead of assuming the last one, because a sorting list puts the item
        // elsewhere.
        return list->row(item);
    }
    case LB_INSERTSTRING: {
        if (!lParam.text || wParam < -1 || wParam > count)
            return LB_ERR;
        // -1 means at the end, and so does wParam equal to count.
        const int at = wParam == -1 ? count : wParam;
        list->insertItem(at, *lParam.text);
        return at;
    }
    case LB_DELETESTRING:
        if (!valid(wParam))
            return LB_ERR;
        // takeItem hands the item over to the caller, so it must be deleted here. The answer is
        // then read afresh, since count still holds the number from before.
        delete list->takeItem(wParam);
        return list->count();
    case LB_RESETCONTENT:
        list->clear();
        return 0;
    case LB_SETCURSEL:
        // -1 removes the selection and answers LB_ERR even though it worked; another invalid row
        // leaves the selection alone.
        if (wParam == -1) {
            list->clearSelection();
            list->setCurrentRow(-1);
            return LB_ERR;
        }
        if (!valid(wParam))
            return LB_ERR;
        // Clearing first keeps earlier rows from staying selected beside the new one in a list
        // that allows several.
        list->clearSelection();
        list->setCurrentRow(wParam);
        return wParam;
    case LB_GETCURSEL: {
        // Goes by the selection, not the current row, since a row can be current without being
        // selected. With several selected, the current row is preferred if it is among them.
        const QList<QListWidgetItem *> selected = list->selectedItems();
        if (selected.isEmpty())
            return LB_ERR;
        const int current = list->currentRow();
        if (valid(current) && list->item(current)->isSelected())
            return current;
        return list->row(selected.first());
    }
    case LB_GETTEXT:
        if (!valid(wParam))
            return LB_ERR;
        if (textOut)
            *textOut = list->item(wParam)->text();
        return qint32(list->item(wParam)->text().size());
    case LB_GETTEXTLEN:
        return valid(wParam) ? qint32(list->item(wParam)->text().size()) : LB_ERR;
    case LB_GETCOUNT:
        return count;
    case LB_FINDSTRING:
        return find(false);
    case LB_FINDSTRINGEXACT:
        return find(true);
    default:
        return 0;
    }
}

// The combo box counterpart of ListMessage, with the same 0-based positions and error answers.
qint32 ComboMessage(QComboBox *combo, quint32 message, qint32 wParam, const Param &lParam, QString *textOut)
{
    const int count = combo->count();
    auto valid = [count](qint32 i) { return i >= 0 && i < count; };
    auto find = [&](bool exact) -> qint32 {
        if (!lParam.text || count == 0)
            return CB_ERR;
        const int start = valid(wParam) ? wParam + 1 : 0;
        for (int k = 0; k < count; ++k) {
            const int i = (start + k) % count;
            const QString item = combo->itemText(i);
            if (exact ? item.compare(*lParam.text, Qt::CaseInsensitive) == 0
                      : item.startsWith(*lParam.text, Qt::CaseInsensitive))
                return i;
        }
        return CB_ERR;
    };
    // Adding an item never selects it (the list starts without a selection).
    auto insert = [&](int at, const QString &text) {
        const QString current = combo->currentIndex() >= 0 ? combo->currentText() : QString();
        const int before = combo->currentIndex();
        // In a sorted combo the requested position is ignored. The text goes after entries that
        // compare less or equal, so "b" put into "a", "B", "c" lands at 2.
        if (combo->property("velmoraSorted").toBool()) {
            at = 0;
            while (at < combo->count() && combo->itemText(at).compare(text, Qt::CaseInsensitive) <= 0)
                ++at;
        }
        combo->insertItem(at, text);
        // QComboBox makes the first item added to an empty list current, which the -1 undoes.
        // Otherwise, if the shown text changed, the old entry is selected again, one further down
        // when the new one went in at or before it: current 2 and insertion at 1 gives 3.
        if (before == -1)
            combo->setCurrentIndex(-1);
        else if (combo->currentText() != current)
            combo->setCurrentIndex(before >= at ? before + 1 : before);
        return at;
    };
    QSignalBlocker quiet(combo);
    switch (message) {
    case CB_ADDSTRING:
        if (!lParam.text)
            return CB_ERR;
        return insert(count, *lParam.text);
    case CB_INSERTSTRING:
        if (!lParam.text || wParam < -1 || wParam > count)
            return CB_ERR;
        return insert(wParam == -1 ? count : wParam, *lParam.text);
    case CB_DELETESTRING:
        if (!valid(wParam))
            return CB_ERR;
        combo->removeItem(wParam);
        return combo->count();
    case CB_RESETCONTENT:
        combo->clear();
        return 0;
    case CB_SETCURSEL:
        // Unlike in a list box, any invalid position, not just -1, removes the selection.
        if (!valid(wParam)) {
            combo->setCurrentIndex(-1);
            return CB_ERR;
        }
        combo->setCurrentIndex(wParam);
        return wParam;
    case CB_GETCURSEL:
        return combo->currentIndex();
    case CB_GETLBTEXT:
        if (!valid(wParam))
            return CB_ERR;
        if (textOut)
            *textOut = combo->itemText(wParam);
        return qint32(combo->itemText(wParam).size());
    case CB_GETLBTEXTLEN:
        return valid(wParam) ? qint32(combo->itemText(wParam).size()) : CB_ERR;
    case CB_GETCOUNT:
        return count;
    case CB_FINDSTRING:
        return find(false);
    case CB_FINDSTRINGEXACT:
        return find(true);
    default:
        return 0;
    }
}

// Direct children only, not grandchildren. Child widgets that are windows in their own right, such
// as a dialog with a parent, are left out; they turn up among the top-level widgets instead.
QList<QWidget *> ChildrenOf(QWidget *parent)
{
    if (!parent)
        return QApplication::topLevelWidgets();
    QList<QWidget *> out;
    for (QObject *o : parent->children())
        if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow())
            out.push_back(w);
    return out;
}
} // namespace

// Numbers run 65552, 65556, 65560 and so on, stored on the widget and in the table together so
// that both directions of lookup agree.
qint32 HandleOf(QWidget *widget)
{
    if (!widget)
        return 0;
    bool ok = false;
    const qint32 known = widget->property(kHandleProperty).toInt(&ok);
    if (ok && known == -1)
        return 0; // its window is being destroyed
    if (ok && known != 0)
        return known;
    // Window numbers as scripts are used to them: multiples of four.
    static qint32 next = 0x10010;
    const qint32 handle = next;
    next += 4;
    widget->setProperty(kHandleProperty, handle);
    Handles().insert(handle, widget);
    return handle;
}

// A lookup that meets a deleted widget also removes its table entry.
QWidget *WidgetOf(qint32 handle)
{
    if (handle == 0)
        return nullptr;
    auto &handles = Handles();
    auto it = handles.find(handle);
    if (it == handles.end())
        return nullptr;
    if (it.value().isNull()) {
        handles.erase(it);
        return nullptr;
    }
    return it.value();
}

// The -1 stays on the widget, which may live on until Qt deletes it; without it HandleOf would
// give the dying widget a fresh number. A widget that never had a number is marked too.
void Forget(QWidget *widget)
{
    if (!widget)
        return;
    bool ok = false;
    const qint32 handle = widget->property(kHandleProperty).toInt(&ok);
    if (ok && handle != 0)
        Handles().remove(handle);
    widget->setProperty(kHandleProperty, -1);
}

void SetClassName(QWidget *widget, const QString &className)
{
    if (widget)
        widget->setProperty(kClassProperty, className);
}

QString ClassNameOf(QWidget *widget)
{
    if (!widget)
        return QString();
    const QVariant set = widget->property(kClassProperty);
    if (set.isValid())
        return set.toString();
    return QString::fromLatin1(widget->metaObject()->className());
}

// The window test comes first, so a label or button shown as a window of its own gives its title,
// not its caption.
QString WindowText(QWidget *widget)
{
    if (!widget)
        return QString();
    if (widget->isWindow()) {
        // A chat window keeps its title itself until it is first shown.
        if (auto *chat = qobject_cast<ChildWindowBase *>(widget))
            return chat->windowTitle();
        return widget->windowTitle();
    }
    if (auto *b = qobject_cast<QAbstractButton *>(widget))
        return b->text();
    if (auto *g = qobject_cast<QGroupBox *>(widget))
        return g->title();
    if (auto *l = qobject_cast<QLabel *>(widget))
        return l->text();
    if (auto *e = qobject_cast<QLineEdit *>(widget))
        return e->text();
    if (auto *e = qobject_cast<QPlainTextEdit *>(widget))
        return e->toPlainText();
    if (auto *c = qobject_cast<QComboBox *>(widget))
        return c->currentIndex() >= 0 || c->isEditable() ? c->currentText() : QString();
    return QString();
}

// Follows the same order of types as WindowText, so that a text set here is read back from the
// same place. A combo box without an edit part and a list box stay unchanged.
void SetWindowText(QWidget *widget, const QString &text)
{
    if (!widget)
        return;
    QSignalBlocker quiet(widget);
    if (widget->isWindow())
        widget->setWindowTitle(text);
    else if (auto *b = qobject_cast<QAbstractButton *>(widget))
        b->setText(text);
    else if (auto *g = qobject_cast<QGroupBox *>(widget))
        g->setTitle(text);
    else if (auto *l = qobject_cast<QLabel *>(widget))
        l->setText(text);
    else if (auto *e = qobject_cast<QLineEdit *>(widget))
        e->setText(text);
    else if (auto *e = qobject_cast<QPlainTextEdit *>(widget))
        e->setPlainText(text);
    else if (auto *c = qobject_cast<QComboBox *>(widget); c && c->isEditable())
        c->setEditText(text);
}

qint32 SendMessage(qint32 handle, quint32 message, qint32 wParam, const Param &lParam, QString *textOut)
{
    QWidget *w = WidgetOf(handle);
    if (!w)
        return 0;
    switch (message) {
    case WM_SETTEXT:
        if (!lParam.text)
            return 0;
        SetWindowText(w, *lParam.text);
        return 1;
    case WM_GETTEXT: {
        if (wParam <= 0)
            return 0;
        // wParam counts the terminating null of the script's buffer, so one character fewer is
        // given: "hello" with wParam 4 yields "hel" and the answer 3. WM_GETTEXTLENGTH answers 5
        // for it, so the whole text needs wParam 6.
        const QString text = WindowText(w).left(wParam - 1);
        if (textOut)
            *textOut = text;
        return qint32(text.size());
    }
    case WM_GETTEXTLENGTH:
        return qint32(WindowText(w).size());
    case WM_CLOSE:
        // A dialog is not closed here but handed to its onDestroy callback; other top-level
        // windows get Qt's close, and a child control ignores the message.
        if (auto *d = qobject_cast<frmDialog *>(w)) {
            if (d->onDestroy)
                d->onDestroy();
        } else if (w->isWindow()) {
            w->close();
        }
        return 0;
    case WM_COMMAND:
        if (auto *d = qobject_cast<frmDialog *>(w); d && d->onCommand)
            d->onCommand(wParam, lParam.number);
        return 0;
    default:
        break;
    }
    // Only messages not answered above get here, and the widget's type decides what they mean.
    if (auto *b = qobject_cast<QAbstractButton *>(w)) {
        switch (message) {
        case BM_CLICK:
            // A click notifies, as the system's does.
            b->click();
            return 0;
        case BM_GETCHECK:
            return b->isChecked() ? 1 : 0;
        case BM_SETCHECK: {
            QSignalBlocker quiet(b);
            // Only 1 checks the button; any other value unchecks it.
            if (b->isCheckable())
                b->setChecked(wParam == 1);
            return 0;
        }
        default:
            return 0;
        }
    }
    if (auto *list = qobject_cast<QListWidget *>(w))
        return ListMessage(list, message, wParam, lParam, textOut);
    if (auto *combo = qobject_cast<QComboBox *>(w))
        return ComboMessage(combo, message, wParam, lParam, textOut);
    return 0;
}

qint32 FindWindow(const std::optional<QString> &className, const std::optional<QString> &title)
{
    return FindWindowEx(0, 0, className, title);
}

qint32 FindWindowEx(qint32 parent, qint32 after, const std::optional<QString> &className,
                    const std::optional<QString> &title)
{
    QWidget *parentWidget = nullptr;
    if (parent != 0) {
        // A parent number that no longer names a widget ends the search, as a null parent would
        // search the top-level windows instead.
        parentWidget = WidgetOf(parent);
        if (!parentWidget)
            return 0;
    }
    // In the order of their numbers, so a search that goes on after a
    // window always sees the same order.
    QList<std::pair<qint32, QWidget *>> candidates;
    for (QWidget *w : ChildrenOf(parentWidget)) {
        if (w->property(kHandleProperty).toInt() == -1)
            continue; // destroyed, waiting for deletion
        candidates.push_back({HandleOf(w), w});
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[handle, w] : candidates) {
        // Compares numbers only, so the search can go on even when the window called after is
        // gone. Passing each result back as after visits every match once and ends with 0.
        if (handle <= after)
            continue;
        if (Matches(className, ClassNameOf(w)) && Matches(title, WindowText(w)))
            return handle;
    }
    return 0;
}

} // namespace ScriptWindows
