/*
 * Shows a local help page in a small tool window kept at the upper right corner of a given area
 * widget. Open finds or makes the window and passes on to ShowPage, which loads the page and moves
 * the event filter to the new area. From then on a resize or move of that area places the visible
 * window again.
 */
#include "auxwindows/frmHelpPage.h"

#include <QDesktopServices>
#include <QEvent>
#include <QTextBrowser>
#include <QVBoxLayout>

frmHelpPage::frmHelpPage(QWidget *owner) : QWidget(owner, Qt::Tool | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("frmHelpPage"));
    setWindowTitle(QStringLiteral("Velmora Help"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    m_text = new QTextBrowser(this);
    m_text->setObjectName(QStringLiteral("txtPage"));
    m_text->setFocusPolicy(Qt::NoFocus);
    // The browser must not follow links by itself, or web addresses would go to it as well; the
    // handler below decides where a link opens.
    m_text->setOpenLinks(false);
    connect(m_text, &QTextBrowser::anchorClicked, this, [this](const QUrl &url) {
        if (url.isLocalFile() || url.isRelative())
            m_text->setSource(url);
        else
            QDesktopServices::openUrl(url);
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
}

void frmHelpPage::ShowPage(const QUrl &page, QWidget *area)
{
    m_text->setSource(page);
    if (m_area != area) {
        if (m_area)
            m_area->removeEventFilter(this);
        m_area = area;
        if (m_area)
            m_area->installEventFilter(this);
    }
    place();
    if (!isVisible())
        show();
    // Shown, the frame's size is known: place it inside the area for good.
    place();
    raise();
}

void frmHelpPage::place()
{
    if (!m_area)
        return;
    const QRect area(m_area->mapToGlobal(QPoint(0, 0)), m_area->size());
    // The frame around the page, once the window system has given it one.
    QMargins frame(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(), frameGeometry().bottom() - geometry().bottom());
    // Before the window manager has framed it: room for a title bar.
    if (frame.isNull())
        frame = QMargins(4, 30, 4, 4);
    const int margin = 8;
    const int w = std::min(460, area.width() - 2 * margin - frame.left() - frame.right());
    const int h = std::min(420, area.height() - 2 * margin - frame.top() - frame.bottom());
    // In too small an area the window keeps its last place and size.
    if (w < 120 || h < 80)
        return;
    // QRect::right() is the last pixel inside, hence the + 1. An area from x 100 with width 800
    // ends at 899; with a 4-pixel frame and w 460 the page covers 428 to 887, and 8 pixels stay
    // free beyond the frame.
    setGeometry(area.right() - margin - frame.right() - w + 1, area.top() + margin + frame.top(), w, h);
}

bool frmHelpPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && isVisible() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        place();
    return QWidget::eventFilter(watched, event);
}

frmHelpPage *frmHelpPage::Open(QWidget *owner, const QUrl &page, QWidget *area)
{
    auto *window = owner ? owner->findChild<frmHelpPage *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!window)
        window = new frmHelpPage(owner);
    window->ShowPage(page, area);
    return window;
}
