// The settings dialog's window, page list, tab strip, palette and the 24 page
// panels with their controls.
#include "settings/frmSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "settings/SettingsPalette.h"
#include "windows/Twips.h"
#include "windows/gnTab.h"

namespace {

struct SlotInfo {
    const char *caption;
};

// Captions of the 59 colour slotList (41-55: the caption beside each box).
constexpr std::array<const char *, ColorSlotCount> slotCaptions{
    "Channel Message", "Channel Action", "Own Text", "Notices", "User Part", "User Join", "User Kicked",
    "Mode Change", "Topic Change", "Channel Info", "MOTD", "Server Message", "Error Message", "Ping Pong", "Whois",
    "Echo", "Server Mode", "Error", "Connected", "Disconnected", "Nickname Change", "User Quit", "User Invite",
    "User Notify", "Regular User", "Voiced User", "HalfOp User", "Op User", "Current Channel", "Channel Message",
    "Current Join", "Current Part/Quit", "Misc. Message", "Nickname Highlight", "Main Foreground",
    "Highlight Foreground", "Server Notice", "Input Box", "Nicklist Caption", "ServerList Caption",
    "ServerList Data", "Console", "Channel", "Query", "Topic", "DccChat", "Console Text", "Channel Text",
    "Query Text", "Topic Text", "DccChat Text", "InputBox", "Nicklist Caption", "ServerList Caption", "Nick List",
    "Server List", "Chan Admin", "Chan Owner", "Chan SOP"};

// Builds a heading strip in the system highlight colours. A plain QLabel does not paint its own
// background, so setAutoFillBackground is what makes the Window colour show. The colours are taken
// from the label's palette when it is made and then set explicitly, so they stay fixed from then
// on. A null parent is allowed when the label goes straight into a layout that will later belong
// to a panel.
QLabel *titleBar(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont f(QStringLiteral("Arial"), 9);
    f.setBold(true);
    label->setFont(f);
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
    pal.setColor(QPalette::WindowText, pal.color(QPalette::HighlightedText));
    label->setPalette(pal);
    return label;
}

// Starts from the label's own font and changes only the weight, so family and size follow the
// application font. The label has no parent yet; it gains one when the layout holding it is
// attached to a panel.
QLabel *bold(const QString &text)
{
    auto *label = new QLabel(text);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

// Lays the widgets out from left to right in the order given. With stretch left true, spare width
// gathers after the last widget and the controls stay packed to the left. Passing false lets a
// line edit grow instead, which the path fields with a browse button need to fill the page. The
// returned layout has no owner until the caller adds it to another layout, and that step also
// gives the widgets their parent.
QHBoxLayout *row(std::initializer_list<QWidget *> widgets, bool stretch = true)
{
    auto *h = new QHBoxLayout;
    h->setContentsMargins(0, 0, 0, 0);
    for (QWidget *w : widgets)
        h->addWidget(w);
    if (stretch)
        h->addStretch(1);
    return h;
}

// The cast is unchecked and holds because makePanel gives each panel a QVBoxLayout. Call it only
// with a widget that came from makePanel, and change this function too if the panel layout ever
// becomes another class.
QVBoxLayout *vbox(QWidget *panel)
{
    return static_cast<QVBoxLayout *>(panel->layout());
}

} // namespace

// Registers a control under its name, both as the Qt object name and as the key in m_controls, and
// hands back the same pointer with its exact type so that callers can go on configuring it. Names
// share one map across all pages, so each must be unique in the whole dialog. The map holds
// different widget classes under one value type, so a reader has to cast back to the class created
// here.
template <class T> T *frmSettings::add(T *widget, const QString &name)
{
    widget->setObjectName(name);
    m_controls.insert(name, widget);
    return widget;
}

// The box is created without a parent. The caller has to put it into a panel's layout, which then
// makes the panel its owner.
QCheckBox *frmSettings::check(const QString &name, const QString &caption)
{
    return add(new QCheckBox(caption), name);
}

// Like check, this returns an unparented but already registered control. The field starts empty
// and has no length limit or validator, so whatever reads it must cope with empty or non-numeric
// text, also in the fields meant for numbers.
QLineEdit *frmSettings::line(const QString &name)
{
    return add(new QLineEdit, name);
}

// Push buttons inside a QDialog are auto-default unless told otherwise, so pressing Enter in a
// line edit could click one of them. Turning that off keeps Enter from triggering Cancel, Remove
// or a browse button by accident.
QPushButton *frmSettings::button(const QString &name, const QString &caption)
{
    auto *b = add(new QPushButton(caption), name);
    b->setAutoDefault(false);
    return b;
}

// Creates one page and files it in m_panels under its index, which is the page's identity; the
// order in which pages are built does not matter. It relies on m_pageArea and m_pageLayout being
// set and on m_panels already having room for the index, so it may run only after buildWindow has
// done both. Every page goes into the same layout, where hidden widgets take no space, so the one
// that is shown gets the area to itself.
QWidget *frmSettings::makePanel(int index, const QString &title)
{
    auto *panel = new QWidget(m_pageArea);
    panel->setObjectName(QStringLiteral("picSettings%1").arg(index));
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    // An empty title leaves the bar out. Pages 0 and 18 use this to add their own bars further
    // down, and others such as 6, 19 and 20 go without one.
    if (!title.isEmpty())
        v->addWidget(titleBar(title, panel));
    m_panels[index] = panel;
    m_pageLayout->addWidget(panel);
    // An explicit hide is remembered by Qt, so the page stays hidden when the dialog itself is
    // shown. Without it all pages would appear stacked on top of each other.
    panel->hide();
    return panel;
}

// Sets up the frame first and the pages second. The page list and a dividing line stand on the
// left; on the right, from top to bottom, come the tab strip, the page area and a row with the
// palette and the Cancel and Save buttons. The frame's own widgets are kept in members and named
// directly, so m_controls does not know them; the two buttons are in it because they are made
// through button.
void frmSettings::buildWindow()
{
    setWindowTitle(QStringLiteral("Velmora Settings"));
    // CustomizeWindowHint switches off the default title bar hints, leaving just the ones listed:
    // a title and a close button, with no minimise or maximise. Changing the flags hides a window
    // that is already visible, so this belongs before the first show.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    setSizeGripEnabled(false);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    m_pages = new QListWidget(this);
    m_pages->setObjectName(QStringLiteral("lvSelection"));
    m_pages->setSelectionMode(QAbstractItemView::SingleSelection);
    outer->addWidget(m_pages);
    auto *line = new QFrame(this);
    line->setObjectName(QStringLiteral("lnSplit"));
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);

    auto *right = new QVBoxLayout;
    outer->addLayout(right, 1);
    m_optionTab = new gnTab(this);
    m_optionTab->setObjectName(QStringLiteral("OptionTab"));
    QFont tabFont(QStringLiteral("MS Sans Serif"));
    // The size is fractional, so it needs setPointSizeF; setPointSize takes whole points only.
    tabFont.setPointSizeF(8.25);
    m_optionTab->setFont(tabFont);
    m_optionTab->setActiveTabBackColor(gnTab::SysHighlight);
    m_optionTab->setActiveTabTextColor(gnTab::SysHighlightText);
    m_optionTab->setSeperatorLineColor(gnTab::SysAppWorkspace);
    right->addWidget(m_optionTab);
    m_pageArea = new QWidget(this);
    m_pageLayout = new QVBoxLayout(m_pageArea);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives spare height to the page area, while the tab strip above and the
    // palette row below keep the height they ask for.
    right->addWidget(m_pageArea, 1);

    // The palette and the selected colour labels belong to the window and not to a page, so one
    // palette can serve the colour pages as well as the highlight editor on page 18.
    m_palette = new SettingsPalette(this);
    m_colorSelectedCaption = new QLabel(QStringLiteral("Color Selected:"), this);
    m_colorSelectedCaption->setObjectName(QStringLiteral("Label39"));
    m_colorSelected = new QLabel(QStringLiteral("Color Selected"), this);
    m_colorSelected->setObjectName(QStringLiteral("lblColorSelected"));
    auto *selected = new QVBoxLayout;
    selected->addWidget(m_colorSelectedCaption);
    selected->addWidget(m_colorSelected);
    selected->addStretch(1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_palette);
    bottom->addLayout(selected, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addStretch(1);
    auto *cancel = button(QStringLiteral("cmdCancel"), QStringLiteral("Cancel"));
    auto *save = button(QStringLiteral("cmdSave"), QStringLiteral("Save"));
    // The width is given in twips, 1440 to the inch, so 1170 comes to 78 pixels at 96 dots per
    // inch. Taking the larger of that and the button's own minimum keeps the caption from being
    // cut off when the font or style needs more room.
    for (QPushButton *b : {cancel, save})
        b->setMinimumWidth(std::max(TwipsToPixelsX(b, 1170), b->minimumSizeHint().width()));
    buttons->addLayout(row({cancel, save}, false));
    bottom->addLayout(buttons);
    right->addLayout(bottom);

    // Sizes the vector and clears it in one step. This must come before the builders below, since
    // makePanel assigns by index and does not grow the vector. Between them the builders fill the
    // indexes 0 to 23, each exactly once.
    m_panels.fill(nullptr, PanelCount);
    buildColorPanels();
    buildProgramPanel();
    buildServerPanel();
    buildFontPanel();
    buildDccPanels();
    buildAwayPanel();
    buildThemePanel();
    buildLogPanel();
    buildEventPanel();
    buildFloodPanel();
    buildSoundPanel();
    buildHighlightPanels();
    buildNickListPanel();
    buildViewPanels();
    buildLanguagePanel();
    // This has to follow the last builder. Panels are appended to the layout, so one added after
    // the stretch would sit below the empty space instead of at the top of the page area.
    m_pageLayout->addStretch(1);
}

// Builds the four colour pages, 0, 1, 2 and 8, from one shared label factory. Page 0 shows 29
// slots, page 1 shows 7, page 2 shows 8 and page 8 shows 15, which adds up to all 59 with none
// repeated. A new slot needs a caption in the table and a place on one of these pages, otherwise
// its entry in m_colorLabels is never set here.
void frmSettings::buildColorPanels()
{
    // The captions are copied before any label is made because makeLabel and the boxes on page 8
    // read them from m_slotCaptions.
    for (int s = 0; s < ColorSlotCount; ++s)
        m_slotCaptions[size_t(s)] = QString::fromLatin1(slotCaptions[size_t(s)]);
    // Makes the label for one slot and records it twice: by number in m_colorLabels and by name in
    // m_controls, so slot 7 is also found as lblColor7. The flag passed to the constructor is true
    // for slots 41 to 55, the ones whose caption stands beside the box as a separate label. Call
    // it once per slot, since a second call would replace the first label in m_colorLabels.
    const auto makeLabel = [&](int s) {
        auto *label = new SettingsColorLabel(m_slotCaptions[size_t(s)], s >= 41 && s <= 55);
        label->setObjectName(QStringLiteral("lblColor%1").arg(s));
        m_colorLabels[size_t(s)] = label;
        m_controls.insert(label->objectName(), label);
        // The slot number is captured by value because the lambda outlives this call; a reference
        // to the parameter would dangle by the time of the first click.
        connect(label, &SettingsColorLabel::Clicked, this, [this, s] { ChooseSlot(s); });
        return label;
    };
    // Puts a title and its slots one below the other in a single grid column. The row counter is
    // taken by reference, so the next group in that column carries on where this one stopped. In
    // the left column the first title takes row 0 and slots 0 to 3 take rows 1 to 4; the counter
    // is then 5, which becomes the row of the second title.
    const auto group = [&](QGridLayout *grid, int column, int &gridRow, const QString &title,
                           std::initializer_list<int> slotList) {
        grid->addWidget(titleBar(title, nullptr), gridRow++, column);
        for (int s : slotList)
            grid->addWidget(makeLabel(s), gridRow++, column);
    };

    QWidget *p0 = makePanel(0, QString());
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(1);
    int left = 0, middle = 0, right = 0;
    group(grid, 0, left, QStringLiteral(" Channel Data"), {0, 1, 2, 3});
    group(grid, 0, left, QStringLiteral(" Channel Events"), {4, 5, 6, 7, 8, 9});
    group(grid, 1, middle, QStringLiteral(" Server Data"), {10, 11, 12, 13, 14, 15, 16});
    group(grid, 1, middle, QStringLiteral(" Socket Events"), {17, 18, 19});
    // Slot 36, Server Notice, is listed here by subject although its number lies outside the run.
    // The numbers identify the colours, so regroup by editing these lists and leave the numbering
    // alone.
    group(grid, 2, right, QStringLiteral(" Server Events"), {20, 21, 22, 23, 36});
    group(grid, 2, right, QStringLiteral(" Other/Misc"), {37, 38, 39, 40});
    // The counter for the right column now stands at 11, the first free row, as two titles and
    // nine slots fill rows 0 to 10.
    grid->addWidget(button(QStringLiteral("cmdResetColors"), QStringLiteral("Reset All Colors")), right, 2);
    // The counters end at 12, 12 and 11, so row 13 gets the stretch. That row is empty and soaks
    // up the spare height, which keeps the labels close together at the top.
    grid->setRowStretch(std::max({left, middle, right}) + 1, 1);
    // Until this point the grid belongs to nobody and its widgets have no parent. Adding it to the
    // page's layout hands both over to the page.
    vbox(p0)->addLayout(grid);

    QWidget *p1 = makePanel(1, QStringLiteral(" Nicklist Colors"));
    // The list is written out because the seven nicklist colours are not consecutive: the Admin,
    // Owner and SOP slots are 56 to 58, at the end of the table.
    for (int s : {24, 25, 26, 27, 56, 57, 58})
        vbox(p1)->addLayout(row({makeLabel(s)}));
    vbox(p1)->addStretch(1);

    QWidget *p2 = makePanel(2, QStringLiteral(" Channel Bar Colors"));
    // Wrapping each label in a row with a stretch keeps it at its natural width; added directly,
    // it would be widened to fill the page.
    for (int s = 28; s <= 35; ++s)
        vbox(p2)->addLayout(row({makeLabel(s)}));
    vbox(p2)->addStretch(1);

    QWidget *p8 = makePanel(8, QStringLiteral("  Background Colors - Select Small Box to Change"));
    auto *boxes = new QGridLayout;
    // The 15 boxes run downwards in columns of eight, and each takes two grid columns, one for the
    // box and one for its caption. Slot 48 gives i = 7 and lands in row 7, columns 0 and 1; slot
    // 49 gives i = 8 and starts again in row 0, columns 2 and 3; slot 55 ends in row 6.
    for (int s = 41; s <= 55; ++s) {
        const int i = s - 41;
        // The caption is an ordinary label with no click handler and no entry in m_controls.
        // Choosing a slot on this page therefore works through the box and not through its text.
        auto *caption = new QLabel(m_slotCaptions[size_t(s)]);
        caption->setObjectName(QStringLiteral("lblColor2_%1").arg(s));
        boxes->addWidget(makeLabel(s), i % 8, (i / 8) * 2);
        boxes->addWidget(caption, i % 8, (i / 8) * 2 + 1);
    }
    // Column 3 holds the captions of the second pair, so the spare width falls to its right and
    // both columns of boxes stay next to their text.
    boxes->setColumnStretch(3, 1);
    vbox(p8)->addLayout(boxes);
    vbox(p8)->addStretch(1);
}

// As in the other page builders, controls are only created, named and placed here. No setting is
// read, so boxes start unchecked and fields empty until values are put in through m_controls.
void frmSettings::buildProgramPanel()
{
    QWidget *p = makePanel(3, QStringLiteral("  Main Settings"));
    auto *v = vbox(p);
    v->addWidget(check(QStringLiteral("chkSaveWindow"), QStringLiteral("Save Window Sizes/Positions on Exit")));
    // The key is spelt ChkTime with a capital C, unlike most of its neighbours. Look-ups by
    // QString are case sensitive, so chkTime would not find it. The same goes for LstSize, CmbType
    // and TxtSearch on later pages.
    v->addLayout(row({check(QStringLiteral("ChkTime"), QStringLiteral("Timestamp Events")), line(QStringLiteral("txtTime"))}));
    v->addWidget(check(QStringLiteral("chkProfiles"), QStringLiteral("User Profiles (Multiple Velmora Users)")));
    v->addWidget(check(QStringLiteral("chkNewQueryForeground"), QStringLiteral("New Query in ForeGround")));
    v->addWidget(check(QStringLiteral("chkNoQueries"), QStringLiteral("Disable all Queries")));
    v->addWidget(check(QStringLiteral("chkSendTyping"),
                       QStringLiteral("Let Channels and Queries See when I am Typing (servers with message tags)")));
    v->addWidget(check(QStringLiteral("chkColorBox"), QStringLiteral("CTRL-K brings up Color Box in Input Box")));
    v->addWidget(check(QStringLiteral("chkCheckClose"),
                       QStringLiteral("Check for Connections/Open Windows before closing Velmora")));
    // The desktop session's autostart stands in for Windows' start-up list.
    v->addWidget(check(QStringLiteral("chkStartup"), QStringLiteral("Start Velmora with the Desktop Session")));
    v->addWidget(new QLabel(QStringLiteral("Default Bevaviour for clicking URL'S")));
    // No items are added while building, so the combo has no current index, that is -1, until it
    // is filled.
    auto *browser = add(new QComboBox, QStringLiteral("cmbBrowser"));
    v->addLayout(row({browser}));
    v->addStretch(1);
}

// Three blocks share this page: the identity defaults, the proxy and the reconnect values,
// followed by the certificate file. The forms and the grid are separate layouts, so their label
// columns are sized independently of each other.
void frmSettings::buildServerPanel()
{
    QWidget *p = makePanel(4, QStringLiteral("  Default Server Settings"));
    auto *v = vbox(p);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Default Nickname:"), line(QStringLiteral("txtDefaultNick")));
    form->addRow(QStringLiteral("Default Quit Message:"), line(QStringLiteral("txtDefaultQuitMessage")));
    form->addRow(QStringLiteral("Default FullName:"), line(QStringLiteral("txtDefaultFullName")));
    v->addLayout(form);
    v->addWidget(check(QStringLiteral("chkProxy"), QStringLiteral("Connect to Servers through Proxy/Firewall ")));
    auto *proxy = new QGridLayout;
    proxy->addWidget(new QLabel(QStringLiteral("Proxy IP:")), 0, 0);
    proxy->addWidget(line(QStringLiteral("txtProxyServer")), 0, 1);
    proxy->addWidget(new QLabel(QStringLiteral("Proxy Port:")), 0, 2);
    auto *port = line(QStringLiteral("txtProxyPort"));
    port->setMaximumWidth(70);
    proxy->addWidget(port, 0, 3);
    proxy->addWidget(new QLabel(QStringLiteral("UserName:")), 1, 0);
    proxy->addWidget(line(QStringLiteral("txtProxyUserName")), 1, 1);
    proxy->addWidget(new QLabel(QStringLiteral("Password:")), 1, 2);
    auto *password = line(QStringLiteral("txtProxyServerPassword"));
    // This masks the text on screen only; text() still returns the password as typed.
    password->setEchoMode(QLineEdit::Password);
    password->setMaximumWidth(110);
    proxy->addWidget(password, 1, 3);
    v->addLayout(proxy);
    // The group makes the three proxy types exclude one another and is owned by the page. No ids
    // are assigned, so the choice has to be read from the buttons by name. The HTTP button is the
    // one registered as optProxy.
    auto *kinds = new QButtonGroup(p);
    auto *http = add(new QRadioButton(QStringLiteral("HTTP")), QStringLiteral("optProxy"));
    auto *socks5 = add(new QRadioButton(QStringLiteral("Socks v5")), QStringLiteral("optSocks5"));
    auto *socks4 = add(new QRadioButton(QStringLiteral("Socks v4")), QStringLiteral("optSocks4"));
    for (QRadioButton *b : {http, socks5, socks4})
        kinds->addButton(b);
    v->addLayout(row({http, socks5, socks4}));
    v->addWidget(check(QStringLiteral("chkReconnect"), QStringLiteral("Re-connect on Server Disconnections")));
    auto *reconnect = new QFormLayout;
    reconnect->addRow(QStringLiteral("Seconds before Re-connect:"), line(QStringLiteral("txtReconnectSecs")));
    reconnect->addRow(QStringLiteral("Re-connection Attempts:"), line(QStringLiteral("txtReconnectTries")));
    reconnect->addRow(QStringLiteral("Re-connection Timeout Seconds:"), line(QStringLiteral("txtReconnectTimeout")));
    v->addLayout(reconnect);
    // Authorities trusted for TLS besides the system's (a private one).
    auto *authority = line(QStringLiteral("txtSSLAuthorityFile"));
    authority->setToolTip(QStringLiteral("A PEM file of certificate authorities to trust for secure connections, "
                                         "besides the system's and those named by SSL_CERT_FILE and SSL_CERT_DIR"));
    auto *authorityForm = new QFormLayout;
    // The field and its button travel as one layout so that the form treats them as a single row.
    // Stretch is off to let the path take the full width.
    authorityForm->addRow(QStringLiteral("Trusted Authorities (PEM):"),
                          row({authority, button(QStringLiteral("cmdSSLAuthorityFile"), QStringLiteral("Browse..."))},
                              false));
    v->addLayout(authorityForm);
    v->addStretch(1);
}

// Three lists feed one sample: the category, then the font and its size. The category and font
// lists are left empty here, while the sizes are fixed and filled in below. Each choice is passed
// on to ChooseFontKind, ChooseFont or ChooseSize.
void frmSettings::buildFontPanel()
{
    QWidget *p = makePanel(5, QStringLiteral("  Font Settings"));
    auto *v = vbox(p);
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Choose Font Category:")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Font:")), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Size:")), 0, 2);
    auto *kinds = add(new QListWidget, QStringLiteral("lstSelect"));
    auto *fonts = add(new QListWidget, QStringLiteral("lstFont"));
    auto *sizes = add(new QListWidget, QStringLiteral("LstSize"));
    kinds->setMaximumWidth(100);
    sizes->setMaximumWidth(50);
    grid->addWidget(kinds, 1, 0);
    grid->addWidget(fonts, 1, 1);
    grid->addWidget(sizes, 1, 2);
    grid->setColumnStretch(1, 1);
    v->addLayout(grid, 1);
    auto *names = new QFormLayout;
    names->addRow(QStringLiteral("Font Name:"), add(new QLabel(QStringLiteral("Font Name")), QStringLiteral("lblFontName")));
    names->addRow(QStringLiteral("Font Size:"), add(new QLabel(QStringLiteral("Font Size")), QStringLiteral("lblFontSize")));
    v->addLayout(names);
    auto *sample = add(new QLabel, QStringLiteral("picSample"));
    sample->setFrameShape(QFrame::Panel);
    sample->setFrameShadow(QFrame::Sunken);
    sample->setMinimumHeight(40);
    // Needed for a background colour set through the palette to be painted behind the sample text.
    sample->setAutoFillBackground(true);
    v->addWidget(sample);
    // Adds 19 rows, so a size stands at row size - 6, for example 10 at row 4. ChooseSize is given
    // the row's text and not its position.
    for (int size = 6; size <= 24; ++size)
        sizes->addItem(QString::number(size));
    // currentRowChanged also fires when code fills the list or sets the row, so m_loading has to
    // be true during such work to keep ChooseFontKind from running. The row can be -1 when the
    // list loses its current item, for instance on clearing.
    connect(kinds, &QListWidget::currentRowChanged, this, [this](int r) {
        if (!m_loading)
            ChooseFontKind(r);
    });
    // itemClicked comes from the mouse only, so code may select a font or size without setting off
    // these handlers, and no m_loading check is needed.
    connect(fonts, &QListWidget::itemClicked, this, [this](QListWidgetItem *i) { ChooseFont(i->text()); });
    connect(sizes, &QListWidget::itemClicked, this, [this](QListWidgetItem *i) { ChooseSize(i->text()); });
}

// Builds the five DCC pages: 6 for accepting and ignoring, 19 for folders and file types, 20 for
// timeouts, 17 for the router and ports, and 21 for the virus scanner.
void frmSettings::buildDccPanels()
{
    QWidget *p6 = makePanel(6, QString());
    auto *v = vbox(p6);
    v->addWidget(check(QStringLiteral("chkAutoAcceptDCC"), QStringLiteral("AutoAccept all DCC File Sends")));
    auto *nick = check(QStringLiteral("chkAutoDCCNick"), QStringLiteral("AutoAccept DCC Files in Seperate Nicknames Folder"));
    nick->setToolTip(QStringLiteral(
        "Places Files sent from Nicknames in AutoAccept or AutoDCC in folder off of Receive Folder"));
    v->addWidget(nick);
    auto *exists = add(new QComboBox, QStringLiteral("cmbAutoDCC"));
    // The positions run from 0 for Overwrite to 3 for Cancel. Code that goes by index depends on
    // this order, so append new choices at the end.
    exists->addItems({QStringLiteral("Overwrite"), QStringLiteral("Resume"), QStringLiteral("Ask"), QStringLiteral("Cancel")});
    v->addLayout(row({new QLabel(QStringLiteral("If AutoAccept and file exists:")), exists}));
    v->addWidget(check(QStringLiteral("chkIgnoreDCCFile"), QStringLiteral("Ignore all DCC File Sends")));
    v->addWidget(check(QStringLiteral("chkCloseDCCSend"), QStringLiteral("Close DCC Send's when finished")));
    v->addWidget(check(QStringLiteral("chkCloseDCCGet"), QStringLiteral("Close DCC Get's when finished")));
    auto *packet = line(QStringLiteral("txtDCCPacketSize"));
    packet->setMaximumWidth(70);
    v->addLayout(row({new QLabel(QStringLiteral("DCC Packet Size for File Sends")), packet, new QLabel(QStringLiteral("bytes"))}));
    v->addWidget(check(QStringLiteral("chkAutoAcceptDCCChat"), QStringLiteral("AutoAccept all DCC Chats")));
    v->addWidget(check(QStringLiteral("chkCloseDCCChat"), QStringLiteral("Close DCC Chat's when finished")));
    v->addWidget(check(QStringLiteral("chkIgnoreDCCChat"), QStringLiteral("Ignore all DCC Chat Requests")));
    v->addStretch(1);

    QWidget *p19 = makePanel(19, QString());
    // The variable v is reused for each page. It must be pointed at the new panel before anything
    // is added, or the controls would end up on the previous page.
    v = vbox(p19);
    v->addWidget(new QLabel(QStringLiteral("Default Send Folder:")));
    v->addLayout(row({line(QStringLiteral("txtSend")), button(QStringLiteral("cmdSend"), QStringLiteral("..."))}, false));
    v->addWidget(check(QStringLiteral("chkRememberDCCSend"), QStringLiteral("Remember last used DCC Send Folder")));
    v->addWidget(new QLabel(QStringLiteral("Default Receive Folder:")));
    v->addLayout(row({line(QStringLiteral("txtReceive")), button(QStringLiteral("cmdReceive"), QStringLiteral("..."))}, false));
    v->addWidget(check(QStringLiteral("chkRememberDCCReceive"), QStringLiteral("Remember last used DCC Receive Folder")));
    v->addWidget(bold(QStringLiteral("Ignore FileTypes - According to File Extention:")));
    auto *type = line(QStringLiteral("txtType"));
    type->setMaximumWidth(70);
    auto *addType = button(QStringLiteral("cmdAddType"), QStringLiteral("Add"));
    addType->setToolTip(QStringLiteral("Add the Filetype in the Box"));
    // The extensions live in the combo's items: the field to its left supplies a new one and the
    // Remove button is meant for the selected one.
    auto *types = add(new QComboBox, QStringLiteral("CmbType"));
    types->setMinimumWidth(80);
    auto *remType = button(QStringLiteral("cmdRemType"), QStringLiteral("Remove"));
    remType->setToolTip(QStringLiteral("Remove the Selected File Type"));
    v->addLayout(row({type, addType, types, remType}));
    auto *ignoreAll = add(new QRadioButton(QStringLiteral("Ignore all")), QStringLiteral("optIgnoreAll"));
    ignoreAll->setToolTip(QStringLiteral("Ignore all File Extensions specified"));
    auto *ignoreBut = add(new QRadioButton(QStringLiteral("Ignore all Except")), QStringLiteral("optIgnoreAllBut"));
    ignoreBut->setToolTip(QStringLiteral("Ignore all File Extensions except for the ones specified"));
    // The two modes exclude each other through this group, which the page owns. Both use the same
    // extension list and differ in whether it names the files to ignore or the files to keep.
    auto *modes = new QButtonGroup(p19);
    modes->addButton(ignoreAll);
    modes->addButton(ignoreBut);
    v->addLayout(row({ignoreAll, new QLabel(QStringLiteral("Ignores all Files with Extensions Listed"))}));
    v->addLayout(row({ignoreBut, new QLabel(QStringLiteral("Ignores all Files EXCEPT Extensions Listed"))}));
    v->addStretch(1);

    QWidget *p20 = makePanel(20, QString());
    v = vbox(p20);
    v->addWidget(bold(QStringLiteral("DCC Timeouts in Seconds")));
    auto *timeouts = new QFormLayout;
    timeouts->addRow(QStringLiteral("DCC Chat:"), line(QStringLiteral("txtDccChatTimeout")));
    timeouts->addRow(QStringLiteral("DCC Send:"), line(QStringLiteral("txtDCCSendTimeout")));
    timeouts->addRow(QStringLiteral("DCC Get:"), line(QStringLiteral("txtDccGetTimeout")));
    v->addLayout(timeouts);
    v->addStretch(1);

    QWidget *p17 = makePanel(17, QString());
    v = vbox(p17);
    v->addWidget(check(QStringLiteral("chkDCCRouter"), QStringLiteral("Connect DCC with Router/I.C.S")));
    v->addWidget(check(QStringLiteral("chkAutoGet"), QStringLiteral("AutoGet IP (need to connect 1st)")));
    v->addWidget(new QLabel(QStringLiteral("-Autoget does not work for all Servers")));
    v->addWidget(bold(QStringLiteral("DCC Port Range:")));
    auto *lo = line(QStringLiteral("txtDCCPortLo"));
    auto *hi = line(QStringLiteral("txtDCCPortHi"));
    lo->setMaximumWidth(70);
    hi->setMaximumWidth(70);
    v->addLayout(row({new QLabel(QStringLiteral("from:")), lo, new QLabel(QStringLiteral("to:")), hi}));
    v->addWidget(bold(QStringLiteral("Router/Firewall/ICS IP Address")));
    v->addWidget(line(QStringLiteral("txtDCCRouter")));
    v->addStretch(1);

    QWidget *p21 = makePanel(21, QStringLiteral("  Virus Scan Settings for Incoming DCC Files"));
    v = vbox(p21);
    v->addWidget(bold(QStringLiteral("Virus Scanner Information")));
    v->addWidget(new QLabel(QStringLiteral("Pick scanner from list of popular Virus Scanners")));
    v->addLayout(row({add(new QComboBox, QStringLiteral("cmbScan"))}));
    auto *scanLabel = new QLabel(QStringLiteral("Virus scanner command line (for scanning DCC Files)"));
    v->addWidget(scanLabel);
    v->addLayout(row({line(QStringLiteral("txtVirusScan")), button(QStringLiteral("cmdFindScanner"), QStringLiteral("..."))}, false));
    auto *note = new QLabel(QStringLiteral("It is important that the Full Path for the Virus Scanner is in Quotes and "
                                           "that the file is specified as %file%"));
    // A label that does not wrap demands the full width of its text, and this sentence would force
    // the whole dialog to be that wide.
    note->setWordWrap(true);
    v->addWidget(note);
    v->addStretch(1);
}

void frmSettings::buildAwayPanel()
{
    QWidget *p = makePanel(7, QStringLiteral("  Away System"));
    auto *v = vbox(p);
    v->addWidget(new QLabel(QStringLiteral("Away Message:")));
    v->addWidget(line(QStringLiteral("txtAwayMessage")));
    v->addWidget(new QLabel(QStringLiteral("Return Message:")));
    v->addWidget(line(QStringLiteral("txtReturnMessage")));
    v->addWidget(check(QStringLiteral("chkSendAwayMessage"), QStringLiteral("Send Away/Return Messages")));
    v->addWidget(check(QStringLiteral("chkSendMessagePrivate"),
                       QStringLiteral("Send Message to Private Messengers while away")));
    v->addWidget(new QLabel(QStringLiteral("Message to send to Private Messengers:")));
    v->addWidget(line(QStringLiteral("txtPrivateMessage")));
    // Created ahead of the row because its width has to be limited first; line returns the pointer
    // for just such follow-up calls.
    auto *minutes = line(QStringLiteral("txtAutoAway"));
    minutes->setMaximumWidth(60);
    v->addLayout(row({check(QStringLiteral("chkAutoAway"), QStringLiteral("Auto Away")),
                      new QLabel(QStringLiteral("Auto Away Minutes:")), minutes}));
    v->addStretch(1);
}

void frmSettings::buildThemePanel()
{
    QWidget *p = makePanel(9, QStringLiteral("  Color Themes"));
    auto *v = vbox(p);
    v->addWidget(new QLabel(QStringLiteral("Select a Color Theme  Colors will be updated.")));
    auto *h = new QHBoxLayout;
    auto *list = add(new QListWidget, QStringLiteral("lstThemes"));
    h->addWidget(list, 1);
    auto *buttons = new QVBoxLayout;
    // Creates a button, gives it its tooltip and appends it to the column, so the order of the
    // calls below is the order on screen. The strings pass through fromLatin1 and must stay within
    // Latin-1.
    const auto themeButton = [&](const char *name, const char *caption, const char *tip) {
        auto *b = button(QString::fromLatin1(name), QString::fromLatin1(caption));
        b->setToolTip(QString::fromLatin1(tip));
        buttons->addWidget(b);
    };
    themeButton("cmdAdd", "Add ", "Add current Color Settings as new Theme");
    themeButton("cmdRemove", "Remove", "Remove Selected Theme");
    themeButton("cmdUpdate", "Update", "Update Selected Theme with Current Color Settings");
    themeButton("cmdSelect", "Select", "Use the Selected Theme");
    buttons->addStretch(1);
    h->addLayout(buttons);
    v->addLayout(h, 1);
    v->addWidget(check(QStringLiteral("chkThemeExtra"), QStringLiteral("Save Fonts and Skins to Theme")));
    v->addLayout(row({button(QStringLiteral("cmdResetThemes"), QStringLiteral("Restore Default Themes"))}));
    // The dialog filters two objects because Qt splits the events of a list: key presses go to the
    // list itself, while mouse events arrive at its viewport. With one of them left out,
    // eventFilter would miss that half.
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
}

// The upper rows choose what is logged and how much is kept or restored; the lower part is a
// viewer with a file button, a search field and a text area that takes the remaining height.
void frmSettings::buildLogPanel()
{
    QWidget *p = makePanel(10, QStringLiteral("  Logging Settings - Log Viewer"));
    auto *v = vbox(p);
    auto *combine = check(QStringLiteral("chkCombineLogs"), QStringLiteral("Combine Logs"));
    combine->setToolTip(QStringLiteral("Not seperated by dates"));
    v->addLayout(row({check(QStringLiteral("chkConsoleLog"), QStringLiteral("Console")),
                      check(QStringLiteral("chkChannelLog"), QStringLiteral("Channel")),
                      check(QStringLiteral("chkQueryLog"), QStringLiteral("Query")),
                      check(QStringLiteral("chkDCCChatLog"), QStringLiteral("DCC Chat"))}));
    v->addLayout(row({combine, new QLabel(QStringLiteral("Combines all logs into 1 file, not seperate logs for each day"))}));
    auto *size = line(QStringLiteral("txtLogMaxSize"));
    size->setMaximumWidth(60);
    // Zero is a special value in both number fields and means something different in each: no
    // limit on the file size here, but no lines at all for the restore count below.
    v->addLayout(row({new QLabel(QStringLiteral("Maximum Log File size (KB)")), size,
                      bold(QStringLiteral("Set to 0 for no Limit"))}));
    auto *restore = line(QStringLiteral("txtRestoreLines"));
    restore->setMaximumWidth(60);
    v->addLayout(row({new QLabel(QStringLiteral("Lines Restored from the Log when a Window Opens")), restore,
                      bold(QStringLiteral("Set to 0 for none"))}));
    auto *search = line(QStringLiteral("TxtSearch"));
    v->addLayout(row({button(QStringLiteral("cmdChoose"), QStringLiteral("Choose File")), search,
                      button(QStringLiteral("cmdSearch"), QStringLiteral("Search"))}, false));
    auto *view = add(new QPlainTextEdit, QStringLiteral("txtLogs"));
    // Read-only still allows selecting and copying. With wrapping off, each log line stays on one
    // row and long ones scroll sideways.
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    v->addWidget(view, 1);
    v->addLayout(row({button(QStringLiteral("cmdExternal"), QStringLiteral("Open with External Viewer"))}));
}

void frmSettings::buildEventPanel()
{
    QWidget *p = makePanel(11, QStringLiteral("  Handling IRC Events"));
    auto *v = vbox(p);
    v->addWidget(check(QStringLiteral("chkShowPingPong"), QStringLiteral("Show Ping? Pong! Events")));
    v->addWidget(check(QStringLiteral("chkShowJoins"), QStringLiteral("Show Joins in Channel")));
    v->addWidget(check(QStringLiteral("chkShowParts"), QStringLiteral("Show Parts in Channel")));
    v->addWidget(check(QStringLiteral("chkShowQuits"), QStringLiteral("Show Quits in Channel")));
    v->addWidget(check(QStringLiteral("chkShowModes"), QStringLiteral("Show Modes in Channel")));
    // This bar splits the page: its text applies to the four boxes below it and not to the five
    // Show boxes above. Keep that in mind when adding a box.
    v->addWidget(titleBar(QStringLiteral("  If not checked, shown in Console"), p));
    v->addWidget(check(QStringLiteral("chkUserNotice"), QStringLiteral("User Notice in Current Window")));
    v->addWidget(check(QStringLiteral("chkCTCPNotice"), QStringLiteral("CTCP in Current Window")));
    v->addWidget(check(QStringLiteral("chkServerNotice"), QStringLiteral("Server Notice in Current Window")));
    v->addWidget(check(QStringLiteral("chkWhois"), QStringLiteral("Whois Data in Current Window")));
    v->addStretch(1);
}

// Covers two directions: incoming messages, where a count over a number of seconds leads to
// ignoring a nickname or host, and the user's own output, which can be delayed. The exclude list
// at the bottom belongs to the incoming side.
void frmSettings::buildFloodPanel()
{
    QWidget *p = makePanel(12, QStringLiteral("  Flood Protection"));
    auto *v = vbox(p);
    v->addWidget(check(QStringLiteral("chkCTCP"), QStringLiteral("Disable sending all CTCP Replies")));
    v->addWidget(check(QStringLiteral("chkFlood"), QStringLiteral("Enable Incoming Flood Protection")));
    auto *times = line(QStringLiteral("txtFloodTimes"));
    auto *seconds = line(QStringLiteral("txtFloodSeconds"));
    auto *ignore = line(QStringLiteral("txtIgnoreSeconds"));
    auto *anti = line(QStringLiteral("txtAntiFlood"));
    for (QLineEdit *e : {times, seconds, ignore, anti})
        e->setMaximumWidth(50);
    v->addLayout(row({new QLabel(QStringLiteral("Maximum number of MSG/CTCP's")), times, new QLabel(QStringLiteral("over")),
                      seconds, new QLabel(QStringLiteral("seconds"))}));
    auto *nick = add(new QRadioButton(QStringLiteral("Auto Ignore Nicknames")), QStringLiteral("optIgnoreNick"));
    auto *host = add(new QRadioButton(QStringLiteral("Auto Ignore Hosts")), QStringLiteral("optIgnoreHost"));
    auto *kinds = new QButtonGroup(p);
    kinds->addButton(nick);
    kinds->addButton(host);
    v->addLayout(row({nick, host}));
    v->addLayout(row({new QLabel(QStringLiteral("Ignore for ")), ignore, new QLabel(QStringLiteral("seconds"))}));
    v->addLayout(row({check(QStringLiteral("chkAntiFlood"), QStringLiteral("Enable Self Flood Protection")), anti,
                      new QLabel(QStringLiteral("seconds in delay"))}));
    auto *caption = new QLabel(QStringLiteral("Exclude List for Auto Ignore/Flood Protection    All Servers Combined"));
    caption->setWordWrap(true);
    v->addWidget(caption);
    auto *exclude = line(QStringLiteral("txtExclude"));
    // Lets the dialog's eventFilter see the events of this field before the field handles them.
    exclude->installEventFilter(this);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(exclude);
    buttons->addWidget(button(QStringLiteral("cmdAddExclude"), QStringLiteral("Add")));
    buttons->addWidget(button(QStringLiteral("cmdRemExclude"), QStringLiteral("Remove")));
    buttons->addStretch(1);
    auto *h = new QHBoxLayout;
    h->addWidget(add(new QListWidget, QStringLiteral("lstExclude")), 1);
    h->addLayout(buttons);
    v->addLayout(h, 1);
}

void frmSettings::buildSoundPanel()
{
    QWidget *p = makePanel(13, QStringLiteral("  Sound Events"));
    auto *v = vbox(p);
    // Each call adds three registered controls: the check box, the path field and its browse
    // button. All names are passed in full and nothing is derived from a common stem, so a new
    // event needs three names not used elsewhere in the dialog.
    const auto event = [&](const char *chk, const char *caption, const char *txt, const char *cmd) {
        v->addWidget(check(QString::fromLatin1(chk), QString::fromLatin1(caption)));
        v->addLayout(row({line(QString::fromLatin1(txt)), button(QString::fromLatin1(cmd), QStringLiteral("..."))}, false));
    };
    event("chkSoundConsole", "Play WAV File on Console Event", "txtSoundConsole", "cmdSoundConsole");
    event("chkSoundChannel", "Play WAV File on Channel Event", "txtSoundChannel", "cmdSoundChannel");
    event("chkSoundQuery", "Play WAV File on Query Event", "txtSoundQuery", "cmdSoundQuery");
    event("chkSoundBuddy", "Play WAV File when Buddy Comes Online", "txtSoundBuddy", "cmdSoundBuddy");
    auto *wait = line(QStringLiteral("txtSoundEventWait"));
    wait->setMaximumWidth(60);
    v->addLayout(row({new QLabel(QStringLiteral("Seconds to wait until next Sound Event")), wait}));
    v->addStretch(1);
}

// Page 14 lists the highlight words and page 18 is the form for editing one of them. They are
// separate panels, so moving between list and form means switching pages.
void frmSettings::buildHighlightPanels()
{
    QWidget *p14 = makePanel(14, QStringLiteral("  Highlight Text"));
    auto *v = vbox(p14);
    v->addWidget(check(QStringLiteral("chkTextHighLight"), QStringLiteral("Additional Text Highlighting")));
    v->addWidget(new QLabel(QStringLiteral("Highlight word list:")));
    auto *list = add(new QTreeWidget, QStringLiteral("lvHiLite"));
    // Removes the indent and the expand arrows, which turns the tree into a flat table.
    list->setRootIsDecorated(false);
    // The labels also create the four columns. A new tree has one column, so the widths below must
    // be set after this line or those for columns 1 and 2 would have no effect. The last column,
    // Sound, takes whatever width remains.
    list->setHeaderLabels({QStringLiteral("Text"), QStringLiteral("Color"), QStringLiteral("Flash"), QStringLiteral("Sound")});
    list->header()->setStretchLastSection(true);
    list->setColumnWidth(0, 120);
    list->setColumnWidth(1, 45);
    list->setColumnWidth(2, 45);
    auto *h = new QHBoxLayout;
    h->addWidget(list, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(button(QStringLiteral("cmdAddHiLite"), QStringLiteral("Add")));
    buttons->addWidget(button(QStringLiteral("cmdEditHiLite"), QStringLiteral("Edit")));
    buttons->addWidget(button(QStringLiteral("cmdRemoveHiLite"), QStringLiteral("Remove")));
    buttons->addStretch(1);
    h->addLayout(buttons);
    v->addLayout(h, 1);
    v->addWidget(check(QStringLiteral("chkHiLiteNick"), QStringLiteral("Highlight Nickname when shown")));

    QWidget *p18 = makePanel(18, QString());
    v = vbox(p18);
    // The heading is added by hand because the bar that makePanel creates has no name and no entry
    // in m_controls. Registered as lblEditText, its text can be changed later.
    auto *heading = add(titleBar(QStringLiteral("  Edit Highlight Text"), p18), QStringLiteral("lblEditText"));
    v->addWidget(heading);
    v->addWidget(new QLabel(QStringLiteral("Text to Highlight:")));
    v->addWidget(line(QStringLiteral("txtHiLite")));
    v->addWidget(check(QStringLiteral("chkFlashHiLite"), QStringLiteral("Flash Toolbar")));
    v->addWidget(new QLabel(QStringLiteral("Wav Sound to Play (optional):")));
    v->addLayout(row({line(QStringLiteral("txtWavSound")), button(QStringLiteral("cmdWavSound"), QStringLiteral("..."))}, false));
    // These two buttons finish the editing of one entry and are distinct from the window's Save
    // and Cancel. The second is called cmdCancelColor because cmdCancel is already taken in the
    // shared map.
    v->addLayout(row({button(QStringLiteral("cmdSound"), QStringLiteral("Test WAV File")),
                      button(QStringLiteral("cmdOk"), QStringLiteral("OK")),
                      button(QStringLiteral("cmdCancelColor"), QStringLiteral("Cancel"))}));
    // The page has no colour chooser of its own; the palette in the window's bottom row lies
    // directly below the page area.
    v->addWidget(new QLabel(QStringLiteral("Choose Color for Highlight:")));
    v->addStretch(1);
}

void frmSettings::buildNickListPanel()
{
    QWidget *p = makePanel(15, QStringLiteral("  Nicklist Settings (Colors in Colors Section)"));
    auto *v = vbox(p);
    v->addWidget(check(QStringLiteral("chkNickSort"), QStringLiteral("Sort Nicklist according to Op/Voice/Helper/Regular")));
    v->addWidget(check(QStringLiteral("chkNoUserHosts200"), QStringLiteral("No Userhosts for 200+ User Channels")));
    v->addWidget(check(QStringLiteral("chkNoUserHost"), QStringLiteral("No Userhosts for Nicklist")));
    v->addStretch(1);
}

// Page 16 holds the options for windows, tray and notifications, page 22 those for the input bar
// and spelling.
void frmSettings::buildViewPanels()
{
    QWidget *p16 = makePanel(16, QString());
    auto *v = vbox(p16);
    v->addWidget(check(QStringLiteral("chkTrayMin"), QStringLiteral("Place Velmora on System Tray when Minimized")));
    v->addWidget(check(QStringLiteral("chkFlash"), QStringLiteral("Flash Taskbar on Message when Not Active")));
    v->addWidget(check(QStringLiteral("chkFlashTray"), QStringLiteral("Flash Tray Icon on Message")));
    v->addWidget(check(QStringLiteral("chkFlashChannelBar"), QStringLiteral("Flash Channel Bar Icons on Message")));
    v->addWidget(check(QStringLiteral("chkNotifyHighlight"), QStringLiteral("Desktop Notification on Highlight when Not Active")));
    v->addWidget(check(QStringLiteral("chkNotifyPrivate"), QStringLiteral("Desktop Notification on Private Message when Not Active")));
    v->addWidget(check(QStringLiteral("chkNotifyDccOffer"), QStringLiteral("Desktop Notification on DCC Offer when Not Active")));
    v->addWidget(check(QStringLiteral("chkEmoticons"), QStringLiteral("Use Emoticons")));
    v->addWidget(check(QStringLiteral("chkNoColors"), QStringLiteral("Strip All Color Codes (No Color Mode)")));
    v->addWidget(check(QStringLiteral("chkSkins"), QStringLiteral("Old style GUI (No Skins)")));
    v->addWidget(check(QStringLiteral("chkExtraFonts"), QStringLiteral("Show Extra Fonts in Windows")));
    v->addWidget(check(QStringLiteral("chkMarkerLine"),
                       QStringLiteral("Mark the Last Line Read in Channels and Queries (Ctrl+Shift+M jumps to it)")));
    v->addWidget(new QLabel(QStringLiteral("Channel Caption:")));
    v->addLayout(row({line(QStringLiteral("txtChannelCaption")), button(QStringLiteral("cmdHelp"), QStringLiteral("Help"))}, false));
    v->addStretch(1);

    QWidget *p22 = makePanel(22, QString());
    v = vbox(p22);
    v->addWidget(check(QStringLiteral("chkMultiLineEdit"), QStringLiteral("Use MultiLine EditBox")));
    v->addWidget(check(QStringLiteral("chkHideEmotButton"), QStringLiteral("Hide Emoticons Button on InputBar")));
    v->addWidget(check(QStringLiteral("chkEmoticonOpen"), QStringLiteral("Keep Emoticon Window Open")));
    v->addWidget(check(QStringLiteral("chkHideColorButton"), QStringLiteral("Hide Color Button on InputBar")));
    v->addWidget(check(QStringLiteral("chkColorOpen"), QStringLiteral("Keep Color Window Open")));
    v->addWidget(check(QStringLiteral("chkSpellCheck"), QStringLiteral("Check Spelling in the Input Line")));
    v->addWidget(new QLabel(QStringLiteral("Spelling Dictionary (e.g. en_US; empty: the desktop's language):")));
    // An empty field is a valid setting here and stands for the desktop's language, so it should
    // not be treated as missing input.
    v->addWidget(line(QStringLiteral("txtSpellLanguage")));
    v->addStretch(1);
}

void frmSettings::buildLanguagePanel()
{
    // This is the highest index passed to makePanel, so PanelCount must be at least 24.
    QWidget *p = makePanel(23, QString());
    vbox(p)->addWidget(new QLabel(QStringLiteral("Choose your language packs here - Not yet working")));
    vbox(p)->addStretch(1);
}
