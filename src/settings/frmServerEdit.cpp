/*
 * Runs the single server editor window: a request fills the boxes, the user edits them over five
 * tabs, and saving reads them back, checks them and passes them on to be stored. Fill and Fields
 * are mirror images and must cover the same boxes. While Fill runs, m_filling keeps its own
 * changes from counting as the user's, which m_changed records. The window is destroyed after it
 * closes, and a message box lets other events run, so code that continues after a prompt first
 * checks a QPointer to the window.
 */
#include "settings/frmServerEdit.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "auxwindows/frmServerList.h"
#include "core/ErrorLog.h"
#include "core/ListHelpers.h"
#include "core/Program.h"
#include "core/ScreenPlace.h"
#include "core/ServerAddress.h"
#include "core/Services.h"
#include "servers/ServersFile.h"
#include "servers/colServerSetting.h"
#include "settings/ServerEditHost.h"
#include "settings/ServerEditLive.h"
#include "windows/MainWindowLink.h"
#include "windows/Twips.h"
#include "windows/gnTab.h"

namespace {

const QString Module = QStringLiteral("frmServerEdit");
// The pointer to the one editor. As a QPointer it turns null by itself when the window is
// destroyed, so nobody has to reset it.
QPointer<frmServerEdit> &instance()
{
    static QPointer<frmServerEdit> w;
    return w;
}

QLabel *label(const QString &text, QWidget *parent, bool required = false)
{
    auto *l = new QLabel(text, parent);
    if (required) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        // WindowText is the palette role a QLabel draws its text with. The change is made on a
        // copy of the palette, so the other colours stay as they were.
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Qt::red);
        l->setPalette(pal);
    }
    return l;
}

QFont designedFont(const char *family, qreal points, bool bold)
{
    QFont f{QString::fromLatin1(family)};
    // Set as a fraction, because sizes such as 8.25 and 9.75 would be lost with whole points.
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

void boldBox(QLineEdit *box)
{
    box->setFont(designedFont("Arial", 9.75, true));
}

QPushButton *button(const QString &caption, const char *name, const QString &tip, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a text box
    // would then press one of them. With both settings off, Enter in a field does not save or
    // close the editor by accident.
    b->setAutoDefault(false);
    b->setDefault(false);
    if (!tip.isEmpty())
        b->setToolTip(tip);
    return b;
}

QWidget *group(const QString &header, const char *name, QLayout *body, QWidget *parent)
{
    auto *g = new QWidget(parent);
    g->setObjectName(QLatin1String(name));
    auto *v = new QVBoxLayout(g);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(ServerEditHeader(header, g));
    // The new widget takes over the layout, and the fields already placed in it become its
    // children. The body must therefore not belong to another widget or layout yet.
    v->addLayout(body);
    return g;
}

QLabel *note(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Without wrapping, the longest note would set the width of the whole dialog, whose size is
    // taken from its size hint.
    l->setWordWrap(true);
    return l;
}

// A page of one group: its grid of labels and fields, the fields widening,
// the rows below lastRow taking the free height.
QWidget *onePage(QWidget *panel, QGridLayout *grid, int lastRow, const QString &header, const char *name)
{
    grid->setColumnStretch(1, 1);
    // The row after the last used one is empty and takes all spare height, so the fields stay
    // together at the top. With lastRow 5 that is row 6.
    grid->setRowStretch(lastRow + 1, 1);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(4, 4, 4, 4);
    v->addWidget(group(header, name, grid, panel), 1);
    return panel;
}

} // namespace

// ---- Opening ------------------------------------------------------------------

frmServerEdit *frmServerEdit::Instance()
{
    return instance().data();
}

// Shows the editor for a request, reusing the open window where there is one. The result is the
// window now on show, which still holds the former entry when the user declines to discard
// changes; it is null when the window vanished during the question.
frmServerEdit *frmServerEdit::Open(const ServerEditorRequest &request, std::shared_ptr<ServerEditHost> host,
                                   QWidget *owner)
{
    QPointer<frmServerEdit> w = instance();
    // Opening the editor again refills it only when that loses nothing: the
    // entry it shows is raised as it stands, and typed changes to another
    // entry are given up only after a Yes.
    // A closed editor is on its way out.
    if (w && !w->isVisible())
        w = nullptr;
    if (w) {
        // Key and record must both agree, because a key alone may stand for another entry once the
        // list has changed. A new server never counts as the same entry, on either side.
        const bool sameEntry = !request.NewServer && !w->m_newServer && request.EntryKey == w->m_entryKey &&
                               request.Record == w->m_record;
        if (sameEntry) {
            // This early return leaves the typed text, the host and the modality of the open
            // window as they are.
            w->raise();
            w->activateWindow();
            return w;
        }
        if (w->HasChanges()) {
            const int answer = prompter().MessageBox(
                QStringLiteral("The server editor holds changes that are not saved. Discard them and open \"%1\"?")
                    .arg(request.Caption),
                int(Prompter::YesNo) + int(Prompter::Exclamation), QStringLiteral("Server Editor"));
            // The window may have been destroyed while the question was on show.
            if (!w)
                return nullptr;
            if (answer != Prompter::Yes) {
                w->raise();
                w->activateWindow();
                return w;
            }
        }
    } else {
        w = new frmServerEdit(owner);
        instance() = w;
        // A new window opens in the centre of the screen, not of its owner.
        CentreOnScreen(*w, owner ? owner->screen() : nullptr);
    }
    // A request without a host keeps the present one. The constructor has put in a default host,
    // so m_host is never null and its users need no check.
    if (host)
        w->m_host = std::move(host);
    w->Fill(request);
    const Qt::WindowModality modality = request.Modal ? Qt::ApplicationModal : Qt::NonModal;
    // The hide is skipped when the modality already fits, which spares a window being refilled a
    // needless flicker.
    if (w->windowModality() != modality) {
        // Modality only takes effect on a hidden window.
        w->hide();
        w->setWindowModality(modality);
    }
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

// Builds the window once with all its panels; the contents come later from Fill. The order
// matters: panels first, since they create the boxes and the inner tab strip, then the
// connections, then the change watching, and last the size, which depends on everything inside.
frmServerEdit::frmServerEdit(QWidget *owner)
    : QDialog(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_host(std::make_shared<ServerEditHost>())
{
    setObjectName(QStringLiteral("frmServerEdit"));
    // Closing destroys the window, which in turn empties the pointer kept by instance(). The next
    // Open then builds a fresh one.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Server Editor"));

    m_serverTab = new gnTab(this);
    m_serverTab->setObjectName(QStringLiteral("gnServerTab"));
    m_serverTab->setFont(designedFont("MS Sans Serif", 8.25, false));
    m_serverTab->setActiveTabBackColor(gnTab::SysHighlight);
    m_serverTab->setActiveTabTextColor(gnTab::SysHighlightText);
    m_serverTab->setSeperatorLineColor(gnTab::SysAppWorkspace);
    // AddTab takes the caption, the key and the tip. The keys are what Fill and SaveServer select
    // and compare, so a caption can be reworded freely but a key cannot. The order of the tabs
    // must match the order of the panels below.
    m_serverTab->AddTab(QStringLiteral("Main Settings"), QStringLiteral("Main"), QStringLiteral("General Server Settings"));
    m_serverTab->AddTab(QStringLiteral("Additional Settings"), QStringLiteral("Extra"), QStringLiteral("Additional Settings"));
    m_serverTab->AddTab(QStringLiteral("BNC Settings"), QStringLiteral("BNC"), QStringLiteral("Server BNC Connection Settings"));
    m_serverTab->AddTab(QStringLiteral("Proxy Settings"), QStringLiteral("Proxy"), QStringLiteral("Server Proxy Settings"));
    m_serverTab->AddTab(QStringLiteral("Login"), QStringLiteral("Login"),
                        QStringLiteral("Log in to the network's services (SASL) while connecting"));

    // Tab numbers start at 1 and stack positions at 0, so the panel added first belongs to tab 1.
    // A panel inserted here needs its tab at the same place and a wider range in
    // ShowServerTabPanel.
    m_panels = new QStackedWidget(this);
    m_panels->addWidget(buildMain());
    m_panels->addWidget(buildExtra());
    m_panels->addWidget(buildBnc());
    m_panels->addWidget(buildProxy());
    m_panels->addWidget(buildLogin());

    auto *cmdSave = button(QStringLiteral("&Save"), "cmdSave", QString(), this);
    auto *cmdCancel = button(QStringLiteral("&Cancel"), "cmdCancel", QString(), this);
    auto *cmdConnect = button(QStringLiteral("Connect &Now"), "cmdConnect", QStringLiteral("Save and Connect to this Server"), this);
    auto *cmdClear = button(QStringLiteral("Clear Last Good Server for Network"), "cmdClear",
                            QStringLiteral("Sets the Server Back to #1 if using a Network Name"), this);
    auto *cmdHelp = button(QStringLiteral("&Help"), "cmdHelp", QStringLiteral("Bring up Velmora Server Editor Help"), this);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {cmdSave, cmdCancel, cmdConnect, cmdClear, cmdHelp})
        buttons->addWidget(b);
    buttons->addStretch(1);

    auto *v = new QVBoxLayout(this);
    // The skin frame takes 20 pixels at the left and 10 at the top; the tab
    // strip is 720 twips narrower than the window.
    if (MainWindow().UseSkins())
        v->setContentsMargins(20, 10, qMax(0, TwipsToPixelsX(this, 720) - 20), 16);
    else
        v->setContentsMargins(0, 0, 0, 6);
    v->setSpacing(4);
    // The designed height is the least; a larger font needs its own height plus 8 pixels, or the
    // captions would be cut.
    const int tabHeight = qMax(TwipsToPixelsY(this, gnTab::HeightTwips), fontMetrics().height() + 8);
    m_serverTab->setFixedHeight(tabHeight);
    v->addWidget(m_serverTab);
    v->addWidget(m_panels, 1);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(6, 0, 6, 0);
    row->addLayout(buttons);
    v->addLayout(row);

    connect(m_serverTab, &gnTab::Change, this, [this](int index, const QString &, const QString &) {
        Guarded(Module, QStringLiteral("ServerTab_Change"), [&] { ShowServerTabPanel(index); });
    });
    // m_optionsTab exists by now because buildExtra has run; connecting it before the panels are
    // built would use an unset pointer.
    connect(m_optionsTab, &gnTab::Change, this,
            [this](int index, const QString &, const QString &) { ShowOptionsTabPanel(index); });
    // The position that SaveServer returns is dropped here; ConnectNow is the caller that needs
    // it.
    connect(cmdSave, &QPushButton::clicked, this, [this] { SaveServer(); });
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::close);
    connect(cmdConnect, &QPushButton::clicked, this, &frmServerEdit::ConnectNow);
    connect(cmdClear, &QPushButton::clicked, this, &frmServerEdit::ClearLastGoodServer);
    connect(cmdHelp, &QPushButton::clicked, this, &frmServerEdit::Help);

    // Has to follow the building of all panels, since it looks up the boxes that exist at that
    // moment. A box added to the window later would not be watched.
    watchChanges();
    ShowServerTabPanel(1);
    ShowOptionsTabPanel(1);
    // The designed size is the least; larger fonts make the window grow. The
    // border is fixed: the user does not size the window.
    const bool skinned = MainWindow().UseSkins();
    const QSize designed(TwipsToPixelsX(this, skinned ? 9200 : 8745), TwipsToPixelsY(this, skinned ? 5220 : 5060));
    // expandedTo takes the larger value for width and height separately. The stacked widgets
    // report the space of their largest page, so switching tabs never needs a larger window.
    setFixedSize(sizeHint().expandedTo(designed));
}

QLineEdit *frmServerEdit::line(const char *name)
{
    // The window is only the first parent: the layout the box is put into moves it to the widget
    // that layout serves. The object name is the name of the member that holds the box.
    auto *box = new QLineEdit(this);
    box->setObjectName(QLatin1String(name));
    return box;
}

// Every password box masks its text, the proxy's too (a password is never on
// show to whoever looks at the screen); Show gives the clear view on demand.
QWidget *frmServerEdit::password(QLineEdit *&box, const char *name)
{
    auto *holder = new QWidget(this);
    auto *h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    box = line(name);
    box->setEchoMode(QLineEdit::Password);
    auto *show = new QToolButton(holder);
    show->setObjectName(QLatin1String(name) + QStringLiteral("Show"));
    show->setText(QStringLiteral("Show"));
    show->setCheckable(true);
    show->setToolTip(QStringLiteral("Show or hide the password"));
    // The lambda runs long after this method has returned, so it captures a copy of the pointer
    // and not the reference parameter. The box is also the context of the connection, which ends
    // when the box is destroyed.
    QLineEdit *target = box;
    connect(show, &QToolButton::toggled, target,
            [target](bool on) { target->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    h->addWidget(box, 1);
    h->addWidget(show);
    return holder;
}

QCheckBox *frmServerEdit::check(const char *name, const QString &caption, const QString &tip)
{
    auto *c = new QCheckBox(caption, this);
    c->setObjectName(QLatin1String(name));
    if (!tip.isEmpty())
        c->setToolTip(tip);
    return c;
}

// Builds the main page: the server fields on the left, the nickname fields and start options on
// the right. It also wires the links between server box, port and TLS box, and the event filter of
// the two fields that take control codes.
QWidget *frmServerEdit::buildMain()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("picMain"));

    txtServerName = line("txtServerName");
    boldBox(txtServerName);
    txtPort = line("txtPort");
    // Fires on Enter or when the box loses the focus, not on each key, so a half-typed port is not
    // moved away while the user is still typing.
    connect(txtServerName, &QLineEdit::editingFinished, this, [this] { splitServerBox(); });
    txtQuitMessage = line("txtQuitMessage");
    txtIdentUser = line("txtIdentUser");
    txtFullName = line("txtFullName");
    QWidget *serverPassword = password(txtPassword, "txtPassword");
    // The caption's run of blanks only wrapped it onto two lines in a narrow
    // button; a line break does that here.
    auto *cmdAddServer = button(QStringLiteral("Choose Server\nfrom Full List"), "cmdAddServer",
                                QStringLiteral("Pick a Server from the Main IRC Server List"), this);
    chkSSL = check("chkSSL", QStringLiteral("Use SSL/TLS"),
                   QStringLiteral("Connect over TLS (usually port 6697); nothing is ever sent in plain text"));
    // The usual ports follow the box while the port is still a usual one.
    connect(chkSSL, &QCheckBox::toggled, this, [this](bool on) {
        // While Fill runs the stored port must stay as it is, even if it is not the usual one for
        // the stored TLS choice.
        if (!m_filling)
            txtPort->setText(PortAfterTlsChoice(txtPort->text(), on));
    });
    txtClientCert = line("txtClientCert");
    txtClientCert->setToolTip(QStringLiteral("A PEM file with your client certificate and its key, readable by you "
                                             "only (for networks that know you by your certificate)"));

    auto *server = new QGridLayout;
    server->setContentsMargins(6, 4, 6, 4);
    server->addWidget(label(QStringLiteral("Server Name:"), panel, true), 0, 0);
    server->addWidget(txtServerName, 0, 1, 1, 2);
    server->addWidget(label(QStringLiteral("Server Port:"), panel), 1, 0);
    server->addWidget(txtPort, 1, 1);
    // The button spans rows 1 and 2 beside port and password; that is why those two fields take
    // one column while the others take two.
    server->addWidget(cmdAddServer, 1, 2, 2, 1);
    server->addWidget(label(QStringLiteral("Server Password:"), panel), 2, 0);
    server->addWidget(serverPassword, 2, 1);
    server->addWidget(label(QStringLiteral("Quit Message:"), panel), 3, 0);
    server->addWidget(txtQuitMessage, 3, 1, 1, 2);
    server->addWidget(label(QStringLiteral("Ident Name:"), panel), 4, 0);
    server->addWidget(txtIdentUser, 4, 1, 1, 2);
    server->addWidget(label(QStringLiteral("Full Name:"), panel), 5, 0);
    server->addWidget(txtFullName, 5, 1, 1, 2);
    server->addWidget(chkSSL, 6, 1, 1, 2);
    server->addWidget(label(QStringLiteral("Client Certificate:"), panel), 7, 0);
    server->addWidget(txtClientCert, 7, 1, 1, 2);
    auto *required = label(QStringLiteral("Items in RED are Minimum Required."), panel, true);
    // Replaces the bold font that label() gave it with a larger one; the red from the palette
    // stays.
    required->setFont(designedFont("Arial", 12, true));
    server->addWidget(required, 8, 0, 1, 3);
    server->addWidget(note(QStringLiteral("The rest of the items will get filled with default values"), panel), 9, 0, 1, 3);
    server->setColumnStretch(1, 1);
    server->setRowStretch(10, 1);

    txtNickname = line("txtNickname");
    boldBox(txtNickname);
    txtAltNick = line("txtAltNick");
    txtAwayNick = line("txtAwayNick");
    QWidget *nickServ = password(txtNickServPass, "txtNickServPass");
    auto *nick = new QGridLayout;
    nick->setContentsMargins(6, 4, 6, 4);
    nick->addWidget(label(QStringLiteral("Nickname:"), panel, true), 0, 0);
    nick->addWidget(txtNickname, 0, 1);
    nick->addWidget(label(QStringLiteral("Alt. Nickname:"), panel), 1, 0);
    nick->addWidget(txtAltNick, 1, 1);
    nick->addWidget(label(QStringLiteral("Away Nick:"), panel), 2, 0);
    nick->addWidget(txtAwayNick, 2, 1);
    nick->addWidget(label(QStringLiteral("Nickserv Password:"), panel), 3, 0);
    nick->addWidget(nickServ, 3, 1);
    txtNickServMask = line("txtNickServMask");
    txtNickServMask->setToolTip(QStringLiteral("The password goes only to a NickServ whose nick!user@host matches this "
                                               "mask (* and ? are wildcards); empty: NickServ on the network's "
                                               "services host (services. and the server's domain)"));
    // The placeholder shows what an empty box stands for. It is not part of the text, so Fields
    // still reads an empty mask.
    txtNickServMask->setPlaceholderText(QStringLiteral("NickServ!*@services.<the server's domain>"));
    nick->addWidget(label(QStringLiteral("Nickserv Address:"), panel), 4, 0);
    nick->addWidget(txtNickServMask, 4, 1);
    nick->setColumnStretch(1, 1);

    chkServerLag = check("chkServerLag", QStringLiteral("Show Server Lag in Console"),
                         QStringLiteral("Show Server Lag in Console - Also /serverlag ON to turn on /serverlag OFF to turn off"));
    chkPopupChannel = check("chkPopupChannel", QStringLiteral("Popup Channels Folder on Connect"),
                            QStringLiteral("When connected will show the Favorite Channel List"));
    chkRejoin = check("chkRejoin", QStringLiteral("Rejoin Channels on Re-Connect"),
                      QStringLiteral("On server re-connect, re-join Open Channels (Other then AutoJoins)"));
    chkShowMOTD = check("chkShowMOTD", QStringLiteral("Show Server MOTD"), QStringLiteral("Show Server Message of the Day"));
    chkModeI = check("chkModeI", QStringLiteral("Set Mode +i on Connect"),
                     QStringLiteral("Automatically set mode +i on server connect"));
    chkAutoConnect = check("chkAutoConnect", QStringLiteral("Auto-Connect on Velmora Startup"),
                           QStringLiteral("Auto Connect this Server on Velmora Startup"));
    auto *options = new QVBoxLayout;
    options->setContentsMargins(6, 4, 6, 4);
    for (QCheckBox *c : {chkServerLag, chkPopupChannel, chkRejoin, chkShowMOTD, chkModeI, chkAutoConnect})
        options->addWidget(c);
    options->addStretch(1);

    auto *right = new QVBoxLayout;
    right->addWidget(group(QStringLiteral(" Nickname Information"), "picNick", nick, panel));
    right->addWidget(group(QStringLiteral("Startup Options"), "picOptions", options, panel), 1);
    auto *h = new QHBoxLayout(panel);
    h->setContentsMargins(4, 4, 4, 4);
    // Both halves have the same stretch, so they share the spare width equally.
    h->addWidget(group(QStringLiteral("Server Information"), "picServer", server, panel), 1);
    h->addLayout(right, 1);

    connect(cmdAddServer, &QPushButton::clicked, this, &frmServerEdit::ChooseFromFullList);
    // eventFilter handles the control-code keys for these boxes. A further box with that ability
    // needs the filter installed here and its name in the test there.
    txtFullName->installEventFilter(this);
    txtQuitMessage->installEventFilter(this);
    return panel;
}

// Builds the additional settings: a second tab strip over five pages, four of them lists and the
// middle one the AutoPerform text.
QWidget *frmServerEdit::buildExtra()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("picAdd"));
    m_optionsTab = new gnTab(panel);
    m_optionsTab->setObjectName(QStringLiteral("gnOptionsTab"));
    m_optionsTab->setFont(designedFont("MS Sans Serif", 8.25, false));
    m_optionsTab->setActiveTabBackColor(gnTab::SysHighlight);
    m_optionsTab->setActiveTabTextColor(gnTab::SysHighlightText);
    m_optionsTab->setSeperatorLineColor(gnTab::SysAppWorkspace);
    m_optionsTab->AddTab(QStringLiteral("Ignore List"), QStringLiteral("Ignore"), QStringLiteral("Ignore List for this Server"));
    m_optionsTab->AddTab(QStringLiteral("AutoJoin List"), QStringLiteral("AutoJoin"),
                         QStringLiteral("Channel AutoJoin List for this Server"));
    m_optionsTab->AddTab(QStringLiteral("AutoPerform"), QStringLiteral("AutoPerform"), QStringLiteral("Server AutoPerform List"));
    m_optionsTab->AddTab(QStringLiteral("Buddy List"), QStringLiteral("BuddyList"), QStringLiteral("Buddy List for this Server"));
    m_optionsTab->AddTab(QStringLiteral("Auto DCC Accept"), QStringLiteral("AutoAccept"),
                         QStringLiteral("AutoAccept List for this Server"));
    m_optionsTab->setFixedHeight(qMax(TwipsToPixelsY(this, gnTab::HeightTwips), fontMetrics().height() + 8));

    using Kind = ServerEditListPage::Kind;
    // The array holds only the list pages, so it has four entries for five tabs.
    // ShowOptionsTabPanel relies on this order when it looks for the box to focus.
    m_listPages[0] = new ServerEditListPage(Kind::Ignore, panel);
    m_listPages[1] = new ServerEditListPage(Kind::AutoJoin, panel);
    m_listPages[2] = new ServerEditListPage(Kind::Buddy, panel);
    m_listPages[3] = new ServerEditListPage(Kind::AutoAccept, panel);

    auto *perform = new QWidget(panel);
    perform->setObjectName(QStringLiteral("picAutoPerform"));
    txtAutoPerform = new QPlainTextEdit(perform);
    txtAutoPerform->setObjectName(QStringLiteral("txtAutoPerform"));
    txtAutoPerform->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the next control instead of putting a tab character into the commands.
    txtAutoPerform->setTabChangesFocus(true);
    // No cap on what is typed: the 256 characters once matched the longest
    // value the settings file could give back, and values are not cut now.
    txtAutoPerform->installEventFilter(this);
    chkAutoPerform = check("chkAutoPerform", QStringLiteral("Enable AutoPerform"), QString());
    auto *pv = new QVBoxLayout(perform);
    pv->setContentsMargins(4, 4, 4, 4);
    pv->addWidget(ServerEditHeader(QStringLiteral("AutoPerform on Server Connect"), perform));
    pv->addWidget(txtAutoPerform, 1);
    pv->addWidget(chkAutoPerform);

    m_pages = new QStackedWidget(panel);
    // Same order as the tabs above, with the AutoPerform page third. From there on the stack
    // position is one ahead of the array: the buddy page is 3 here and m_listPages[2].
    m_pages->addWidget(m_listPages[0]);
    m_pages->addWidget(m_listPages[1]);
    m_pages->addWidget(perform);
    m_pages->addWidget(m_listPages[2]);
    m_pages->addWidget(m_listPages[3]);

    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(m_optionsTab);
    v->addWidget(m_pages, 1);
    return panel;
}

QWidget *frmServerEdit::buildBnc()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("picBNC"));
    chkConnBNC = check("chkConnBNC", QStringLiteral("Connect with BNC Server"), QString());
    txtBNCServer = line("txtBNCServer");
    txtBNCPort = line("txtBNCPort");
    QWidget *pass = password(txtBNCPassword, "txtBNCPassword");
    txtBNCUser = line("txtBNCUser");
    auto *grid = new QGridLayout;
    grid->setContentsMargins(8, 6, 8, 6);
    grid->addWidget(chkConnBNC, 0, 0, 1, 2);
    auto *host = label(QStringLiteral("Server Name:"), panel);
    // Made bold by hand, because the required flag of label() would also colour it red, and red
    // marks the fields a server cannot be saved without.
    QFont f = host->font();
    f.setBold(true);
    host->setFont(f);
    grid->addWidget(host, 1, 0);
    grid->addWidget(txtBNCServer, 1, 1);
    grid->addWidget(label(QStringLiteral("Server Port:"), panel), 2, 0);
    grid->addWidget(txtBNCPort, 2, 1);
    grid->addWidget(label(QStringLiteral("BNC Password:"), panel), 3, 0);
    grid->addWidget(pass, 3, 1);
    grid->addWidget(label(QStringLiteral("BNC user:"), panel), 4, 0);
    grid->addWidget(txtBNCUser, 4, 1);
    grid->addWidget(note(QStringLiteral("BNC will autoconnect to IRC Server when connected with BNC Server. The "
                                        "ONBNCCONNECT script event will need to be used to send commands.  $bncserver "
                                        "$bncport $bncpass and $bncuser are identifiers that can be used."),
                         panel),
                    5, 0, 1, 2);
    return onePage(panel, grid, 5, QStringLiteral("BNC Server Information"), "picBNCServer");
}

QWidget *frmServerEdit::buildProxy()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("picProxy"));
    chkProxy = check("chkProxy", QStringLiteral("Connect with Proxy Server"), QString());
    optProxy = new QRadioButton(QStringLiteral("HTTP"), panel);
    optProxy->setObjectName(QStringLiteral("optProxy"));
    optSocks5 = new QRadioButton(QStringLiteral("Socks v5"), panel);
    optSocks5->setObjectName(QStringLiteral("optSocks5"));
    optSocks4 = new QRadioButton(QStringLiteral("Socks v4"), panel);
    optSocks4->setObjectName(QStringLiteral("optSocks4"));
    // The group ties the three choices together, so that picking one releases the other two.
    auto *kinds = new QButtonGroup(panel);
    for (QRadioButton *o : {optProxy, optSocks5, optSocks4})
        kinds->addButton(o);
    txtProxyServer = line("txtProxyServer");
    // Leaving this box lets eventFilter move a typed port to the port box.
    txtProxyServer->installEventFilter(this);
    txtProxyPort = line("txtProxyPort");
    txtProxyUserName = line("txtProxyUserName");
    QWidget *pass = password(txtProxyServerPassword, "txtProxyServerPassword");
    auto *grid = new QGridLayout;
    grid->setContentsMargins(8, 6, 8, 6);
    grid->addWidget(chkProxy, 0, 0, 1, 2);
    auto *radios = new QHBoxLayout;
    for (QRadioButton *o : {optProxy, optSocks5, optSocks4})
        radios->addWidget(o);
    radios->addStretch(1);
    grid->addLayout(radios, 1, 0, 1, 2);
    grid->addWidget(label(QStringLiteral("Proxy IP:"), panel), 2, 0);
    grid->addWidget(txtProxyServer, 2, 1);
    grid->addWidget(label(QStringLiteral("Proxy Port:"), panel), 3, 0);
    grid->addWidget(txtProxyPort, 3, 1);
    grid->addWidget(label(QStringLiteral("UserName:"), panel), 4, 0);
    grid->addWidget(txtProxyUserName, 4, 1);
    grid->addWidget(label(QStringLiteral("Password:"), panel), 5, 0);
    grid->addWidget(pass, 5, 1);
    return onePage(panel, grid, 5, QStringLiteral("Proxy Server Information"), "picProxyServer");
}

// Builds the SASL page. Its password may stay empty, in which case the placeholder and the tip
// point to the Nickserv Password.
QWidget *frmServerEdit::buildLogin()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("picLogin"));
    txtSaslAccount = line("txtSaslAccount");
    txtSaslAccount->setToolTip(QStringLiteral("The services account to log in to; empty: no login by PLAIN"));
    // This call sets txtSaslPassword, so it has to come before the two lines that use it.
    QWidget *pass = password(txtSaslPassword, "txtSaslPassword");
    txtSaslPassword->setPlaceholderText(QStringLiteral("the Nickserv Password"));
    txtSaslPassword->setToolTip(QStringLiteral("Empty: the Nickserv Password of the Main Settings is used"));
    cboSaslMechanism = new QComboBox(panel);
    cboSaslMechanism->setObjectName(QStringLiteral("cboSaslMechanism"));
    // The second argument is the stored value of the mechanism. Fill searches for it and Fields
    // returns it, so the captions can change without touching saved servers.
    cboSaslMechanism->addItem(QStringLiteral("PLAIN (account and password)"), clsServerSetting::SaslPlain());
    cboSaslMechanism->addItem(QStringLiteral("EXTERNAL (TLS client certificate)"), clsServerSetting::SaslExternal());
    chkSaslRequired = check("chkSaslRequired", QStringLiteral("Disconnect when the login fails"),
                            QStringLiteral("Without a login the connection ends; otherwise it goes on without one"));
    chkSaslPlainText = check("chkSaslPlainText", QStringLiteral("Send the password without TLS"),
                             QStringLiteral("PLAIN goes only over TLS or to this machine unless this is ticked: "
                                            "anyone on the way can read the password"));
    auto *grid = new QGridLayout;
    grid->setContentsMargins(8, 6, 8, 6);
    grid->addWidget(label(QStringLiteral("Mechanism:"), panel), 0, 0);
    grid->addWidget(cboSaslMechanism, 0, 1);
    grid->addWidget(label(QStringLiteral("Account:"), panel), 1, 0);
    grid->addWidget(txtSaslAccount, 1, 1);
    grid->addWidget(label(QStringLiteral("Password:"), panel), 2, 0);
    grid->addWidget(pass, 2, 1);
    grid->addWidget(chkSaslRequired, 3, 0, 1, 2);
    grid->addWidget(chkSaslPlainText, 4, 0, 1, 2);
    grid->addWidget(note(QStringLiteral("The login happens before the client joins any channel; once it succeeded, "
                                        "NickServ's request to identify is not answered."),
                         panel),
                    5, 0, 1, 2);
    return onePage(panel, grid, 5, QStringLiteral("SASL Login"), "picSasl");
}

void frmServerEdit::watchChanges()
{
    // One handler serves all the boxes. It only ever sets the flag: typing a text back to what it
    // was still counts as a change.
    const auto mark = [this] {
        if (!m_filling)
            m_changed = true;
    };
    // findChildren searches all levels below the window, so the boxes inside the panels are found
    // as well.
    for (QLineEdit *box : findChildren<QLineEdit *>())
        connect(box, &QLineEdit::textChanged, this, mark);
    for (QCheckBox *box : findChildren<QCheckBox *>())
        connect(box, &QCheckBox::toggled, this, mark);
    for (QRadioButton *o : {optProxy, optSocks5, optSocks4})
        connect(o, &QRadioButton::toggled, this, mark);
    connect(txtAutoPerform, &QPlainTextEdit::textChanged, this, mark);
    connect(cboSaslMechanism, &QComboBox::currentIndexChanged, this, mark);
    for (ServerEditListPage *p : m_listPages)
        connect(p, &ServerEditListPage::changed, this, mark);
}

// Finds a list page by its kind rather than by its place in the array. Fill and Fields use the
// result without a null check, so each kind they ask for needs a page made in buildExtra.
ServerEditListPage *frmServerEdit::Page(ServerEditListPage::Kind kind) const
{
    for (ServerEditListPage *p : m_listPages)
        if (p->PageKind() == kind)
            return p;
    return nullptr;
}

// ---- Filling and reading -----------------------------------------------------

void frmServerEdit::Fill(const ServerEditorRequest &request)
{
    // Has to be on before the first box is set, since each setText and setChecked below can send
    // the signals that watchChanges and the TLS box listen to.
    m_filling = true;
    m_newServer = request.NewServer;
    m_addServer = request.AddServer;
    // -1 and a null record mean there is no stored entry. SaveServer and ClearLastGoodServer look
    // at m_newServer before they work with the key.
    m_entryKey = request.NewServer ? -1 : request.EntryKey;
    m_record = request.NewServer ? nullptr : request.Record;
    setWindowTitle(request.Caption.isEmpty() ? QStringLiteral("Server Editor") : request.Caption);
    const ServerEditorFields &f = request.Fields;
    // A field missing from this list would keep the text of the entry shown before when the window
    // is refilled, and the next save would store it with the wrong server.
    const QList<QPair<QLineEdit *, QString>> texts{
        {txtServerName, f.txtServerName}, {txtPort, f.txtPort}, {txtPassword, f.txtPassword},
        {txtNickname, f.txtNickname}, {txtAltNick, f.txtAltNick}, {txtAwayNick, f.txtAwayNick},
        {txtNickServPass, f.txtNickServPass}, {txtNickServMask, f.txtNickServMask},
        {txtFullName, f.txtFullName}, {txtIdentUser, f.txtIdentUser},
        {txtQuitMessage, f.txtQuitMessage}, {txtBNCServer, f.txtBNCServer}, {txtBNCPort, f.txtBNCPort},
        {txtBNCUser, f.txtBNCUser}, {txtBNCPassword, f.txtBNCPassword}, {txtProxyServer, f.txtProxyServer},
        {txtProxyPort, f.txtProxyPort}, {txtProxyUserName, f.txtProxyUserName},
        {txtProxyServerPassword, f.txtProxyServerPassword}, {txtClientCert, f.txtClientCert},
        {txtSaslAccount, f.txtSaslAccount}, {txtSaslPassword, f.txtSaslPassword}};
    for (const auto &[box, text] : texts)
        box->setText(text);
    const QList<QPair<QCheckBox *, bool>> checks{
        {chkShowMOTD, f.chkShowMOTD}, {chkModeI, f.chkModeI}, {chkRejoin, f.chkRejoin},
        {chkServerLag, f.chkServerLag}, {chkPopupChannel, f.chkPopupChannel}, {chkAutoConnect, f.chkAutoConnect},
        {chkConnBNC, f.chkConnBNC}, {chkProxy, f.chkProxy}, {chkAutoPerform, f.chkAutoPerform},
        {Page(ServerEditListPage::Kind::Ignore)->EnableBox(), f.chkIgnore},
        {Page(ServerEditListPage::Kind::AutoJoin)->EnableBox(), f.chkAutojoin},
        {Page(ServerEditListPage::Kind::Buddy)->EnableBox(), f.chkBuddyList},
        {Page(ServerEditListPage::Kind::AutoAccept)->EnableBox(), f.chkAutoAccept},
        {chkSaslRequired, f.chkSaslRequired}, {chkSaslPlainText, f.chkSaslPlainText}};
    for (const auto &[box, on] : checks)
        box->setChecked(on);
    // The toggle may fire after the port has been filled in; m_filling stops it from rewriting
    // that port.
    chkSSL->setChecked(f.chkSSL);
    // No button of the group on: clear all three through exclusivity off.
    for (QRadioButton *o : {optProxy, optSocks5, optSocks4}) {
        o->setAutoExclusive(false);
        o->setChecked(false);
        o->setAutoExclusive(true);
    }
    // 1 is HTTP, 2 Socks v5 and 3 Socks v4, the same numbers that Fields gives back.
    if (f.proxyOption == 1)
        optProxy->setChecked(true);
    else if (f.proxyOption == 2)
        optSocks5->setChecked(true);
    else if (f.proxyOption == 3)
        optSocks4->setChecked(true);
    Page(ServerEditListPage::Kind::Ignore)->SetRows(f.lvIgnore);
    Page(ServerEditListPage::Kind::AutoJoin)->SetAutoJoinRows(f.lvAutoJoin);
    Page(ServerEditListPage::Kind::Buddy)->SetRows(f.lvBuddyList);
    Page(ServerEditListPage::Kind::AutoAccept)->SetRows(f.lvAutoAccept);
    txtAutoPerform->setPlainText(f.txtAutoPerform);
    // findData returns -1 for a mechanism it does not know, and qMax turns that into 0, the PLAIN
    // entry, so the list is never left without a choice.
    cboSaslMechanism->setCurrentIndex(qMax(0, cboSaslMechanism->findData(f.saslMechanism)));
    m_serverTab->setSelectedTab(QStringLiteral("Main"));
    m_optionsTab->setSelectedTab(QStringLiteral("Ignore"));
    // Cleared as the last step before filling ends: the entry as loaded is the state that later
    // changes are measured against.
    m_changed = false;
    m_filling = false;
}

// Reads the boxes exactly as they stand, without trimming or defaults; SaveServer applies those to
// the copy it gets. A field left out here would be saved with its default value whatever the box
// shows.
ServerEditorFields frmServerEdit::Fields() const
{
    ServerEditorFields f;
    f.txtServerName = txtServerName->text();
    f.txtPort = txtPort->text();
    f.txtPassword = txtPassword->text();
    f.txtNickname = txtNickname->text();
    f.txtAltNick = txtAltNick->text();
    f.txtAwayNick = txtAwayNick->text();
    f.txtNickServPass = txtNickServPass->text();
    f.txtNickServMask = txtNickServMask->text();
    f.txtFullName = txtFullName->text();
    f.txtIdentUser = txtIdentUser->text();
    f.txtQuitMessage = txtQuitMessage->text();
    f.txtBNCServer = txtBNCServer->text();
    f.txtBNCPort = txtBNCPort->text();
    f.txtBNCUser = txtBNCUser->text();
    f.txtBNCPassword = txtBNCPassword->text();
    f.txtProxyServer = txtProxyServer->text();
    f.txtProxyPort = txtProxyPort->text();
    f.txtProxyUserName = txtProxyUserName->text();
    f.txtProxyServerPassword = txtProxyServerPassword->text();
    f.txtAutoPerform = txtAutoPerform->toPlainText();
    f.chkShowMOTD = chkShowMOTD->isChecked();
    f.chkModeI = chkModeI->isChecked();
    f.chkRejoin = chkRejoin->isChecked();
    f.chkServerLag = chkServerLag->isChecked();
    f.chkPopupChannel = chkPopupChannel->isChecked();
    f.chkAutoConnect = chkAutoConnect->isChecked();
    f.chkSSL = chkSSL->isChecked();
    f.txtClientCert = txtClientCert->text();
    f.chkConnBNC = chkConnBNC->isChecked();
    f.chkProxy = chkProxy->isChecked();
    f.chkAutoPerform = chkAutoPerform->isChecked();
    f.chkIgnore = Page(ServerEditListPage::Kind::Ignore)->EnableBox()->isChecked();
    f.chkAutojoin = Page(ServerEditListPage::Kind::AutoJoin)->EnableBox()->isChecked();
    f.chkBuddyList = Page(ServerEditListPage::Kind::Buddy)->EnableBox()->isChecked();
    f.chkAutoAccept = Page(ServerEditListPage::Kind::AutoAccept)->EnableBox()->isChecked();
    // The first checked button decides; 0 means that none is.
    f.proxyOption = optProxy->isChecked() ? 1 : optSocks5->isChecked() ? 2 : optSocks4->isChecked() ? 3 : 0;
    f.lvIgnore = Page(ServerEditListPage::Kind::Ignore)->Rows();
    f.lvAutoJoin = Page(ServerEditListPage::Kind::AutoJoin)->AutoJoinRows();
    f.lvBuddyList = Page(ServerEditListPage::Kind::Buddy)->Rows();
    f.lvAutoAccept = Page(ServerEditListPage::Kind::AutoAccept)->Rows();
    f.txtSaslAccount = txtSaslAccount->text();
    f.txtSaslPassword = txtSaslPassword->text();
    f.saslMechanism = cboSaslMechanism->currentData().toString();
    f.chkSaslRequired = chkSaslRequired->isChecked();
    f.chkSaslPlainText = chkSaslPlainText->isChecked();
    return f;
}

// "host:port" (or "[v6]:port") typed into the server box goes to both boxes.
void frmServerEdit::splitServerBox()
{
    // "host:6697" leaves "host" in the server box and puts 6697 in the port box. Without a port in
    // the text both boxes keep what they hold.
    const ServerAddress address = SplitServerAddress(txtServerName->text());
    if (address.port.isEmpty())
        return;
    // Setting the text from code does not send editingFinished, so this cannot call itself again.
    txtServerName->setText(address.host);
    txtPort->setText(address.port);
}

// ---- Panels -----------------------------------------------------------------

void frmServerEdit::ShowServerTabPanel(int index)
{
    // Numbers outside 1 to 5 leave the present panel on show.
    if (index >= 1 && index <= 5)
        m_panels->setCurrentIndex(index - 1);
}

void frmServerEdit::ShowOptionsTabPanel(int index)
{
    if (index < 1 || index > 5)
        return;
    m_pages->setCurrentIndex(index - 1);
    // The third tab has no list page, so the array index shifts after it: tabs 1 and 2 use entries
    // 0 and 1, tabs 4 and 5 use entries 2 and 3. The cast gives both branches of the choice one
    // common type.
    QWidget *box = index == 3 ? static_cast<QWidget *>(txtAutoPerform)
                              : m_listPages[index < 3 ? index - 1 : index - 2]->EntryBox();
    box->setFocus();
}

// ---- Buttons ----------------------------------------------------------------

int frmServerEdit::SaveServer()
{
    // Declared outside the guarded block, so it still holds 0 when that block is left early.
    int saved = 0;
    Guarded(Module, QStringLiteral("cmdSave_Click"), [&] {
        // A shortcut can start the save while the server box still has the focus, before
        // editingFinished has split its text.
        splitServerBox();
        ServerEditorFields f = Fields();
        // Blanks alone count as empty. Nothing is reported; the red captions show which fields are
        // needed.
        if (f.txtNickname.trimmed().isEmpty() || f.txtServerName.trimmed().isEmpty())
            return;
        // The boxes show the defaults and trimming before the auto-join
        // question, so a Yes leaves them filled in.
        ApplyServerEditorDefaults(f);
        // A port the connection could not use is refused here, not at connect.
        if (const bool inServerBox = SplitServerAddress(f.txtServerName).badPort;
            inServerBox || !IsServerPort(f.txtPort)) {
            prompter().MessageBox(QStringLiteral("You must enter a port from 1 to 65535"),
                                  int(Prompter::OkOnly) + int(Prompter::Exclamation), QStringLiteral("Server Port"));
            (inServerBox ? txtServerName : txtPort)->setFocus();
            return;
        }
        // Only boxes whose text differs are written, which leaves the cursor of the others alone
        // and sends no change signal for them. The pointers lead into f, which outlives the loop.
        for (const auto &[box, text] : {std::pair{txtServerName, &f.txtServerName}, {txtPort, &f.txtPort},
                                        {txtNickname, &f.txtNickname}, {txtAltNick, &f.txtAltNick},
                                        {txtAwayNick, &f.txtAwayNick}, {txtFullName, &f.txtFullName},
                                        {txtIdentUser, &f.txtIdentUser}, {txtQuitMessage, &f.txtQuitMessage},
                                        {txtBNCPort, &f.txtBNCPort}, {txtProxyPort, &f.txtProxyPort}})
            if (box->text() != *text)
                box->setText(*text);
        // With the AutoJoin page in front the user has already seen it. So after a Yes the second
        // Save goes through even if the list is still empty, and the question does not come up in
        // a circle.
        const bool onAutoJoinPage = m_serverTab->SelectedTab() == QLatin1String("Extra") &&
                                    m_optionsTab->SelectedTab() == QLatin1String("AutoJoin");
        if (m_newServer && f.lvAutoJoin.isEmpty() && !onAutoJoinPage) {
            QPointer<frmServerEdit> self(this);
            const int answer = prompter().MessageBox(
                QStringLiteral("Do you wish to add any Channel to automatically join when the server connects?"),
                Prompter::YesNo, QStringLiteral("Add Autojoin Channels"));
            // The window may be gone after the question, and then no member may be touched.
            // Returning is still fine, as the result is a local variable.
            if (!self)
                return;
            if (answer == Prompter::Yes) {
                m_serverTab->setSelectedTab(QStringLiteral("Extra"));
                m_optionsTab->setSelectedTab(QStringLiteral("AutoJoin"));
                // The save stops here with 0, so Connect Now does not connect either until the
                // user saves again.
                return;
            }
        }
        SaveServerTarget target;
        target.NewServer = m_newServer;
        target.EntryKey = m_entryKey;
        target.Record = m_record;
        target.AddServer = m_addServer;
        // Entry keys count from 0 and positions from 1: key 4 is position 5. A new server has no
        // connection yet and gets 0.
        target.ConnectionKey = m_newServer ? 0 : OpenConnectionKey(m_entryKey + 1);
        // The leading colons are needed: inside the class the plain name means this method, which
        // takes no arguments.
        const SaveServerResult r = ::SaveServer(f, target);
        // Left without a message, like the check for empty fields at the top.
        if (r.Status == SaveServerStatus::MissingRequired)
            return;
        if (r.Status != SaveServerStatus::Saved) {
            prompter().MessageBox(r.Error, int(Prompter::OkOnly) + int(Prompter::Critical), QStringLiteral("Server Editor"));
            return;
        }
        saved = r.Position;
        // A copy of the shared pointer keeps the host alive during its own call, whatever that
        // call does to the editor.
        const std::shared_ptr<ServerEditHost> host = m_host;
        host->FavoriteSaved(r.Position, m_newServer);
        // A server just added has no open connection that could need the new settings.
        if (!m_newServer)
            UpdateOpenConnections(r.Position, f);
        if (MainWindow().ShowBuddyList())
            MainWindow().RefreshBuddyList();
        // The text is stored now, so the flag goes down before the window closes.
        m_changed = false;
        close();
    });
    return saved;
}

void frmServerEdit::ConnectNow()
{
    Guarded(Module, QStringLiteral("cmdConnect_Click"), [&] {
        // Taken before the save, because a successful save closes the editor; the host must
        // outlast it for the call below.
        const std::shared_ptr<ServerEditHost> host = m_host;
        const int position = SaveServer();
        // Positions start at 1, so 0 safely stands for a save that did not happen, and then
        // nothing is connected.
        if (position > 0)
            host->ConnectFavorite(position);
    });
}

void frmServerEdit::ClearLastGoodServer()
{
    if (!m_newServer && m_entryKey >= 0) {
        const auto fav = program().FavoriteServers;
        // The entry must still be where it was when the editor opened.
        if (fav && fav->Item(qint16(m_entryKey)) == m_record && ::ClearLastGoodServer(m_entryKey + 1)) {
            QPointer<frmServerEdit> self(this);
            prompter().MessageBox(QStringLiteral("Last Good Server Erased, will start back at #1"), Prompter::OkOnly,
                                  QCoreApplication::applicationName());
            if (!self)
                return;
        }
    }
    // Reached also when there was nothing to clear, so the focus leaves the button either way.
    txtServerName->setFocus();
}

void frmServerEdit::Help()
{
    m_host->ShowHelp();
}

void frmServerEdit::ChooseFromFullList()
{
    // The callback may run after the editor has been closed; the lambda holds its own QPointer and
    // then does nothing.
    QPointer<frmServerEdit> self(this);
    frmServerList::ShowList(this, [self](const QString &address, const QString &port) {
        if (!self)
            return;
        self->txtServerName->setText(address);
        // A "+port" row of the list speaks TLS there, a plain row does not.
        const bool tls = port.startsWith(QLatin1Char('+'));
        // The TLS box comes before the port: toggling it may rewrite the port to the usual one,
        // and the port from the list has to win. "+7000" ticks the box and leaves 7000 in the port
        // box, "7000" clears the box and leaves the same port.
        self->chkSSL->setChecked(tls);
        self->txtPort->setText(tls ? port.mid(1) : port);
    });
}

void frmServerEdit::splitProxyHost()
{
    const QString text = txtProxyServer->text();
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    // Both parts are cut from the text read at the start. "proxy:1080" becomes the port 1080 and
    // the host "proxy"; a text without a colon is left alone.
    txtProxyPort->setText(text.mid(colon + 1));
    txtProxyServer->setText(text.left(colon));
}

// Watches the boxes that installed it as a filter: the proxy box for leaving it, and three text
// fields for keys that enter control codes.
bool frmServerEdit::eventFilter(QObject *watched, QEvent *event)
{
    // The event is looked at but not held back; it goes on to the box, which has to learn that it
    // lost the focus.
    if (watched == txtProxyServer && event->type() == QEvent::FocusOut)
        splitProxyHost();
    if (event->type() == QEvent::KeyPress &&
        (watched == txtFullName || watched == txtQuitMessage || watched == txtAutoPerform)) {
        auto *key = static_cast<QKeyEvent *>(event);
        int code = key->key();
        // True means the key has been dealt with. Returning true keeps it from the box, which
        // would otherwise act on the same key again.
        if (ControlCodeKey(static_cast<QWidget *>(watched), code, key->modifiers()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void frmServerEdit::paintEvent(QPaintEvent *event)
{
    // Asked at each repaint, whereas the margins that leave room for the frame are set once in the
    // constructor.
    if (MainWindow().UseSkins())
        PaintSkinFrame(this);
    QDialog::paintEvent(event);
}
