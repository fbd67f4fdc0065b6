#include "windows/NickListPanel.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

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
    : QWidget(parent), m_header(new QLabel(this)), m_list(new QTableView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_list, 1);
    m_header->setTextFormat(Qt::PlainText);
    m_header->setText(panel.ShownCaption());
    // A flat table: a tree view re-lays out its items on every inserted or
    // removed row, which a channel of thousands of members cannot afford.
    m_list->setModel(&panel.Model());
    m_list->setShowGrid(false);
    m_list->setWordWrap(false);
    m_list->setSortingEnabled(false);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 2);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    connect(&panel, &NickListPanel::captionChanged, m_header, &QLabel::setText);
    connect(&panel, &NickListPanel::updatesLockChanged, m_list, [this](bool locked) { m_list->setUpdatesEnabled(!locked); });
    connect(&panel, &NickListPanel::repaintRequested, this, [this] { update(); });
}
