/*
 * Shows and edits one channel's topic, modes and ban list, with the channel window as the source
 * and raw server commands as the way out. Channel and setServer must be set before Start, which
 * fills the controls and asks for the bans. fillFrom records the last known channel values in
 * m_shown and m_shownTopic, and Refresh uses them to tell user edits from stale values. Apply
 * sends what the controls hold; it does not update the baseline. Bans arrive separately:
 * requestBans sends the query, AddBan appends rows and BanListEnd closes the exchange.
 */
#include "auxwindows/frmChannelInfo.h"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "auxwindows/AuxHelpers.h"
#include "connection/server/clsServer.h"
#include "core/ErrorLog.h"
#include "core/Services.h"
#include "core/TextHelpers.h"
#include "windows/frmChannel.h"

namespace {
const QString frmChannelInfoModule = QStringLiteral("frmChannelInfo");
// A ban list the server never ends does not block the next request for good.
constexpr qint64 BanRequestTimeoutMs = 15000;

// Milliseconds on a monotonic clock, so setting the system time does not disturb the ban timeout.
// Only differences between two readings mean anything.
qint64 nowMs()
{
    return QDeadlineTimer::current().deadline();
}

} // namespace

frmChannelInfo::frmChannelInfo(QWidget *owner) : QWidget(owner, Qt::Tool | Qt::WindowCloseButtonHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmChannelInfo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Channel Info"));
    buildWidgets();
}

void frmChannelInfo::buildWidgets()
{
    // 5145 x 4965 twips; wider where the fonts need it.
    setMinimumSize(343, 331);
    m_txtTopic = new QLineEdit(QStringLiteral("<No Topic>"), this);
    m_txtTopic->setObjectName(QStringLiteral("txtTopic"));
    m_txtTopic->setToolTip(QStringLiteral("The channel topic"));
    // Routes the topic's key presses through eventFilter, which inserts formatting characters.
    m_txtTopic->installEventFilter(this);
    m_lblTopic = new QLabel(QStringLiteral("Topic Set by on"), this);
    m_lblTopic->setObjectName(QStringLiteral("lblTopic"));
    m_lblTopic->setToolTip(QStringLiteral("Who set the channel topic and at what time/date"));
    m_lblCreated = new QLabel(QStringLiteral("Channel Created by on"), this);
    m_lblCreated->setObjectName(QStringLiteral("lblCreated"));
    m_lblCreated->setToolTip(QStringLiteral("The time the channel was created"));
    m_lvBanList = new QTreeWidget(this);
    m_lvBanList->setObjectName(QStringLiteral("lvBanList"));
    m_lvBanList->setToolTip(QStringLiteral("The list of channel bans"));
    m_lvBanList->setHeaderLabels({QStringLiteral("Bans"), QStringLiteral("Banned By")});
    m_lvBanList->setRootIsDecorated(false);
    // Several rows can be selected together, which RemoveSelectedBans and SelectBans both rely on.
    m_lvBanList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_cmdAdd = AuxButton(this, "cmdAdd", QStringLiteral("Add"), QStringLiteral("Add a new ban to the channel"));
    m_cmdRemove = AuxButton(this, "cmdRemove", QStringLiteral("Remove"), QStringLiteral("Remove an existing ban"));
    m_chkOpsTopic = AuxCheckBox(this, "chkOpsTopic", QStringLiteral("Only ops can set topic"), QStringLiteral("Set mode +t"));
    m_chkNoExMessages = AuxCheckBox(this, "chkNoExMessages", QStringLiteral("No external messages"), QStringLiteral("Set mode +n"));
    m_chkInvite = AuxCheckBox(this, "chkInvite", QStringLiteral("Invite only"), QStringLiteral("Set mode +i"));
    m_chkModerate = AuxCheckBox(this, "chkModerate", QStringLiteral("Moderated"), QStringLiteral("Set mode +m"));
    m_chkPrivate = AuxCheckBox(this, "chkPrivate", QStringLiteral("Private"), QStringLiteral("Set mode +p"));
    m_chkSecret = AuxCheckBox(this, "chkSecret", QStringLiteral("Secret"), QStringLiteral("Set mode +s"));
    m_chkKey = AuxCheckBox(this, "chkKey", QStringLiteral("Channel Password:"), QStringLiteral("Set mode +k"));
    m_chkLimit = AuxCheckBox(this, "ChkLimit", QStringLiteral("Maximum Users:"), QStringLiteral("Set mode +l"));
    m_txtKey = new QLineEdit(this);
    m_txtKey->setObjectName(QStringLiteral("txtKey"));
    m_txtKey->setToolTip(QStringLiteral("The channel key"));
    // A key is a password: not shown in clear.
    m_txtKey->setEchoMode(QLineEdit::Password);
    m_txtLimit = new QLineEdit(this);
    m_txtLimit->setObjectName(QStringLiteral("txtLimit"));
    m_txtLimit->setToolTip(QStringLiteral("Yhe channel lmit"));
    m_cmdApply = AuxButton(this, "cmdApply", QStringLiteral("Apply"), QStringLiteral("Apply settings"));
    m_cmdRestore = AuxButton(this, "cmdRestore", QStringLiteral("Restore Modes"),
                          QStringLiteral("Restore the modes to what they previously were"));
    m_cmdCancel = AuxButton(this, "cmdCancel", QStringLiteral("Close"), QStringLiteral("Close this window"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(3);
    auto *topicRow = new QHBoxLayout;
    topicRow->addWidget(new QLabel(QStringLiteral("Topic:"), this));
    topicRow->addWidget(m_txtTopic, 1);
    layout->addLayout(topicRow);
    layout->addWidget(m_lblTopic);
    layout->addWidget(m_lblCreated);
    layout->addWidget(new QLabel(QStringLiteral("Ban List:"), this));
    auto *banRow = new QHBoxLayout;
    banRow->addWidget(m_lvBanList, 1);
    auto *banButtons = new QVBoxLayout;
    banButtons->addWidget(m_cmdAdd);
    banButtons->addWidget(m_cmdRemove);
    banButtons->addStretch();
    banRow->addLayout(banButtons);
    layout->addLayout(banRow, 1);
    auto *modes = new QGridLayout;
    modes->setVerticalSpacing(0);
    modes->addWidget(m_chkOpsTopic, 0, 0);
    modes->addWidget(m_chkNoExMessages, 1, 0);
    modes->addWidget(m_chkInvite, 2, 0);
    modes->addWidget(m_chkModerate, 3, 0);
    modes->addWidget(m_chkPrivate, 0, 1);
    modes->addWidget(m_chkSecret, 1, 1);
    modes->addWidget(m_chkKey, 2, 1);
    modes->addWidget(m_txtKey, 2, 2);
    modes->addWidget(m_chkLimit, 3, 1);
    modes->addWidget(m_txtLimit, 3, 2);
    m_txtKey->setFixedWidth(64);
    m_txtLimit->setFixedWidth(64);
    modes->setHorizontalSpacing(4);
    layout->addLayout(modes);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_cmdApply);
    buttons->addWidget(m_cmdRestore);
    buttons->addWidget(m_cmdCancel);
    layout->addLayout(buttons);

    // A fixed border: the designed 5145 x 4965 twips, or what the controls
    // need in these fonts (they would be cut off otherwise).
    setFixedSize(sizeHint().expandedTo(QSize(343, 331)));
    connect(m_cmdApply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(m_cmdRestore, &QPushButton::clicked, this, [this] { Restore(); });
    connect(m_cmdCancel, &QPushButton::clicked, this, &QWidget::close);
    connect(m_cmdAdd, &QPushButton::clicked, this, [this] { AddBanClicked(); });
    connect(m_cmdRemove, &QPushButton::clicked, this, [this] { RemoveSelectedBans(); });
}

// Passing the server already set does nothing, so the close connection is not made twice. Passing
// null only detaches the window: it stays open, but Start or Refresh will then close it.
void frmChannelInfo::setServer(clsServer *server)
{
    if (m_server == server)
        return;
    // Without this, the destruction of a former server would still close a window that now belongs
    // to another one.
    if (m_server)
        disconnect(m_server, nullptr, this, nullptr);
    m_server = server;
    if (server)
        connect(server, &QObject::destroyed, this, &QWidget::close);
}

// Looked up on each call and not kept, so the methods work with what the lookup finds now. Callers
// must handle null.
frmChannel *frmChannelInfo::channelWindow() const
{
    return ChannelWindowOf(m_server, Channel);
}

// Takes the channel's present modes from its window, which must not be null. The limit is filled
// in only when the letters include l: with l and intLimit 25 it is "25", without l it stays empty.
ChannelModeState frmChannelInfo::currentState(frmChannel *window) const
{
    ChannelModeState state;
    state.letters = ModeLetters(window->ModeString());
    state.key = window->strKey;
    if (state.has(u'l'))
        state.limit = QString::number(window->intLimit);
    return state;
}

// The key and limit texts are taken even when their boxes are unticked, so a reader must look at
// the tick as well.
ChannelModeBoxes frmChannelInfo::Boxes() const
{
    ChannelModeBoxes b;
    b.t = m_chkOpsTopic->isChecked();
    b.n = m_chkNoExMessages->isChecked();
    b.i = m_chkInvite->isChecked();
    b.m = m_chkModerate->isChecked();
    b.p = m_chkPrivate->isChecked();
    b.s = m_chkSecret->isChecked();
    b.k = m_chkKey->isChecked();
    b.l = m_chkLimit->isChecked();
    b.key = m_txtKey->text();
    b.limit = m_txtLimit->text();
    return b;
}

void frmChannelInfo::setBoxes(const ChannelModeBoxes &b)
{
    m_chkOpsTopic->setChecked(b.t);
    m_chkNoExMessages->setChecked(b.n);
    m_chkInvite->setChecked(b.i);
    m_chkModerate->setChecked(b.m);
    m_chkPrivate->setChecked(b.p);
    m_chkSecret->setChecked(b.s);
    m_chkKey->setChecked(b.k);
    m_chkLimit->setChecked(b.l);
    m_txtKey->setText(b.key);
    m_txtLimit->setText(b.limit);
}

QString frmChannelInfo::TopicText() const { return m_txtTopic->text(); }
void frmChannelInfo::setTopicText(const QString &text) { m_txtTopic->setText(text); }

// With keepEdits false the controls take the channel's values. With it true, each control is
// compared with the baseline from the last fill, and only an unchanged one follows the channel.
// Say t was shown ticked and the user cleared it: now is false, m_shown is true, so the box stays
// clear. If i was shown clear, is still clear and the channel has since gained i, the box becomes
// ticked.
void frmChannelInfo::fillFrom(frmChannel *window, bool keepEdits)
{
    const ChannelModeState state = currentState(window);
    ChannelModeBoxes fresh;
    for (QChar letter : QStringLiteral("tnimpskl"))
        fresh.setTicked(letter, state.has(letter));
    // A key or limit the channel does not have leaves its box as it is.
    fresh.key = state.has(u'k') ? window->strKey : m_txtKey->text();
    // When the channel has no limit, the text in the box is kept and also becomes the new
    // baseline. The key is treated in the same way.
    fresh.limit = state.has(u'l') ? state.limit : m_txtLimit->text();
    if (!keepEdits) {
        setBoxes(fresh);
        m_txtTopic->setText(window->Topic());
    } else {
        // Only what the user has not changed follows the channel.
        const ChannelModeBoxes now = Boxes();
        // Starting from the current controls means that anything not overwritten below counts as
        // an edit and survives.
        ChannelModeBoxes merged = now;
        for (QChar letter : QStringLiteral("tnimpskl"))
            if (now.ticked(letter) == m_shown.ticked(letter))
                merged.setTicked(letter, fresh.ticked(letter));
        if (now.key == m_shown.key)
            merged.key = fresh.key;
        if (now.limit == m_shown.limit)
            merged.limit = fresh.limit;
        setBoxes(merged);
        if (m_txtTopic->text() == m_shownTopic)
            m_txtTopic->setText(window->Topic());
    }
    // The baseline gets the channel's values, not the merged ones. An edited tick therefore still
    // differs from it at the next Refresh and is kept again.
    m_shown = fresh;
    m_shownTopic = window->Topic();
}

// Drops unsent edits, the topic included, in favour of what the channel has now, which may differ
// from what it had when the window opened. A key or limit text stays if the channel has no such
// mode.
void frmChannelInfo::Restore()
{
    Guarded(frmChannelInfoModule, QStringLiteral("Restore:1"), [&] {
        frmChannel *window = channelWindow();
        if (!window) {
            close();
            return;
        }
        fillFrom(window, false);
    });
}

// Uses m_server without a check, so callers must have made sure of it. A nick that is not in the
// user list counts as no operator.
bool frmChannelInfo::ownNickIsOperator(frmChannel *window) const
{
    const clsUser *own = window->Users().Find(m_server->ServerSetting(9));
    return own && (own->Opped || own->Admin || own->owner || own->OwnerIRCx);
}

// Fills the window from scratch, so it suits a first display or a change of channel. It closes the
// window when there is no server or no channel window to read from.
void frmChannelInfo::Start()
{
    Guarded(frmChannelInfoModule, QStringLiteral("Start:1"), [&] {
        if (!m_server) {
            close();
            return;
        }
        frmChannel *window = channelWindow();
        if (!window) {
            close();
            return;
        }
        fillFrom(window, false);
        // A zero is replaced by 3 here because RemoveSelectedBans later passes this value to
        // BanRemovalLines.
        if (m_server->MaxModes() == 0)
            m_server->setMaxModes(3);
        if (!window->TopicSetBy.isEmpty()) {
            m_lblTopic->setText(QStringLiteral("Topic set by ") + window->TopicSetBy + QStringLiteral(" on ") +
                                window->TopicSetAt);
            m_lblCreated->setText(QStringLiteral("Channel created on ") + window->ChannelCreatedOn);
        } else {
            m_lblTopic->setText(QStringLiteral("No Topic"));
            m_lblCreated->clear();
        }
        setWindowTitle(Channel + QStringLiteral(" - ") + m_server->ServerSetting(1));
        // Forgets any request still open, so the one below is really sent and not merely noted for
        // later.
        m_banRequest = false;
        m_banAgain = false;
        requestBans();
        // Must come after fillFrom: SetEnabled reads the topic-lock box to decide whether the
        // topic can be edited.
        SetEnabled(ownNickIsOperator(window));
        // Puts the cursor at the end of the topic without selecting anything.
        m_txtTopic->end(false);
    });
}

// Follows changes in the channel while keeping what the user has typed or ticked but not applied.
// It also renews the controls' enabled state, since the own operator status may have changed.
void frmChannelInfo::Refresh()
{
    Guarded(frmChannelInfoModule, QStringLiteral("Refresh"), [&] {
        frmChannel *window = m_server ? channelWindow() : nullptr;
        if (!window) {
            close();
            return;
        }
        fillFrom(window, true);
        SetEnabled(ownNickIsOperator(window));
        requestBans();
    });
}

// Keeps one ban query open at a time, so that rows from two answers do not mix. A call made while
// one is open is only noted, and BanListEnd repeats it; several such calls make one repeat. After
// a request at 0 ms, a call at 14999 ms is noted, while one at 15000 ms gives up waiting and sends
// a new query.
void frmChannelInfo::requestBans()
{
    if (!m_server || !IsValidChannel(Channel))
        return;
    if (m_banRequest && nowMs() - m_banRequestAt < BanRequestTimeoutMs) {
        m_banAgain = true;
        return;
    }
    m_banRequest = true;
    m_banAgain = false;
    m_banRequestAt = nowMs();
    m_server->SendRaw(QStringLiteral("MODE ") + Channel + QStringLiteral(" +b"));
    // Rows are cleared only when a query is really sent; a postponed call leaves the answer under
    // way untouched.
    m_lvBanList->clear();
}

// Appends without looking for duplicates, so it relies on requestBans having emptied the list. The
// tree owns the new item, and the tooltip shows a mask too long for its column.
void frmChannelInfo::AddBan(const QString &mask, const QString &setBy)
{
    auto *item = new QTreeWidgetItem(m_lvBanList, {mask, setBy});
    item->setToolTip(0, mask);
}

void frmChannelInfo::BanListEnd()
{
    // Cleared before the repeat, or requestBans would find the old request still open and just
    // note the call again.
    m_banRequest = false;
    if (m_banAgain)
        requestBans();
}

// Replaces the topic even if the user was editing it. Moving the baseline along makes the new text
// count as unedited, so the next Refresh may update it.
void frmChannelInfo::SetTopic(const QString &topic)
{
    m_txtTopic->setText(topic);
    m_shownTopic = topic;
}

// Apply, Restore and Close are left out and stay usable: someone who is no operator may still
// change the topic of a channel without +t. The topic is read-only only when the +t box is ticked
// and on is false, so the boxes must be filled before this call.
void frmChannelInfo::SetEnabled(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{m_chkOpsTopic, m_chkNoExMessages, m_chkInvite, m_chkModerate,
                                                       m_chkPrivate, m_chkSecret, m_chkKey, m_chkLimit, m_cmdAdd,
                                                       m_cmdRemove, m_txtKey, m_txtLimit})
        w->setEnabled(on);
    m_txtTopic->setReadOnly(m_chkOpsTopic->isChecked() && !on);
}

void frmChannelInfo::Apply()
{
    Guarded(frmChannelInfoModule, QStringLiteral("Apply"), [&] {
        frmChannel *window = m_server ? channelWindow() : nullptr;
        if (!window || !IsValidChannel(Channel))
            return;
        // The boxes are set against the channel's state at this moment, not against m_shown, which
        // may be older.
        m_server->SendRaw(QStringLiteral("MODE ") + Channel + QLatin1Char(' ') + ModeChange(currentState(window), Boxes()));
        QString topic = m_txtTopic->text();
        // The comparison uses the text as typed, before the replacement, and an unchanged topic
        // sends no TOPIC line.
        if (window->Topic() != topic) {
            // The three typed characters \%C stand for the colour character: \%C4Hi is sent as
            // that character followed by 4Hi. The field is then set to the text actually sent.
            topic.replace(QStringLiteral("\\%C"), QString(ColorChar));
            m_txtTopic->setText(topic);
            m_server->SendRaw(QStringLiteral("TOPIC ") + Channel + QStringLiteral(" :") + topic);
        }
    });
}

void frmChannelInfo::AddBanClicked()
{
    const QPointer<frmChannelInfo> self(this);
    const std::optional<QString> mask = prompter().InputBox(
        QStringLiteral("Enter the host mask to ban. Format is: Nick!Ident@Host. Supports wild cards (*)"),
        QStringLiteral("Add ban"), QStringLiteral("*!*@Host"));
    // The window may have been closed and deleted while the prompt was open, so self has to be
    // tested before any member is read.
    if (!self || !mask || mask->isEmpty() || !m_server || !IsValidChannel(Channel))
        return;
    // No row is added here; the list changes only through AddBan and requestBans.
    m_server->SendMode(Channel, QStringLiteral("+b"), *mask);
}

void frmChannelInfo::RemoveSelectedBans()
{
    Guarded(frmChannelInfoModule, QStringLiteral("Remove:1"), [&] {
        if (!m_server || !IsValidChannel(Channel))
            return;
        QStringList masks;
        // Walking all rows yields the masks in list order, whatever order they were selected in.
        // The rows themselves stay until the next query clears the list.
        for (int i = 0; i < m_lvBanList->topLevelItemCount(); ++i)
            if (QTreeWidgetItem *item = m_lvBanList->topLevelItem(i); item->isSelected())
                masks << item->text(0);
        for (const QString &line : BanRemovalLines(Channel, masks, m_server->MaxModes()))
            m_server->SendRaw(line);
    });
}

QStringList frmChannelInfo::BanMasks() const
{
    QStringList out;
    for (int i = 0; i < m_lvBanList->topLevelItemCount(); ++i)
        out << m_lvBanList->topLevelItem(i)->text(0);
    return out;
}

// Sets the state of each row, so rows whose mask is not in the list lose their selection. An empty
// list clears it entirely.
void frmChannelInfo::SelectBans(const QStringList &masks)
{
    for (int i = 0; i < m_lvBanList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_lvBanList->topLevelItem(i);
        item->setSelected(masks.contains(item->text(0)));
    }
}

bool frmChannelInfo::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_txtTopic && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Other modifiers, such as the keypad flag, are masked out before the exact comparison.
        // Ctrl+K matches, while Ctrl+Shift+K goes on to the field as usual.
        const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        if (mods == Qt::ControlModifier) {
            QChar code;
            switch (key->key()) {
            case Qt::Key_B: code = BoldChar; break;
            case Qt::Key_K: code = ColorChar; break;
            case Qt::Key_U: code = UnderlineChar; break;
            case Qt::Key_1: code = CTCPChar; break;
            default: break;
            }
            // A null character means that the key has no code here. For the others, returning true
            // keeps the key from the line edit, which could otherwise apply a shortcut of its own;
            // insert() also replaces any selected text.
            if (!code.isNull()) {
                m_txtTopic->insert(QString(code));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

clsServer *frmChannelInfo::Server() const
{
    return m_server.data();
}
