/*
 * Shows a connection's channel, URL or trigger rows in a tree view above a strip of buttons. The
 * rows go through ListRowModel, which may hold new ones back as a batch, so code that needs the
 * whole list calls Flush first, and the caption follows the model's signals. The list type decides
 * the columns, the visible buttons and what a double click does. Export writes the rows to a text
 * file under logs/, and Filter always works by reading that file again through ImportList. Closing
 * or destroying the window runs unload once, which takes it out of the register of open windows.
 */
#include "auxwindows/frmList.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include "auxwindows/ListRowModel.h"
#include "connection/server/clsServer.h"
#include "core/ChatText.h"
#include "core/ErrorLog.h"
#include "core/IrcHelpers.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "core/RegistryHelpers.h"
#include "core/Services.h"
#include "core/TextHelpers.h"
#include "platform/GuardedFile.h"
#include "platform/IniFile.h"
#include "windows/MainWindowLink.h"
#include "windows/Twips.h"

namespace {
const QString frmListModule = QStringLiteral("frmList");

// One button of the strip: left edge and width in twips, and the caption, by which Button also
// finds it later.
struct ButtonPlace {
    int left;
    int width;
    const char *caption;
};
// Places in the button strip, in twips (top 50, height 375).
constexpr ButtonPlace Places[] = {{0, 375, "?"},        {480, 975, "Close"},       {1485, 975, "Export"},
                                  {2475, 975, "Clear"}, {3480, 975, "Stop List!"}, {4485, 975, "Filter"}};
// Height of the whole strip in twips; the buttons end at 50 + 375 = 425, which leaves 70 below
// them.
constexpr int StripTwips = 495;

// Reads a whole number of a saved list or a filter: optional sign and digits
// only, surrounding blanks allowed; false for anything else. 32 bits, not 16:
// large networks have channels of more than 32767 users.
bool readCount(QStringView text, qint64 *value)
{
    bool ok = false;
    // An empty or blank text fails here too, so a missing count is refused and not read as 0. On
    // failure the caller's value stays untouched.
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = v;
    return true;
}
} // namespace

frmList::frmList(QWidget *parent) : ChildWindowBase(WindowKind::List, parent), m_model(new ListRowModel(this))
{
    // Closing deletes the object, so a pointer to this window must not be used after close()
    // without a guard such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("frmList"));
    m_caption = QStringLiteral("Channel List");
    setWindowTitle(m_caption);
    resize(TwipsToPixelsX(this, 8430), TwipsToPixelsY(this, 2850));

    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("lvData"));
    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    // Equal row heights spare the view from measuring each row, which matters with lists of many
    // thousand channels.
    m_list->setUniformRowHeights(true);
    m_list->setItemsExpandable(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setStretchLastSection(true);
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int column) { HeaderClicked(column); });
    connect(m_list, &QTreeView::doubleClicked, this, [this](const QModelIndex &index) {
        RowDoubleClicked(index.isValid() ? index.row() : -1);
    });

    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("picList"));
    // Same order as Places: entry i of both arrays describes the same button. A button added to or
    // moved in one of them must be changed in the other, or captions and click handlers no longer
    // match.
    QPushButton **buttons[] = {&m_help, &m_close, &m_export, &m_clear, &m_stop, &m_filter};
    for (size_t i = 0; i < std::size(Places); ++i) {
        auto *b = new QPushButton(QString::fromLatin1(Places[i].caption), m_strip);
        b->setGeometry(TwipsToPixelsX(this, Places[i].left), TwipsToPixelsY(this, 50),
                       TwipsToPixelsX(this, Places[i].width), TwipsToPixelsY(this, 375));
        *buttons[i] = b;
    }
    // There is no saved file to filter yet; ImportList and Export enable the button once there is
    // one.
    m_filter->setEnabled(false);
    m_filterBox = new QLineEdit(m_strip);
    m_filterBox->setObjectName(QStringLiteral("txtFilter"));
    m_filterBox->setGeometry(TwipsToPixelsX(this, 5520), TwipsToPixelsY(this, 50), TwipsToPixelsX(this, 1575),
                             TwipsToPixelsY(this, 375));

    connect(m_help, &QPushButton::clicked, this, [this] { Help(); });
    connect(m_close, &QPushButton::clicked, this, [this] { close(); });
    connect(m_export, &QPushButton::clicked, this, [this] { Export(); });
    connect(m_clear, &QPushButton::clicked, this, [this] { ClearRows(); });
    connect(m_stop, &QPushButton::clicked, this, [this] { StopList(); });
    connect(m_filter, &QPushButton::clicked, this, [this] { Filter(); });
    // Enter filters even while the button is disabled.
    connect(m_filterBox, &QLineEdit::returnPressed, this, [this] { Filter(); });
    // The caption and the bar follow the rows once per batch, not per row.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &frmList::applyCaption);
    connect(m_model, &QAbstractItemModel::modelReset, this, &frmList::applyCaption);
}

frmList::~frmList()
{
    // Covers a window that is deleted without a close event; after a normal close the flag is set
    // and nothing is done twice.
    if (!m_unloaded)
        unload();
}

QPushButton *frmList::Button(const QString &caption) const
{
    // Compares the exact caption, so "Stop List!" needs its exclamation mark; an unknown caption
    // gives null.
    for (QPushButton *b : {m_help, m_close, m_export, m_clear, m_stop, m_filter})
        if (b->text() == caption)
            return b;
    return nullptr;
}

void frmList::setListType(qint16 type)
{
    Guarded(frmListModule, QStringLiteral("ListType Let"), [&] {
        // The type is stored even when it is outside 1 to 3. Such a type leaves columns and
        // buttons as they were, and Help and the double click then do nothing.
        m_listType = type;
        if (type < 1 || type > 3)
            return;
        if (type == 1) {
            m_model->setColumns({QStringLiteral("Channel"), QStringLiteral("Users"), QStringLiteral("Topic")});
            m_list->setColumnWidth(0, TwipsToPixelsX(this, 3000));
            m_list->setColumnWidth(1, TwipsToPixelsX(this, 600));
            m_list->setColumnWidth(2, TwipsToPixelsX(this, 6000));
            // The own ordering comes back with the column and order of the
            // last header click.
            if (m_clickColumn >= 0)
                m_model->setSortKey(m_clickColumn, m_clickOrder);
            m_model->setOwnOrdering(true);
        } else {
            m_model->setColumns({QStringLiteral("Channel"), type == 2 ? QStringLiteral("URL") : QStringLiteral("Trigger")});
            m_list->setColumnWidth(0, TwipsToPixelsX(this, 3000));
            m_list->setColumnWidth(1, TwipsToPixelsX(this, 9000));
            // URL and trigger rows are shown without the model's own ordering, which belongs to
            // the channel list only.
            m_model->setOwnOrdering(false);
        }
        const bool channels = type == 1;
        m_export->setVisible(channels);
        m_stop->setVisible(channels);
        m_filter->setVisible(channels);
        m_filterBox->setVisible(channels);
        m_clear->setVisible(!channels);
    });
}

void frmList::setCaption(const QString &caption)
{
    // The stored caption changes at once, even while the title bar still waits for a batch. Facts
    // and the check in Export read this field and so see the new text first.
    m_caption = caption;
    // Applied at once unless rows are waiting; then with their batch.
    if (m_model->Count() == m_model->rowCount())
        applyCaption();
}

void frmList::applyCaption()
{
    if (windowTitle() != m_caption)
        setWindowTitle(m_caption);
    DrawBar();
}

void frmList::ClearRows()
{
    m_model->Clear();
}

void frmList::AddRow(const QString &text, const QString &sub1, const QString &sub2)
{
    m_model->Append(ListRow{text, sub1, sub2});
}

qint32 frmList::RowCount() const
{
    return m_model->Count();
}

void frmList::ShowList()
{
    if (!isVisible())
        MainWindow().ShowChild(this, false);
}

QString frmList::serverName() const
{
    // Without a connection the name is empty, and the captions built from it show "{}".
    return Server() ? Server()->ServerSetting(1) : QString();
}

WindowFacts frmList::Facts() const
{
    WindowFacts f = ChildWindowBase::Facts();
    f.caption = m_caption;
    f.listType = m_listType;
    f.totalChannels = m_totalChannels;
    return f;
}

void frmList::FormResize()
{
    Guarded(frmListModule, QStringLiteral("FormResize"), [&] {
        // A minimized window or one without width has no useful size, so the last layout is kept.
        if (isMinimized() || width() == 0)
            return;
        const int strip = TwipsToPixelsY(this, StripTwips);
        // With a height of 400 and a strip of 33 pixels the list gets 367. In a window lower than
        // the strip the list shrinks to 0 and the strip starts at the top, never at a negative
        // place.
        m_list->setGeometry(0, 0, width(), std::max(0, height() - strip));
        m_strip->setGeometry(0, std::max(0, height() - strip), width(), strip);
    });
}

void frmList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void frmList::Activated()
{
    Guarded(frmListModule, QStringLiteral("Form_Activate"), [&] {
        ChildWindowBase::Activated();
        // Makes this window's connection the program's current one; the join message of a double
        // click is addressed with this key. A window without a connection leaves the key alone.
        if (Server())
            program().CurrentServerKey = Server()->CollectionKey();
        MainWindowLink &host = MainWindow();
        host.ClearNickList();
        host.SetNickListHeader(QStringLiteral("Channel List"));
        DrawBar();
        host.RepaintNickPanel();
        host.FocusInput(QStringLiteral("frmList Activate"), false);
        FormResize();
    });
}

bool frmList::PassesFilter(const QString &filter, const QString &channel, qint64 users)
{
    if (filter.isEmpty())
        return true;
    const QChar first = filter[0];
    if (first == QLatin1Char('<') || first == QLatin1Char('>')) {
        qint64 n = 0;
        // A comparison without a usable number lets no row through: "<", ">abc" and ">0" all give
        // an empty list.
        if (filter.size() < 2 || !readCount(QStringView(filter).mid(1), &n) || n < 1)
            return false;
        // "<50" keeps a channel of 49 users and drops one of 50; ">" with the same number keeps
        // exactly the rows that "<" drops.
        return first == QLatin1Char('<') ? users < n : users >= n;
    }
    return channel.contains(filter, Qt::CaseSensitive);
}

void frmList::ImportList(const QString &strFile, const QString &sFilter)
{
    // Without a file name nothing happens, and the rows already shown stay.
    if (strFile.isEmpty())
        return;
    Guarded(frmListModule, QStringLiteral("ImportList:0"), [&] {
        ShowList();
        m_model->Clear();
        const GuardedFile::Result file =
            GuardedFile::readReported(program().ProgramFolder + QStringLiteral("logs/") + strFile, GuardedFile::ListCap);
        if (file.status == GuardedFile::Status::Refused)
            return; // its one error-log line is written
        // The throw leaves the body here, so the total, the caption and the button states below
        // keep their old values. The rows are already cleared by then.
        if (!file.ok())
            throw RuntimeError(53, QStringLiteral("File not found: ") + strFile);
        int skipped = 0;
        for (QByteArray bytes : file.bytes.split('\n')) {
            while (bytes.endsWith('\r'))
                bytes.chop(1);
            if (bytes.isEmpty())
                continue;
            const QString line = IniFile::decodeLine(bytes);
            // A saved line is channel, user count and topic, split at the first two blanks only,
            // so the topic may contain more. In "#chat 120 Welcome all" b1 is 5 and b2 is 9: the
            // count is "120" and the topic starts at 10. A line without a second blank counts as
            // damaged.
            const qsizetype b1 = line.indexOf(QLatin1Char(' '));
            const qsizetype b2 = b1 < 0 ? -1 : line.indexOf(QLatin1Char(' '), b1 + 1);
            qint64 users = 0;
            // A damaged line costs only itself: the program writes a server's
            // user count as it came, and one empty or odd count must not make
            // the rest of a saved list unloadable.
            if (b2 < 0 || !readCount(QStringView(line).mid(b1 + 1, b2 - b1 - 1), &users)) {
                ++skipped;
                continue;
            }
            const QString channel = line.left(b1);
            if (PassesFilter(sFilter, channel, users))
                m_model->Append(ListRow{channel, line.mid(b1 + 1, b2 - b1 - 1), ParseRTFData(line.mid(b2 + 1))});
        }
        // The waiting rows must be in before the caption is set: setCaption applies a new text at
        // once only when no rows are waiting.
        m_model->Flush();
        if (skipped > 0)
            LogError(frmListModule, QStringLiteral("ImportList:0"), 13,
                     QString::number(skipped) + QStringLiteral(" unreadable lines in ") + strFile);
        // Counts the rows that passed the filter, not the lines of the file.
        m_totalChannels = m_model->Count();
        // The word "Total" is more than display: Export takes it as the sign of a completely
        // received list.
        setCaption(QStringLiteral("Channel List for {") + serverName() + QStringLiteral("} - Total ") +
                   QString::number(m_totalChannels));
        m_filter->setEnabled(true);
        m_stop->setEnabled(false);
        // The rows may now be a filtered part of the saved list. Exporting them would replace the
        // full file under the same name with that part.
        m_export->setEnabled(false);
    });
}

void frmList::Filter()
{
    Guarded(frmListModule, QStringLiteral("cmdFilter"), [&] {
        m_model->Clear();
        setCaption(QStringLiteral("Channel List for {") + serverName() + QStringLiteral("} - Filtering..."));
        // The filter runs over the saved file and not over the rows on show, so a second filter
        // searches the full list again and not what the first one left.
        QString text = m_filterBox->text();
        // Nothing but blanks (a tab is filter text like any other).
        if (text.count(QLatin1Char(' ')) == text.size()) {
            ImportList(ServerChannels, QString());
        } else {
            // "*#music*" becomes "music" and "#>50" becomes ">50". If nothing is left, as with
            // "*", the empty filter lets every channel through. The box then shows the text that
            // was really used.
            text.remove(QLatin1Char('*'));
            text.remove(QLatin1Char('#'));
            m_filterBox->setText(text);
            ImportList(ServerChannels, text);
        }
        DrawBar();
    });
}

void frmList::Export()
{
    Guarded(frmListModule, QStringLiteral("Export:0"), [&] {
        if (!m_caption.contains(QStringLiteral("Total"))) {
            const int answer = prompter().MessageBox(
                QStringLiteral("Full Channel list not received, do you wish to continue?"),
                int(Prompter::YesNo) + int(Prompter::Critical), QStringLiteral("Full Channel List not Received"));
            if (answer != Prompter::Yes)
                return;
        }
        clsServer *server = Server();
        if (!server)
            throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
        // The file is named after setting 2 of the connection, or after setting 0 if that is
        // empty.
        QString name = server->ServerSetting(2);
        if (name.isEmpty())
            name = server->ServerSetting(0);
        const QString fileName = SafeFileName(name) + QStringLiteral(".txt");
        const QString folder = program().ProgramFolder + QStringLiteral("logs/");
        QDir().mkpath(folder);
        // Rows still waiting for their batch would otherwise be missing from the file.
        m_model->Flush();
        QByteArray bytes;
        // One line per row in the form ImportList reads back. That works because an IRC channel
        // name holds no blank, so the first two blanks are always the separators.
        for (const ListRow &row : m_model->Rows())
            bytes += (row.text + QLatin1Char(' ') + row.sub1 + QLatin1Char(' ') + row.sub2 + QStringLiteral("\r\n"))
                         .toUtf8();
        if (!GuardedFile::replaceWhole(folder + fileName, bytes))
            throw RuntimeError(75, QStringLiteral("Path/File access error"));
        prompter().MessageBox(QStringLiteral("Channel List Exported - ") + fileName, Prompter::OkOnly,
                              QStringLiteral("Velmora5"));
        // Set only after the write succeeded, so Filter is never pointed at a file that was not
        // written.
        ServerChannels = fileName;
        m_filter->setEnabled(true);
        m_stop->setEnabled(false);
    });
}

void frmList::StopList()
{
    // Sends a bare LIST to the connection and leaves the rows received so far as they are; without
    // a connection it does nothing.
    if (clsServer *server = Server())
        Guarded(frmListModule, QStringLiteral("cmdStop"), [&] { server->SendRaw(QStringLiteral("LIST")); });
}

void frmList::Help()
{
    static const char *const titles[] = {"Channel List Help", "URL Detector Help", "!Trigger Detector Help"};
    static const char *const texts[] = {
        "This shows a Channel list. For Filters, just enter a value to filter channel names for that text, or use < "
        "or > for # of users (>50 will show more then 50 users). Filters only work on Channel Lists that are "
        "exported.",
        "This will detect any URL's in open channels for the Server (www, ftp, etc) and place them in a list. You "
        "can double click an item in the list, to open it.",
        "This will detect any ! mp3 songs in a channel for the server. The message in the channel needs to start "
        "with the ! . Double clicking the item in the list, will send the message to channel specified, and then "
        "clear the item from the list"};
    // The type minus one is the index into both arrays, so anything outside 1 to 3 must stop here.
    if (m_listType < 1 || m_listType > 3)
        return;
    prompter().MessageBox(QString::fromLatin1(texts[m_listType - 1]), Prompter::OkOnly,
                          QString::fromLatin1(titles[m_listType - 1]));
}

void frmList::RowDoubleClicked(int row)
{
    Guarded(frmListModule, QStringLiteral("lvData_DblClick"), [&] {
        // Waiting rows go in first, so the row number is checked against the complete list and not
        // against one about to change.
        m_model->Flush();
        if (row < 0 || row >= m_model->rowCount())
            return;
        // A copy of its own, since the cases below remove the row from the model.
        const ListRow r = m_model->Row(row);
        if (r.text.isEmpty())
            return;
        switch (m_listType) {
        case 1: {
            clsServer *server = Server();
            if (!server)
                throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
            const Program &p = program();
            AddTextCurrent(QStringLiteral("* Attempting to join ") + r.text, p.CurrentServerKey, p.ColorSlots[5], 2);
            server->SendRaw(QStringLiteral("JOIN ") + r.text);
            break;
        }
        case 2:
            // The row goes as soon as its address has been handed over; no result of the opening
            // is looked at.
            OpenInDefaultBrowser(r.sub1);
            m_model->RemoveAt(row);
            break;
        case 3: {
            clsServer *server = Server();
            // This comes before anything is sent or removed, so without a connection the row stays
            // in the list.
            if (!server)
                throw RuntimeError(91, QStringLiteral("Object variable or With block variable not set"));
            // Another user's text: sent as it stands, never expanded or run.
            ParseCommands(QStringLiteral("/msg ") + r.text + QLatin1Char(' ') + r.sub1, server->CollectionKey(),
                          CommandContext{CommandOrigin::Program, true, 0});
            m_model->RemoveAt(row);
            break;
        }
        default:
            break;
        }
    });
}

void frmList::HeaderClicked(int column)
{
    // Only the first two columns sort; a click on the topic header is ignored.
    if (column != 0 && column != 1)
        return;
    Guarded(frmListModule, QStringLiteral("lvData_ColumnClick"), [&] {
        // The first click on a column sorts it descending, so Users starts with the largest
        // channels. A second click on the same column turns to ascending, a third back again.
        const Qt::SortOrder order = column == m_clickColumn && m_clickOrder == Qt::DescendingOrder
                                        ? Qt::AscendingOrder
                                        : Qt::DescendingOrder;
        // Remembered so that setListType can restore this order when the window becomes a channel
        // list again.
        m_clickColumn = column;
        m_clickOrder = order;
        m_model->SortNumeric(column, order);
    });
}

void frmList::closeEvent(QCloseEvent *event)
{
    unload();
    event->accept();
}

void frmList::unload()
{
    // Set before the work, so the destructor does not run it again even if a step below fails.
    m_unloaded = true;
    Guarded(frmListModule, QStringLiteral("Form_Unload"), [&] {
        // The active window is cleared while this one is still registered, and the bar is drawn
        // last, when the window has left the register.
        if (IsActive())
            SetActiveWindow(nullptr);
        Unregister();
        DrawBar();
    });
}

void InstallListWindows()
{
    // The new window gets no parent; it deletes itself on close.
    program().MakeListWindow = []() -> IListWindow * { return new frmList; };
}

void OpenSavedChannelList(clsServer &server, int connectionKey, const QString &name, const QString &fileName)
{
    bool created = false;
    IListWindow *open = nullptr;
    Guarded(frmListModule, QStringLiteral("OpenSavedChannelList"), [&] { open = OpenListWindow(connectionKey, 1, &created); });
    if (!open || !created)
        return;
    // The window comes from a replaceable factory and need not be an frmList; ServerChannels and
    // ImportList exist only here.
    auto *list = dynamic_cast<frmList *>(open);
    if (!list)
        return;
    // A step can lead to the window being closed and deleted. Each step therefore checks this
    // pointer first, and the rest are skipped once it is null.
    const QPointer<frmList> weak(list);
    const auto step = [&](const char *what, const auto &body) {
        if (weak)
            Guarded(frmListModule, QStringLiteral("OpenSavedChannelList:") + QLatin1String(what), body);
    };
    step("ListType", [&] { list->setListType(1); });
    step("Caption", [&] { list->setCaption(QStringLiteral("Channel List for ") + name + QStringLiteral(" - Loading..")); });
    step("ClearRows", [&] { list->ClearRows(); });
    step("Show", [&] { list->ShowList(); });
    // The connection must be set before ImportList, which puts the server's name into the caption.
    step("Server", [&] { list->setListServer(&server); });
    step("ServerChannels", [&] { list->ServerChannels = fileName; });
    step("ImportList", [&] { list->ImportList(fileName); });
}
