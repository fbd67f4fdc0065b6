/*
 * Runs the child window of one channel: its topic box and chat view, modes, caption, layout and
 * closing. The widgets are built late, so text and topic arriving earlier are recorded through the
 * log writer and kept in m_pending and m_topic. BuildWidgets then shows the topic, has the
 * scrollback restored and replays the pending lines below it; from then on AddText and setTopic
 * write straight to the views. Caption and nick list header are both worked out from the member
 * list and the mode table. Closing saves the geometry first, then runs unload, which gives up the
 * members, the active place, the channel and the registration in that order.
 */
#include "windows/frmChannel.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QTextEdit>

#include "core/AddText.h"
#include "core/ChatLog.h"
#include "core/ChatView.h"
#include "core/SkinFrame.h"

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/OpenWindows.h"
#include "core/Palette.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "core/StoredFont.h"
#include "core/TextHelpers.h"
#include "windows/ChatWindowSupport.h"
#include "windows/MainWindowLink.h"
#include "windows/NickListModel.h"
#include "windows/NickListPanel.h"
#include "windows/TypingLine.h"

namespace {
const QString Module = QStringLiteral("frmChannel");

// A slot outside the table, or a table still empty, gives colour 0 instead of reading past its
// end.
int slotColor(int slot)
{
    const auto &colorSlots = program().ColorSlots;
    return slot >= 0 && slot < int(colorSlots.size()) ? colorSlots[size_t(slot)] : 0;
}
} // namespace

frmChannel::frmChannel(QWidget *parent)
    : ChildWindowBase(WindowKind::Channel, parent), m_log(std::make_shared<ChatLogWriter>())
{
    // Qt deletes the window after an accepted close, so closeEvent has to finish its work before
    // it returns.
    setAttribute(Qt::WA_DeleteOnClose);

    // Load.
    setTopic(QStringLiteral("<No Topic>"));
    // setTopic has just set this flag for the placeholder text; it is taken back so that HasTopic
    // stays false until a real topic comes.
    m_hasTopic = false;
    DoPart = true;
    BuildWidgetsLater([this] { BuildWidgets(); });
}

// Worked out at each use because the connection and ChannelName are filled in after construction.
// BuildWidgets hands the views a callback to it, not a value, for the same reason.
ChatLogTarget frmChannel::logTarget() const
{
    return ChatSupport::LogTargetOf(ChatLogKind::Channel, Server(), ChannelName, QString(), DisableLogging);
}

void frmChannel::BuildWidgets()
{
    // Named with its widgets: a name costs a window that waits unseen an
    // allocation, and nothing looks a window of this kind up by it.
    setObjectName(QStringLiteral("frmChannel"));
    // The window's font is its topic's and only its widgets use it: a
    // window that waits unseen keeps none of its own.
    const Program &p = program();
    // An unset topic font falls back to Arial, and a size of zero or less to 8.
    setFont(StoredFont(p.Fonts.TopicFontName.isEmpty() ? QStringLiteral("Arial") : p.Fonts.TopicFontName,
                       p.Fonts.TopicFontSize > 0 ? p.Fonts.TopicFontSize : 8));
    m_topicBox = new ::ChatView(ChatViewRole::Topic, this);
    m_view = new ::ChatView(ChatViewRole::Channel, this);
    // Both views write through the one log writer that AddText and setTopic use before the views
    // exist.
    for (::ChatView *v : {m_topicBox, m_view}) {
        v->setHost(this);
        v->AttachLog(m_log, [this] { return logTarget(); });
    }
    m_topicBox->setAutoScroll(false);
    m_topicBox->setTopic(true);
    m_topicBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_topicBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_topicBox->setWrapping(false);
    // Mouse events of a scrolling widget arrive at its viewport, so the filter for the topic's
    // double click sits there and not on the box.
    m_topicBox->viewport()->installEventFilter(this);
    // What arrived before: the last topic and the kept lines, shown without
    // being alerted or logged again.
    showTopic();
    // What arrived before (and while the restore waits) goes below the
    // restored lines.
    m_restoring = true;
    // The flag is set before this call because the callback clears it: set afterwards, it would
    // stay on if the callback had already run, and AddText would queue for good. The callback
    // drops the flag first and then puts the queued lines below the restored ones.
    ChatSupport::RestoreScrollback(m_view, m_log.get(), logTarget(), [this] {
        m_restoring = false;
        m_pending.ReplayInto(m_view);
    });
    m_topicBox->show();
    m_view->show();
    FormResize();
}

::ChatView *frmChannel::TypingView() const { return m_view; }

::ChatView *frmChannel::ChatView() const
{
    // Building on first use changes the window, hence the cast in a const getter. TypingView does
    // not build and returns null until the widgets are there.
    const_cast<frmChannel *>(this)->EnsureWidgets();
    return m_view;
}

::ChatView *frmChannel::TopicBox() const
{
    const_cast<frmChannel *>(this)->EnsureWidgets();
    return m_topicBox;
}

// A normal close has already run unload from closeEvent; a window destroyed without one still
// leaves its channel and its registration here, and m_unloaded keeps the work to one run.
frmChannel::~frmChannel()
{
    if (!m_unloaded)
        unload();
}

// This accessor makes the list when there is none. Code that only reads tests m_users instead, so
// asking for a count or a nick does not create one.
colUserList &frmChannel::Users()
{
    if (!m_users)
        newUserList();
    return *m_users;
}

WindowFacts frmChannel::Facts() const
{
    WindowFacts f = ChildWindowBase::Facts();
    f.name = ChannelName;
    return f;
}

void frmChannel::AddText(const QString &text, int color)
{
    // Every line of the channel: the stamp and the text in one allocation.
    const QString stamp = TimeStamp();
    QString line;
    line.reserve(stamp.size() + text.size());
    line += stamp;
    line += text;
    // A view still waiting for its scrollback counts as no view, or new lines would land above the
    // older restored ones.
    if (m_view && !m_restoring) {
        AddTextToRTB(m_view, line, color, false);
        return;
    }
    // Logged now, while the screen copy waits in m_pending. With LogsOnly set, nothing is kept for
    // the screen.
    RecordLineWithoutView(this, m_log.get(), logTarget(), line);
    if (program().LogsOnly == 0)
        m_pending.Add(line, color);
}

// ---- Modes ---------------------------------------------------------------------

void frmChannel::setServer(clsServer *server)
{
    ChildWindowBase::setServer(server);
    // Without a connection, or with one that has no channel modes yet, the present mode table and
    // its flags stay as they are.
    if (!server)
        return;
    const auto *table = server->Tables().channelModes();
    if (!table || table->isEmpty())
        return;
    std::vector<ModeEntry> modes;
    modes.reserve(size_t(table->size()));
    // A null letter is stored as a space, so an entry's letter can always be put into a string.
    for (const auto &e : *table)
        modes.push_back({e.letter.isNull() ? QLatin1Char(' ') : e.letter, false});
    m_modes = std::move(modes);
}

// Upper bound, not a count: three modes give 2. One mode gives 0 just as no table does, so
// HasModeTable is what tells these two apart.
int frmChannel::ModeCount() const { return m_modes && !m_modes->empty() ? int(m_modes->size()) - 1 : 0; }

// An index outside the table raises error 9 here, while ModeChar answers an empty string and
// SetModeOn tries to grow the table.
bool frmChannel::ModeOn(int index) const
{
    if (!m_modes || index < 0 || index >= int(m_modes->size()))
        throw RuntimeError(9, QStringLiteral("Subscript out of range"));
    return (*m_modes)[size_t(index)].on;
}

void frmChannel::SetModeOn(int index, bool on)
{
    if (index == -1)
        return;
    if (index < 0)
        return;
    if (!m_modes || index >= int(m_modes->size())) {
        // The connection appends letters as it meets them: catch up with it.
        const auto *table = Server() ? Server()->Tables().channelModes() : nullptr;
        if (!table)
            return;
        // The copy keeps the flags already set, and the entries added by the resize start off.
        // With 3 entries here, 5 at the connection and index 4, the table grows to 5, flags 0 to 2
        // survive and entry 4 is then switched.
        std::vector<ModeEntry> grown = m_modes ? *m_modes : std::vector<ModeEntry>();
        // Taking the larger size means a shorter connection table never cuts entries off here, and
        // the loop below stays in range.
        grown.resize(std::max(grown.size(), size_t(table->size())));
        for (qsizetype i = 0; i < table->size(); ++i)
            grown[size_t(i)].letter = (*table)[i].letter.isNull() ? QLatin1Char(' ') : (*table)[i].letter;
        m_modes = std::move(grown);
        // Still beyond the connection's own table: the change is dropped.
        if (index >= int(m_modes->size()))
            return;
    }
    (*m_modes)[size_t(index)].on = on;
}

QString frmChannel::ModeChar(int index) const
{
    if (!m_modes || index < 0 || index >= int(m_modes->size()))
        return QString();
    return QString((*m_modes)[size_t(index)].letter);
}

void frmChannel::SetModeChar(int index, const QString &letter)
{
    if (!m_modes || index < 0 || index >= int(m_modes->size()))
        return;
    (*m_modes)[size_t(index)].letter = letter.isEmpty() ? QLatin1Char(' ') : letter[0];
}

// Letters come in table order, not in the order they were set. With n and t on and a limit of 25
// the result is "+nt 25"; with nothing set it is empty, without a lone plus sign.
QString frmChannel::ModeString() const
{
    if (!m_modes || m_modes->empty())
        return QString();
    QString s;
    for (const ModeEntry &m : *m_modes)
        if (m.on)
            s += m.letter;
    if (intLimit != 0)
        s += QLatin1Char(' ') + QString::number(intLimit);
    return s.isEmpty() ? s : QLatin1Char('+') + s;
}

// ---- Members and topic ---------------------------------------------------------

void frmChannel::ClearUsers()
{
    // The names have to be fetched again for the new list, and the typing line may not go on
    // showing members who are no longer held.
    HaveNamesList = false;
    if (TypingLine *typing = TypingIfAny())
        typing->Clear();
    newUserList();
}

void frmChannel::newUserList()
{
    // The old list takes its members out of the index as it goes.
    m_users = std::make_unique<colUserList>();
    // The owner is set once the assignment has destroyed the old list, so the two are not filed
    // under this window at the same time.
    m_users->setOwner(this);
}

// Nicks in the list's own order, separated by single spaces; empty when no list was made.
QString frmChannel::AllNicks() const
{
    if (!m_users)
        return QString();
    QStringList nicks;
    nicks.reserve(m_users->Count());
    for (const auto &u : *m_users)
        nicks << u->Nick_Name;
    return nicks.join(QLatin1Char(' '));
}

void frmChannel::setTopic(const QString &topic)
{
    m_topic = topic;
    m_hasTopic = true;
    // Before the widgets exist the topic is only recorded; m_topic keeps the text, and showTopic
    // puts it on screen when they are built.
    if (!m_topicBox) {
        RecordLineWithoutView(this, m_log.get(), logTarget(), QStringLiteral("Topic: ") + topic);
        return;
    }
    // The box holds just the current topic, so the last one is removed before the new one is
    // added.
    m_topicBox->clear();
    AddTextToRTB(m_topicBox, QStringLiteral("Topic: ") + topic, slotColor(0), true);
}

void frmChannel::setTopicToolTip(const QString &text)
{
    // Kept as well as applied, since a tip set before the box exists is put on by showTopic.
    m_topicTip = text;
    if (m_topicBox)
        m_topicBox->setToolTip(text);
}

// Needs m_topicBox, so BuildWidgets calls it only after making the box.
void frmChannel::showTopic()
{
    if (!m_topicTip.isEmpty())
        m_topicBox->setToolTip(m_topicTip);
    m_topicBox->clear();
    ReplayTextToRTB(m_topicBox, QStringLiteral("Topic: ") + m_topic, slotColor(0), true);
}

// The text as displayed, with its "Topic: " prefix, and it builds the widgets if need be. Topic()
// gives the bare text and builds nothing.
QString frmChannel::TopicText() const { return TopicBox()->toPlainText(); }

// ---- Caption --------------------------------------------------------------------

QString frmChannel::ExpandCaption(const QString &tmpl, const QString &channel, int users, const QString &modes,
                                  const clsServer *server)
{
    struct Placeholder {
        QLatin1StringView name;
        bool needsServer;
    };
    // "$servernumber" before "$server": the longer name wins.
    static const Placeholder names[] = {
        {QLatin1StringView("$channel"), false}, {QLatin1StringView("$users"), false},
        {QLatin1StringView("$modes"), false},   {QLatin1StringView("$network"), true},
        {QLatin1StringView("$servernumber"), true}, {QLatin1StringView("$port"), true},
        {QLatin1StringView("$server"), true},   {QLatin1StringView("$nick"), true},
    };
    // The case numbers are positions in the names table, so a change of order there has to be made
    // here too.
    auto value = [&](int which) -> QString {
        switch (which) {
        case 0:
            return channel;
        case 1:
            return QString::number(users);
        case 2:
            return modes;
        case 3: {
            // Without a network name the caption shows the same setting as $server.
            const QString network = server->ServerSetting(2);
            return network.isEmpty() ? server->ServerSetting(1) : network;
        }
        case 4:
            return QString::number(server->CollectionKey());
        case 5:
            return server->ServerSetting(4);
        case 6:
            return server->ServerSetting(1);
        default:
            return server->ServerSetting(9);
        }
    };
    QString out;
    out.reserve(tmpl.size() + 32);
    // One pass from left to right. For "$users/$foo" with 12 members, "$users" becomes 12 and is
    // skipped whole, the slash is copied, and "$foo" matches nothing and stays as typed.
    for (qsizetype i = 0; i < tmpl.size();) {
        if (tmpl[i] == QLatin1Char('$')) {
            bool matched = false;
            for (int w = 0; w < int(std::size(names)); ++w) {
                const Placeholder &ph = names[w];
                if (QStringView(tmpl).mid(i).startsWith(ph.name)) {
                    // Without a connection the placeholder is left in the caption as written; this
                    // test also keeps value() from using a null server.
                    if (ph.needsServer && !server)
                        break;
                    out += value(w);
                    i += ph.name.size();
                    matched = true;
                    break;
                }
            }
            if (matched)
                continue;
        }
        out += tmpl[i];
        ++i;
    }
    return out;
}

void frmChannel::UpdateChannel()
{
    const bool shown = showsNickList();
    if (shown) {
        QString name = ChannelName;
        // A single ampersand in label text marks a shortcut letter, so it is doubled to be shown:
        // "#a&b" with 12 members becomes "#a&&b:12".
        name.replace(QLatin1Char('&'), QStringLiteral("&&"));
        sharedNickList().setCaption(name + QLatin1Char(':') + QString::number(m_users ? m_users->Count() : 0));
    }
    UpdateCaption();
    if (shown)
        sharedNickList().Repaint();
}

void frmChannel::UpdateCaption()
{
    const QString tmpl = ReadKey(program().MainIniPath, Ini::Main::ChannelCaption);
    setWindowTitle(ExpandCaption(tmpl, ChannelName, m_users ? m_users->Count() : 0, ModeString(), Server()));
}

// ---- Layout ---------------------------------------------------------------------

void frmChannel::FormResize()
{
    Guarded(Module, QStringLiteral("FormResize:") + ChannelName, [&] {
        MainWindowLink &host = MainWindow();
        QWidget *frame = ChatSupport::FrameOf(this);
        // There is nothing to lay out before the widgets are built, while minimised or at zero
        // size. Activated calls this again when the window comes forward.
        if (!m_view || frame->isMinimized() || width() == 0 || height() == 0)
            return;
        // Laid out whether or not it is the active one: a window behind a
        // maximised one still has to fill its frame once it comes forward.
        if (host.InSystemTray())
            return;
        const double tpy = ChatSupport::TwipsPerPixelY(this);
        // The font's height plus 100 twips of room. At 15 twips per pixel that is 6 pixels more,
        // so a font 16 high gives a box of 22.
        const int topicHeight = QFontMetrics(font()).height() + int(100 / tpy);
        const int w = width();
        const int h = height();
        if (host.UseSkins()) {
            // Leaves the skin frame 20 pixels on the left and 10 on the other sides. With a height
            // of 300 and a topic of 22, the view starts at 32, is 258 high and ends at 290.
            m_topicBox->setGeometry(20, 10, std::max(0, w - 30), topicHeight);
            const int rest = h - topicHeight - 20;
            m_view->setGeometry(ChatSupport::PlaceTypingLine(
                TypingIfAny(), QRect(20, 10 + topicHeight, std::max(0, w - 30), rest > 0 ? rest : 0)));
        } else {
            m_topicBox->setGeometry(0, 0, w, topicHeight);
            const int rest = h - topicHeight;
            // PlaceTypingLine is given the whole area below the topic and returns the part left
            // for the view.
            m_view->setGeometry(
                ChatSupport::PlaceTypingLine(TypingIfAny(), QRect(0, topicHeight, w, rest > 0 ? rest : 0)));
        }
        ChatSupport::KeepEndAfterLayout(m_view);
    });
}

void frmChannel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void frmChannel::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    PaintSkinFrame(this);
}

// ---- Life -----------------------------------------------------------------------

void frmChannel::Activated()
{
    // The base makes the window ActiveWindow at level 0 and redraws the bar.
    ChildWindowBase::Activated();
    Guarded(Module, QStringLiteral("Form_Activate"), [&] {
        ChatSupport::EndScroll(m_view);
        if (Server())
            program().CurrentServerKey = Server()->CollectionKey();
        // Works only after the base call above, because showsNickList asks whether this is the
        // active window.
        RefreshNickList();
        MainWindow().FocusInput(QStringLiteral("frmChannel Activate"), false);
        FormResize();
    });
}

bool frmChannel::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true uses the event up, so the topic box does not also treat the double click as
    // its own.
    if (m_topicBox && watched == m_topicBox->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        Guarded(Module, QStringLiteral("txtTopic_DblClick"),
                [&] { MainWindow().ShowChannelInfo(Server(), ChannelName); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString frmChannel::GeometryValue() const
{
    // A window that waited in the background all along has no place of its
    // own; its number keeps the place stored from an earlier run.
    if (Parked())
        return QString();
    QWidget *frame = ChatSupport::FrameOf(const_cast<frmChannel *>(this));
    // Minimised or maximised frames have no normal place to store, and without a positive window
    // number there is no key to store one under.
    if (frame->isMinimized() || frame->isMaximized() || WindowPos() <= 0)
        return QString();
    // At 15 twips per pixel, a frame at left 10, top 20, 400 wide and 300 high gives
    // "300,150,4500,6000".
    const double tpx = ChatSupport::TwipsPerPixelX(this);
    const double tpy = ChatSupport::TwipsPerPixelY(this);
    const QRect g = frame->geometry();
    // Signed, so a window partly off the left or top edge comes back there.
    return QStringLiteral("%1,%2,%3,%4")
        .arg(qRound64(g.top() * tpy))
        .arg(qRound64(g.left() * tpx))
        .arg(qRound64(g.height() * tpy))
        .arg(qRound64(g.width() * tpx));
}

void frmChannel::Deactivated()
{
    ChatSupport::MarkLastRead(m_view);
}

void frmChannel::closeEvent(QCloseEvent *event)
{
    // Done before unload, which unregisters the window, as the key is made from WindowPos. The
    // early return leaves only this block, so unload runs whether or not a place is saved.
    Guarded(Module, QStringLiteral("QUnload:1"), [&] {
        if (!program().Settings.SaveWindowPosition)
            return;
        const QString value = GeometryValue();
        if (!value.isEmpty())
            WriteINI(program().ChannelIniPath, QStringLiteral("Windows"),
                     QStringLiteral("Window") + QString::number(WindowPos()), value);
    });
    unload();
    event->accept();
}

void frmChannel::unload()
{
    // Set before anything else so that the destructor does not start a second run.
    m_unloaded = true;
    Program &p = program();
    // Read at the start because the steps below give up the active place and the registration.
    const bool wasActive = IsActive();
    // Each step has its own Guarded call and label, so an error caught in one does not keep the
    // later ones from running.
    Guarded(Module, QStringLiteral("Form_Unload:1:") + ChannelName, [&] { m_users.reset(); });
    Guarded(Module, QStringLiteral("Form_Unload:2:") + ChannelName, [&] {
        if (wasActive) {
            // The pane shows nothing of a closed channel, not even its name;
            // the window that becomes active next writes its own.
            if (p.NickList) {
                p.NickList->Model().Clear();
                p.NickList->setCaption(QString());
            }
            SetActiveWindow(nullptr);
        }
    });
    Guarded(Module, QStringLiteral("Form_Unload:4:") + ChannelName, [&] {
        // PART goes out only on a connection in state 3 and while DoPart is set; clearing DoPart
        // closes the window without sending it.
        if (Server() && Server()->ConnectedState() == 3 && DoPart)
            Server()->PartChannel(ChannelName, PartReason);
    });
    Guarded(Module, QStringLiteral("Form_Unload:5:") + ChannelName, [&] { Unregister(); });
    // Drawn after Unregister, when this window has given up its key.
    Guarded(Module, QStringLiteral("Form_Unload:6:") + ChannelName, [&] { DrawBar(this); });
}
