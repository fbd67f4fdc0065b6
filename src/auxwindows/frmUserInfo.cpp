/*
 * Fills a small tool window with what the server reports about one nick, and sends the user's
 * actions on that nick back over the same connection. Start needs the server and the nick to be
 * set before it; it empties the window, raises routing flags on the server object and sends the
 * VERSION and WHOIS requests. Replies come back one field at a time through SetField, and channel
 * names go on to CheckChannel, which reads the nick's status from the open channel window. The
 * flags live on the clsServer, not here, so the polling timer, closeEvent and the destructor all
 * lead to endRouting, which clears them.
 */
#include "auxwindows/frmUserInfo.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "auxwindows/AuxHelpers.h"
#include "connection/server/clsServer.h"
#include "core/BoxRelease.h"
#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/TextHelpers.h"
#include "handlers/ServerReplyRules.h"
#include "windows/frmChannel.h"

// Both limits are read again at each poll, so a changed value also takes effect on a query that is
// already running.
int frmUserInfo::VersionWaitMs = 3000;
int frmUserInfo::WhoisDeadlineMs = 30000;

namespace {
const QString frmUserInfoModule = QStringLiteral("frmUserInfo");

// Milliseconds of a steady clock, not the time of day: only the difference of two values means
// anything, and setting the system clock does not shorten or stretch a wait.
qint64 userInfoNowMs()
{
    return QDeadlineTimer::current().deadline();
}

// The object name given here is also the key by which FieldText finds the box, so renaming one
// changes what its callers get.
QLineEdit *readOnlyBox(QWidget *parent, const char *name, const QString &tip)
{
    auto *box = new QLineEdit(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setReadOnly(true);
    box->setToolTip(tip);
    return box;
}

} // namespace

// The widget pointers have no initial value, so buildWidgets must run before resetFields, which
// writes to them. The timer is only prepared here; Start sets it going.
frmUserInfo::frmUserInfo(QWidget *owner) : QWidget(owner, Qt::Tool | Qt::WindowCloseButtonHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("frmUserInfo"));
    // Closing destroys the object, so code that can outlive a close, such as the handlers that
    // open a prompt, must hold the window through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    buildWidgets();
    resetFields();
    // The waits are checked in steps of 100 ms, so routing ends at the first tick after a limit,
    // not exactly on it.
    m_routeTimer.setInterval(100);
    connect(&m_routeTimer, &QTimer::timeout, this, [this] { Guarded(frmUserInfoModule, QStringLiteral("Route"), [&] { pollRouting(); }); });
}

// A window deleted along with its owner gets no close event, so the flags are cleared here too.
// After a normal close this repeats what closeEvent did.
frmUserInfo::~frmUserInfo()
{
    endRouting();
}

// Creates each widget once and stores the pointers the other methods use without a null check.
// Parents own the widgets, so nothing is deleted by hand.
void frmUserInfo::buildWidgets()
{
    // 6810 x 4710 twips at 15 twips a pixel.
    setFixedSize(454, 314);
    m_txtNickName = readOnlyBox(this, "txtNickName", QStringLiteral("The users nick name"));
    m_txtFullName = readOnlyBox(this, "txtFullName", QStringLiteral("The users full name"));
    m_txtIdent = readOnlyBox(this, "txtIdent", QStringLiteral("The users ident"));
    m_txtLoggedOnAt = readOnlyBox(this, "txtLoggedOnAt", QStringLiteral("What time the user logged in at"));
    m_txtLoggedInAs = readOnlyBox(this, "txtLoggedInAs", QStringLiteral("Displays who the user is logged in as"));
    m_txtHostMask = readOnlyBox(this, "txtHostMask", QStringLiteral("Displays the users host mask"));
    m_txtIdleTime = readOnlyBox(this, "txtIdleTime", QStringLiteral("Displays for how long the user has been idle"));
    m_txtClient = readOnlyBox(this, "txtClient", QStringLiteral("Displays the users client"));

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    // Each logical column takes two grid columns, the label in c * 2 and the box beside it: row(2,
    // 1, ...) puts the label in column 2 and the box in column 3.
    const auto row = [&](int r, int c, const QString &label, QWidget *w) {
        grid->addWidget(new QLabel(label, this), r, c * 2);
        grid->addWidget(w, r, c * 2 + 1);
    };
    row(0, 0, QStringLiteral("NickName: "), m_txtNickName);
    row(1, 0, QStringLiteral("Full Name:"), m_txtFullName);
    row(2, 0, QStringLiteral("Ident:"), m_txtIdent);
    row(3, 0, QStringLiteral("Logged on at:"), m_txtLoggedOnAt);
    row(4, 0, QStringLiteral("Logged in as:"), m_txtLoggedInAs);
    row(0, 1, QStringLiteral("Host Mask:"), m_txtHostMask);
    row(1, 1, QStringLiteral("Idle Time:"), m_txtIdleTime);
    row(2, 1, QStringLiteral("Client:"), m_txtClient);

    // The two state boxes sit in a disabled frame: the user cannot change them.
    auto *frame = new QWidget(this);
    auto *frameLayout = new QGridLayout(frame);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    m_chkAway = AuxCheckBox(frame, "chkAway", QString(),
                          QStringLiteral("Displays whether or not this user is away or not and if so, for what reason"));
    m_chkIRCOp = AuxCheckBox(frame, "chkIRCOp", QStringLiteral("IRC Operator"),
                           QStringLiteral("Displays whether or not this user is an IRC operator or not"));
    frameLayout->addWidget(new QLabel(QStringLiteral("Away:"), frame), 0, 0);
    frameLayout->addWidget(m_chkAway, 0, 1);
    frameLayout->addWidget(new QLabel(QStringLiteral("IRCop:"), frame), 1, 0);
    frameLayout->addWidget(m_chkIRCOp, 1, 1);
    frame->setEnabled(false);
    // Spans rows 3 and 4 and columns 2 and 3, the space left under the three boxes of the right
    // half.
    grid->addWidget(frame, 3, 2, 2, 2);

    m_lstChannels = new QListWidget(this);
    m_lstChannels->setObjectName(QStringLiteral("lstChannels"));
    m_lstChannels->setToolTip(QStringLiteral("The list of channels that this user is on"));
    // itemClicked comes from the mouse, not from setCurrentRow; appendChannels therefore calls
    // CheckChannel itself after choosing a row.
    connect(m_lstChannels, &QListWidget::itemClicked, this,
            [this] { Guarded(frmUserInfoModule, QStringLiteral("lstChannels_Click"), [&] { CheckChannel(); }); });

    m_picModes = new QWidget(this);
    m_picModes->setObjectName(QStringLiteral("picModes"));
    auto *modes = new QVBoxLayout(m_picModes);
    modes->setContentsMargins(0, 0, 0, 0);
    modes->setSpacing(0);
    m_chkOwner = AuxCheckBox(m_picModes, "chkOwner", QStringLiteral("Owner"),
                           QStringLiteral("Displays whether this user is an owner in the current channel"));
    m_chkAdmin = AuxCheckBox(m_picModes, "chkAdmin", QStringLiteral("Admin"),
                           QStringLiteral("Displays whether this user is an admin in the current channel"));
    m_chkOpped = AuxCheckBox(m_picModes, "chkOpped", QStringLiteral("Opped"),
                           QStringLiteral("Displays whether this user is opped in the current channel"));
    m_chkHalfOpped = AuxCheckBox(m_picModes, "chkHalfOpped", QStringLiteral("Half Opped"),
                               QStringLiteral("Displays whether this user is half opped in the current channel"));
    m_chkVoiced = AuxCheckBox(m_picModes, "chkVoiced", QStringLiteral("Voiced"),
                            QStringLiteral("Displays whether this user is voiced in the current channel"));
    // Ties each box to the mode letter that statusReleased sends for it. Start compares the
    // server's modes with the same five letters, so a new box needs an entry in both places.
    const QList<QPair<QCheckBox *, QChar>> boxes = {{m_chkOwner, u'q'},
                                                    {m_chkAdmin, u'a'},
                                                    {m_chkOpped, u'o'},
                                                    {m_chkHalfOpped, u'h'},
                                                    {m_chkVoiced, u'v'}};
    for (const auto &[box, letter] : boxes) {
        modes->addWidget(box);
        // The handler outlives this loop, so it captures plain copies of the letter and the
        // pointer by value.
        const QChar l = letter;
        QCheckBox *b = box;
        // The box shows the server's state, not the click: the click only
        // asks, and so does another button's release over it.
        OnBoxReleased(box, this, [this, b, l] {
            Guarded(frmUserInfoModule, QStringLiteral("Status_MouseUp"), [&] { statusReleased(b, l); });
        });
    }
    modes->addStretch();
    // Stays disabled until CheckChannel finds the user's own nick opped in the selected channel.
    m_picModes->setEnabled(false);

    auto *middle = new QHBoxLayout;
    auto *listColumn = new QVBoxLayout;
    listColumn->addWidget(new QLabel(QStringLiteral("On Channels:"), this));
    listColumn->addWidget(m_lstChannels);
    middle->addLayout(listColumn, 3);
    middle->addWidget(m_picModes, 2);

    m_cmdBan = AuxButton(this, "cmdBan", QStringLiteral("Ban User"), QStringLiteral("Ban the user from this channel"));
    m_cmdKick = AuxButton(this, "cmdKick", QStringLiteral("Kick User"), QStringLiteral("Kick the user from this channel"));
    m_cmdQuery = AuxButton(this, "cmdQuery", QStringLiteral("Start Query"), QStringLiteral("Send this user a private message"));
    m_cmdJoin = AuxButton(this, "cmdJoin", QStringLiteral("Join Channel"), QStringLiteral("Join the selected channel"));
    m_cmdCancel = AuxButton(this, "cmdCancel", QStringLiteral("Close"), QStringLiteral("Close this window"));
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_cmdBan, m_cmdKick, m_cmdQuery, m_cmdJoin, m_cmdCancel})
        buttons->addWidget(b);
    connect(m_cmdBan, &QPushButton::clicked, this, [this] { Guarded(frmUserInfoModule, QStringLiteral("cmdBan_Click"), [&] { banClicked(); }); });
    connect(m_cmdKick, &QPushButton::clicked, this, [this] { Guarded(frmUserInfoModule, QStringLiteral("cmdKick_Click"), [&] { kickClicked(); }); });
    connect(m_cmdQuery, &QPushButton::clicked, this, [this] { Guarded(frmUserInfoModule, QStringLiteral("cmdQuery_Click"), [&] { queryClicked(); }); });
    connect(m_cmdJoin, &QPushButton::clicked, this, [this] { Guarded(frmUserInfoModule, QStringLiteral("cmdJoin_Click"), [&] { joinClicked(); }); });
    connect(m_cmdCancel, &QPushButton::clicked, this, &QWidget::close);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addLayout(grid);
    layout->addLayout(middle, 1);
    layout->addLayout(buttons);
}

// Splitting keeps the empty parts between two blanks and the loop drops them: "@#qt  +#dev" gives
// "#qt" and "#dev".
QStringList frmUserInfo::ParseChannels(const QString &text)
{
    static const QString prefixes = QStringLiteral("!~.&@%+-<=*");
    QStringList out;
    for (QString word : text.split(QLatin1Char(' '))) {
        // The emptiness test comes first because front() needs at least one character. The second
        // test below is needed as well: a word of a single status character is empty once that is
        // removed.
        if (!word.isEmpty() && prefixes.contains(word.front()))
            word.remove(0, 1);
        if (!word.isEmpty())
            out << word;
    }
    return out;
}

// Setting the same server again changes nothing, which keeps the destroyed signal from being
// connected twice. Null is accepted and leaves the window without a connection.
void frmUserInfo::setServer(clsServer *server)
{
    if (m_server == server)
        return;
    // Without this, the end of the former connection would still close a window that now belongs
    // to another one.
    if (m_server)
        disconnect(m_server, nullptr, this, nullptr);
    m_server = server;
    // The window shows one connection's replies: without it there is nothing to show.
    if (server)
        connect(server, &QObject::destroyed, this, &QWidget::close);
}

// Besides the box this sets m_nick, the nick that the mode, ban, kick and query actions use and
// that CheckChannel looks up. A routed User_Name reply comes through here too and so changes their
// target.
void frmUserInfo::setUser_Name(const QString &nick)
{
    m_nick = nick;
    m_txtNickName->setText(nick);
}

// Puts back the texts shown before any reply. It leaves m_nick and the channel list alone, so
// Start restores the nick box and clears the list itself.
void frmUserInfo::resetFields()
{
    for (QLineEdit *box : {m_txtNickName, m_txtFullName, m_txtIdent, m_txtLoggedOnAt, m_txtHostMask, m_txtIdleTime,
                           m_txtClient})
        box->setText(QStringLiteral("Unknown"));
    m_txtLoggedInAs->setText(QStringLiteral("Not Logged In"));
    m_chkAway->setChecked(false);
    m_chkAway->setText(QStringLiteral("(No Reason/Not Away)"));
    m_chkIRCOp->setChecked(false);
    for (QCheckBox *b : {m_chkOwner, m_chkAdmin, m_chkOpped, m_chkHalfOpped, m_chkVoiced})
        b->setChecked(false);
    m_serverName.clear();
    m_serverInfo.clear();
    setWindowTitle(QStringLiteral("User Info"));
}

// The server's name and its description arrive as separate fields, and each one rebuilds the whole
// title. After a name "alpha" alone it ends in "(Using alpha [])" until the description comes.
void frmUserInfo::rebuildCaption()
{
    setWindowTitle(QStringLiteral("User info on ") + m_nick + QStringLiteral(" (Using ") + m_serverName +
                   QStringLiteral(" [") + m_serverInfo + QStringLiteral("])"));
}

// Called once for each routed field, in whatever order they arrive; each case writes only its own
// part of the window. Away, IRCOp and NotAway are plain signals whose value is not used.
void frmUserInfo::SetField(ParserWindows::UserInfoField field, const QString &value)
{
    using F = ParserWindows::UserInfoField;
    switch (field) {
    case F::User_Name:
        setUser_Name(value);
        break;
    case F::Ident:
        m_txtIdent->setText(value);
        break;
    case F::HostMask:
        m_txtHostMask->setText(value);
        break;
    case F::Full_Name:
        m_txtFullName->setText(value);
        break;
    // The tick and the reason are two fields: this one only ticks the box, and AwayMessage sets
    // the caption beside it.
    case F::Away:
        m_chkAway->setChecked(true);
        break;
    case F::AwayMessage:
        m_chkAway->setText(value);
        break;
    case F::IdleTime:
        m_txtIdleTime->setText(value);
        break;
    case F::LoggedInAs:
        m_txtLoggedInAs->setText(value);
        break;
    case F::LoggedOnAt:
        m_txtLoggedOnAt->setText(value);
        break;
    case F::Client:
        m_txtClient->setText(value);
        break;
    case F::sServerName:
        m_serverName = value;
        rebuildCaption();
        break;
    case F::ServerInfo:
        m_serverInfo = value;
        rebuildCaption();
        break;
    // Adds to the list instead of replacing it, because a WHOIS can spread a long channel list
    // over several replies. Start is what empties it.
    case F::Channels:
        if (!Guarded(frmUserInfoModule, QString(), [&] { appendChannels(value); }))
            return;
        break;
    case F::IRCOp:
        m_chkIRCOp->setChecked(true);
        break;
    case F::NotAway:
        m_chkAway->setChecked(false);
        m_chkAway->setText(QStringLiteral("(No Reason/Not Away)"));
        break;
    }
}

// Adds the names of one reply, then selects the channel whose window is active, or the first row
// if that channel is not listed. The search covers the whole list each time, since the match may
// arrive only in a later reply.
void frmUserInfo::appendChannels(const QString &text)
{
    const QStringList names = ParseChannels(text);
    // An empty reply can leave the list empty; the return below then avoids selecting a row that
    // does not exist.
    m_lstChannels->addItems(names);
    if (m_lstChannels->count() == 0)
        return;
    int row = 0;
    ChildWindow *active = ActiveWindowOrConsole();
    if (active && active->Kind() == WindowKind::Channel) {
        if (auto *channel = qobject_cast<frmChannel *>(active->Object()))
            for (int i = 0; i < m_lstChannels->count(); ++i)
                if (m_lstChannels->item(i)->text().compare(channel->ChannelName, Qt::CaseInsensitive) == 0) {
                    row = i;
                    break;
                }
    }
    m_lstChannels->setCurrentRow(row);
    CheckChannel();
}

// Returns an empty string when no row is selected; callers test for that, or let IsValidChannel
// decide.
QString frmUserInfo::selectedChannel() const
{
    QListWidgetItem *item = m_lstChannels->currentItem();
    return item ? item->text() : QString();
}

// Brings the mode boxes and the ban and kick buttons in line with the selected channel. It reads
// the user list of the open channel window and sends nothing to the server.
void frmUserInfo::CheckChannel()
{
    const QString channel = selectedChannel();
    if (channel.isEmpty())
        return;
    frmChannel *window = ChannelWindowOf(m_server, channel);
    if (!window)
        return;
    // Setting 9 serves as the user's own nick, here and in Start. If it is not in the channel's
    // user list, Find gives null and the user counts as not opped.
    const clsUser *own = window->Users().Find(m_server->ServerSetting(9));
    const bool op = own && own->Opped;
    // Enabling the container does not enable a box that Start disabled by itself, so a box takes
    // clicks only if the user is opped and the server lists its mode.
    m_picModes->setEnabled(op);
    m_cmdBan->setEnabled(op);
    m_cmdKick->setEnabled(op);
    if (const clsUser *user = window->Users().Find(m_nick)) {
        m_chkOwner->setChecked(user->owner);
        m_chkAdmin->setChecked(user->Admin);
        m_chkOpped->setChecked(user->Opped);
        m_chkHalfOpped->setChecked(user->HalfOpped);
        m_chkVoiced->setChecked(user->Voiced);
    }
}

// Begins a new query, for a fresh window or a re-used one. Without a server, or with an invalid
// nick, it stops after clearing the window and sends nothing.
void frmUserInfo::Start()
{
    Guarded(frmUserInfoModule, QStringLiteral("Start"), [&] {
        const QString nick = m_nick;
        // A re-used window shows nothing of the previous nick: its away and
        // operator boxes, client and times would read as the new nick's.
        resetFields();
        // resetFields wrote "Unknown" into the nick box, so the nick is shown again here.
        setUser_Name(nick);
        m_lstChannels->clear();
        // All five go off first, so that only the modes found in the server's list below come on,
        // also when the window was last used on another connection.
        for (QCheckBox *b : {m_chkOwner, m_chkAdmin, m_chkOpped, m_chkHalfOpped, m_chkVoiced})
            b->setEnabled(false);
        if (!m_server)
            return;
        for (int i = 0; i <= m_server->UserModeCount(); ++i) {
            const QString letter = m_server->UserMode(i);
            if (letter == u"h")
                m_chkHalfOpped->setEnabled(true);
            else if (letter == u"o")
                m_chkOpped->setEnabled(true);
            else if (letter == u"v")
                m_chkVoiced->setEnabled(true);
            else if (letter == u"q")
                m_chkOwner->setEnabled(true);
            else if (letter == u"a")
                m_chkAdmin->setEnabled(true);
        }
        if (!IsValidNick(nick))
            return;
        // An end of WHOIS left from a query whose VERSION never came would
        // end this one at its first VERSION reply, before its WHOIS.
        m_server->setGotWhois(false);
        m_server->setGotClient(false);
        // Raised before the requests go out, so that routing is already on when the first reply
        // arrives.
        m_server->setForUserInfo(true);
        m_startedAt = userInfoNowMs();
        // Zero means the end of the WHOIS has not been seen yet; a value left from an earlier
        // query would cut this one short.
        m_whoisEndedAt = 0;
        m_routeTimer.start();
        // The user's own nick gets no VERSION request: the program knows its own answer, fills it
        // in and marks the client as received.
        if (nick.compare(m_server->ServerSetting(9), Qt::CaseInsensitive) != 0) {
            m_server->SendRaw(QStringLiteral("PRIVMSG ") + nick + QStringLiteral(" :") + CTCPChar +
                              QStringLiteral("VERSION") + CTCPChar);
        } else {
            m_txtClient->setText(QString::fromLatin1(CtcpVersionText));
            m_server->setGotClient(true);
        }
        // The nick is given twice on purpose: the first one directs the query to the server that
        // nick is connected to, which is the one that knows the idle time.
        m_server->SendLabelled(QStringLiteral("WHOIS ") + nick + QLatin1Char(' ') + nick,
                               ReplyRoute::Of(ReplyRoute::To::UserInfo));
    });
}

// Runs at each tick and ends the routing at whichever limit comes first. With the default values,
// an end of WHOIS noticed 1200 ms after Start gives up on VERSION at 4200 ms; one noticed at 29000
// ms ends at 30000, not 32000.
void frmUserInfo::pollRouting()
{
    // When the flag is already cleared, or the connection is gone, only the timer is left to stop.
    if (!m_server || !m_server->ForUserInfo()) {
        m_routeTimer.stop();
        return;
    }
    const qint64 now = userInfoNowMs();
    // Stamped once, at the first tick that sees the end. Without the zero test each tick would
    // renew the stamp and the VERSION wait would never run out.
    if (m_server->GotWhois() && m_whoisEndedAt == 0)
        m_whoisEndedAt = now;
    // A client that never answers VERSION must not keep later WHOIS replies
    // of its nick away from the console.
    if ((m_whoisEndedAt && now - m_whoisEndedAt >= VersionWaitMs) || now - m_startedAt >= WhoisDeadlineMs)
        endRouting();
}

// Can run more than once for a query. The timer stops even when the connection is gone; the flags
// are cleared only while it exists.
void frmUserInfo::endRouting()
{
    m_routeTimer.stop();
    if (!m_server)
        return;
    m_server->setForUserInfo(false);
    m_server->setGotWhois(false);
    m_server->setGotClient(false);
}

// Turns a click into a mode request. Clicking an unticked Voiced box reads as ticked, so the box
// is unticked again and "+v" is sent; clicking a ticked one sends "-v".
void frmUserInfo::statusReleased(QCheckBox *box, QChar letter)
{
    // The click has flipped the box; it shows the server's state again below.
    const bool ticked = box->isChecked();
    // Comes before the checks below, so the box is right again even when no request is sent.
    box->setChecked(!ticked);
    if (m_lstChannels->count() == 0 || !m_server)
        return;
    const QString channel = selectedChannel();
    if (!IsValidChannel(channel) || !IsValidNick(m_nick))
        return;
    m_server->SendMode(channel, (ticked ? QStringLiteral("+") : QStringLiteral("-")) + letter, m_nick);
}

// The argument of +b is the nick itself, not the host mask shown in the window.
void frmUserInfo::banClicked()
{
    const QString channel = selectedChannel();
    if (!m_server || !IsValidChannel(channel) || !IsValidNick(m_nick))
        return;
    m_server->SendMode(channel, QStringLiteral("+b"), m_nick);
}

void frmUserInfo::kickClicked()
{
    // The prompt can stay open while the window closes or its selection changes. The QPointer
    // tells whether the window still exists, and the copies of channel and nick keep the kick on
    // what was selected at the click.
    const QPointer<frmUserInfo> self(this);
    const QString channel = selectedChannel();
    const QString nick = m_nick;
    const std::optional<QString> reason =
        prompter().InputBox(QStringLiteral("Please enter the kick message (You don't have to enter anything) or press cancel."),
                            QStringLiteral("Kick User"), QString());
    // The test of self must come first, because m_server is a member of the window. A missing
    // reason means cancel; an empty one still kicks, without a message.
    if (!self || !reason || !m_server || !IsValidChannel(channel) || !IsValidNick(nick))
        return;
    // With the reason "bye" the line reads "KICK #qt nick :bye"; the colon lets the reason contain
    // blanks.
    QString line = QStringLiteral("KICK ") + channel + QLatin1Char(' ') + nick;
    if (!reason->isEmpty())
        line += QStringLiteral(" :") + *reason;
    m_server->SendRaw(line);
}

void frmUserInfo::queryClicked()
{
    const QPointer<frmUserInfo> self(this);
    const QString nick = m_nick;
    const std::optional<QString> text = prompter().InputBox(
        QStringLiteral("Please enter the message you would like to send. Type '/me does action' to perform an action."),
        QStringLiteral("Start Query"), QStringLiteral("Hi ") + nick + QLatin1Char('.'));
    // Unlike the kick, an empty text counts as cancel here, since there would be no message to
    // send.
    if (!self || !text || text->isEmpty() || !m_server || !IsValidNick(nick))
        return;
    // The nick came from the server: the line is marked so, and the nick is
    // checked to be one word, so it cannot add a command of its own.
    CommandContext context;
    context.networkText = true;
    ParseCommands(QStringLiteral("/query ") + nick + QLatin1Char(' ') + *text, m_server->CollectionKey(), context);
}

// CheckChannel does not touch this button or the query button, so both work without operator
// status.
void frmUserInfo::joinClicked()
{
    QString channel = selectedChannel();
    if (!m_server || !IsValidChannel(channel))
        return;
    m_server->JoinChannel(channel);
}

void frmUserInfo::closeEvent(QCloseEvent *event)
{
    // Closing only schedules the deletion, so the flags are cleared now instead of waiting for the
    // destructor.
    endRouting();
    QWidget::closeEvent(event);
}

// Finds line edits only, by object name such as "txtClient". An unknown name and an empty box both
// give an empty string.
QString frmUserInfo::FieldText(const char *controlName) const
{
    const auto *box = findChild<QLineEdit *>(QString::fromLatin1(controlName));
    return box ? box->text() : QString();
}

bool frmUserInfo::AwayTicked() const { return m_chkAway->isChecked(); }
bool frmUserInfo::IrcOpTicked() const { return m_chkIRCOp->isChecked(); }
// Holds the away reason, or the default text if none came. Someone away without a reason has the
// same caption as someone present, so AwayTicked is needed to tell them apart.
QString frmUserInfo::AwayCaption() const { return m_chkAway->text(); }

// Gives the names in order of arrival, gathered from all replies since the last Start and without
// their status character.
QStringList frmUserInfo::ChannelList() const
{
    QStringList out;
    for (int i = 0; i < m_lstChannels->count(); ++i)
        out << m_lstChannels->item(i)->text();
    return out;
}

// Null before a server is set and again once the connection object has been destroyed.
clsServer *frmUserInfo::Server() const
{
    return m_server.data();
}
