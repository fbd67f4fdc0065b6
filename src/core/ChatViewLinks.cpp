// Links, words and menus of a chat view: the link under the pointer, the
// word under a point, opening a link as the user chose, and the Copy and
// link menus.

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>

#include "core/ChatMenuPoint.h"
#include "core/ChatServices.h"
#include "core/ChatText.h"
#include "core/ChatViewLayout.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "core/TextHelpers.h"

QString ChatView::LinkAt(const QPoint &pos) const
{
    if (!m_urlDetect)
        return QString();
    const std::optional<RowAt> at = rowAt(pos);
    if (!at || at->x < 0 || at->x > at->row.naturalTextWidth())
        return QString();
    int display = at->row.xToCursor(at->x, QTextLine::CursorOnCharacter);
    if (display > at->row.textStart() && at->row.cursorToX(display) > at->x)
        --display;
    const QString text = m_store.LinkTextAt(at->shown->line, at->shown->laid->toText(display));
    return text.isEmpty() ? QString() : LinkHref(text);
}

QString ChatView::WordAt(const QPoint &pos, bool brackets) const
{
    const std::optional<RowAt> at = rowAt(pos);
    if (!at)
        return QString();
    int display = at->row.xToCursor(at->x);
    // The caret lands before or after the character under the point,
    // depending on which half of it was hit.
    if (at->x < at->row.cursorToX(display))
        --display;
    if (display >= at->row.textStart() + at->row.textLength() && !at->lastRow)
        return QString();
    const StoredLine &l = m_store.At(at->shown->line);
    return WordAtIndex(l.text, display < 0 ? -1 : at->shown->laid->toText(display), brackets);
}

QString WordAtPoint(const ChatView *view, const QPoint &point, bool brackets)
{
    return view ? view->WordAt(point, brackets) : QString();
}

void ChatView::OpenLink(const QString &href)
{
    // The link whole, also past 1024 characters: a cut address would open
    // another page.
    const QString path = program().MainIniPath;
    const qint16 behaviour =
        path.isEmpty() ? 0 : IniInteger(ReadKey(path, Ini::Main::BrowserBehaviour)).value_or(0);
    switch (behaviour) {
    case 2:
        chatServices().OpenBrowserWindow(href);
        break;
    case 1:
    default:
        OpenInDefaultBrowser(href);
        break;
    }
}

void ChatView::linkMenu(const QString &href, const QPoint &globalPos)
{
    const int chosen = chatServices().ShowPopupMenu(
        {QStringLiteral("-URL Popup"), QStringLiteral("Copy to Clipboard"), QStringLiteral("Open in Current Browser"),
         QStringLiteral("Open in New Browser"), QStringLiteral("Open in Velmora Browser")},
        globalPos);
    switch (chosen) {
    case 2:
        QApplication::clipboard()->setText(href);
        break;
    case 3:
    case 4:
        OpenInDefaultBrowser(href);
        break;
    case 5:
        chatServices().OpenBrowserWindow(href);
        break;
    default:
        break;
    }
}

void ChatView::contextMenuEvent(QContextMenuEvent *event)
{
    if (m_autoScroll && hasSelection()) {
        const int chosen = chatServices().ShowPopupMenu({QStringLiteral("-Clipboard"), QStringLiteral("Copy")},
                                                        ChatMenuPoint(this, QCursor::pos()));
        if (chosen > 0)
            QApplication::clipboard()->setText(SelectedPlainText());
        event->accept();
        return;
    }
    if (m_urlDetect) {
        const QString href = LinkAt(event->pos());
        if (!href.isEmpty()) {
            linkMenu(href, ChatMenuPoint(this, QCursor::pos()));
            event->accept();
            return;
        }
    }
    // The window's own menu.
    event->ignore();
}

