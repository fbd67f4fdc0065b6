#include "windows/NickListPanel.h"

#include <QLabel>
#include <QPointer>
#include <QTreeView>
#include <QVBoxLayout>
#include <utility>

#include "core/Program.h"
#include "windows/NickListModel.h"

NickListPanel::NickListPanel(QObject *parent) : QObject(parent), m_model(new NickListModel(this)) {}
NickListPanel::~NickListPanel() = default;

void NickListPanel::setCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    Q_EMIT captionChanged(ShownCaption());
}

QString NickListPanel::ShownCaption() const
{
    // A label shows "&&" as "&" and takes a single "&" as a mnemonic mark.
    QString shown;
    shown.reserve(m_caption.size());
    for (qsizetype i = 0; i < m_caption.size(); ++i) {
        if (m_caption[i] != QLatin1Char('&')) {
            shown += m_caption[i];
        } else if (i + 1 < m_caption.size() && m_caption[i + 1] == QLatin1Char('&')) {
            shown += QLatin1Char('&');
            ++i;
        }
    }
    return shown;
}

void NickListPanel::RebuildSoon(QObject *owner, std::function<void()> rebuild)
{
    m_rebuild = [owner = QPointer<QObject>(owner), rebuild = std::move(rebuild)] {
        if (owner)
            rebuild();
    };
    if (m_rebuildPosted)
        return;
    m_rebuildPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rebuildPosted = false;
            FlushRebuild();
        },
        Qt::QueuedConnection);
}

void NickListPanel::FlushRebuild() const
{
    if (!m_rebuild)
        return;
    // Taken out first: the rebuild reads the rows itself.
    const std::function<void()> rebuild = std::exchange(m_rebuild, nullptr);
    rebuild();
}

void NickListPanel::setUpdatesLocked(bool locked)
{
    if (locked == m_locked)
        return;
    m_locked = locked;
    Q_EMIT updatesLockChanged(locked);
}

NickListPanel &sharedNickList()
{
    Program &p = program();
    if (!p.NickList)
        p.NickList = std::make_shared<NickListPanel>();
    return *p.NickList;
}

NickListView::NickListView(NickListPanel &panel, QWidget *parent)
    : QWidget(parent), m_header(new QLabel(this)), m_list(new QTreeView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_list, 1);
    m_header->setTextFormat(Qt::PlainText);
    m_header->setText(panel.ShownCaption());
    // A flat tree with rows of one height: a table view's row header does
    // work in proportion to the rows on every inserted or removed row.
    m_list->setModel(&panel.Model());
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setItemsExpandable(false);
    m_list->setSortingEnabled(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(&panel, &NickListPanel::captionChanged, m_header, &QLabel::setText);
    connect(&panel, &NickListPanel::updatesLockChanged, m_list, [this](bool locked) { m_list->setUpdatesEnabled(!locked); });
    connect(&panel, &NickListPanel::repaintRequested, this, [this] { update(); });
}
