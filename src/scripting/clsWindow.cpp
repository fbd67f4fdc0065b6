/*
 * Builds script-made dialogs out of Qt widgets while keeping the numeric styles, handles and
 * notification codes of Windows dialogs. A clsWindow owns one frmDialog and a list of control
 * records; CreateControl turns a kind and style bits into a widget and records its handle. Widget
 * signals pass through Notify, which packs id and code into one number, to Command, which unpacks
 * them and runs the script's event routines. Those routines may close the dialog at any moment, so
 * signals hold only weak references and widgets are deleted later, from the event loop.
 * colDialogCollect keeps the dialogs and closes them when it goes.
 */
#include "scripting/clsWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include "core/ErrorLog.h"
#include "core/Services.h"
#include "scripting/clsScriptEnvironment.h"
#include "scripting/clsWindowMessages.h"

namespace {
// Window style bits the controls honour.
constexpr qint32 WS_CHILD = 0x40000000;
constexpr qint32 WS_VISIBLE = 0x10000000;
constexpr qint32 WS_DISABLED = 0x08000000;
constexpr qint32 WS_BORDER = 0x00800000;
constexpr qint32 ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_MULTILINE = 0x4, ES_PASSWORD = 0x20, ES_READONLY = 0x800;
constexpr qint32 SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_NOTIFY = 0x100;
constexpr qint32 LBS_NOTIFY = 0x1, LBS_SORT = 0x2, LBS_MULTIPLESEL = 0x8, LBS_EXTENDEDSEL = 0x800;
constexpr qint32 CBS_SIMPLE = 0x1, CBS_DROPDOWN = 0x2, CBS_SORT = 0x100;

// Each kind's style when the script gives none, and the bits always added.
constexpr qint32 kDefaultStyle[6] = {0, WS_CHILD | WS_VISIBLE, WS_CHILD | WS_VISIBLE | WS_BORDER, WS_CHILD | WS_VISIBLE,
                                     0x50200041, 0x50800203};
// These bits are added only to a style the script gives itself. Where the entry is 0, a style
// without WS_VISIBLE makes a hidden control.
constexpr qint32 kAddedStyle[6] = {0, WS_CHILD | WS_VISIBLE, WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 0};

// A combo box that reports its list opening and closing.
class ScriptComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void(int)> notify;
    // The report goes out before the list opens, so a script can still change the entries that are
    // about to show.
    void showPopup() override
    {
        if (notify)
            notify(DialogNotify::CBN_DROPDOWN);
        QComboBox::showPopup();
    }
    void hidePopup() override
    {
        // Qt may call hidePopup with no list open, so the state is read before closing; otherwise
        // a close would be reported that had no opening.
        const bool wasOpen = view() && view()->isVisible();
        QComboBox::hidePopup();
        if (wasOpen && notify)
            notify(DialogNotify::CBN_CLOSEUP);
    }
};

// Focus changes of edit boxes and clicks on labels that ask for them.
class NotifyFilter : public QObject {
public:
    // The filter is a child of the widget it watches and is deleted with it, so nobody else has to
    // keep or remove it.
    NotifyFilter(QObject *parent, std::function<void(int)> notify, bool focus, bool clicks)
        : QObject(parent), m_notify(std::move(notify)), m_focus(focus), m_clicks(clicks)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (m_focus)
                m_notify(DialogNotify::EN_SETFOCUS);
            break;
        case QEvent::FocusOut:
            if (m_focus)
                m_notify(DialogNotify::EN_KILLFOCUS);
            break;
        case QEvent::MouseButtonPress:
            if (m_clicks)
                m_notify(DialogNotify::STN_CLICKED);
            break;
        case QEvent::MouseButtonDblClick:
            if (m_clicks)
                m_notify(DialogNotify::STN_DBLCLK);
            break;
        default:
            break;
        }
        // The event is only observed: the base class returns false, and the widget still handles
        // its own focus change or click.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(int)> m_notify;
    bool m_focus, m_clicks;
};

// Maps a system colour index to the application's current palette. Indexes not listed fall back to
// the window colour, so index 0 gives the same result as any other unlisted one.
QColor SystemColor(int index)
{
    const QPalette pal = QApplication::palette();
    switch (index) {
    case 5: return pal.color(QPalette::Base);
    case 8: return pal.color(QPalette::Text);
    case 13: return pal.color(QPalette::Highlight);
    case 14: return pal.color(QPalette::HighlightedText);
    case 15: return pal.color(QPalette::Button);
    case 18: return pal.color(QPalette::ButtonText);
    default: return pal.color(QPalette::Window);
    }
}

// The dialog frame's size in pixels once the window system reports it.
QSize FrameExtra(const QWidget *w)
{
    const QRect frame = w->frameGeometry();
    const QRect inner = w->geometry();
    return QSize(frame.width() - inner.width(), frame.height() - inner.height());
}
} // namespace

// Reads a colour as scripts write it, with red in the lowest byte: 255 (0x0000FF) is pure red and
// 0xFF0000 pure blue. Values 0x80000000 to 0x80000018 name a system colour by their low byte, so
// -2147483633 (0x8000000F) is index 15, the button colour. For anything else, such as -1, it
// returns false and leaves out untouched.
bool ScriptColor(qint32 value, QColor &out)
{
    const quint32 v = quint32(value);
    if (v <= 0xFFFFFFu) {
        out = QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
        return true;
    }
    if (v >= 0x80000000u && v <= 0x80000018u) {
        out = SystemColor(int(v & 0xFF));
        return true;
    }
    return false;
}

// ---------------------------------------------------------------- frmDialog

// Owned by the main window, a dialog stays out of the task bar.
frmDialog::frmDialog()
    : QWidget(MainWindowWidget(),
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Dialog"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0xE0, 0xE0, 0xE0));
    setPalette(pal);
    ScriptWindows::SetClassName(this, QStringLiteral("frmDialog"));
    setOuterSize(299, 105);
    move(3, 22);
}

// Keeps the wanted outer size apart from the widget's own size, so that it can be applied again
// once the frame is known. Sizes below 1 are raised to 1.
void frmDialog::setOuterSize(int width, int height)
{
    m_outerWidth = qMax(1, width);
    m_outerHeight = qMax(1, height);
    applyOuterSize();
}

void frmDialog::applyOuterSize()
{
    const QSize extra = FrameExtra(this);
    // Qt sizes a window without its frame, so the frame is taken off first: an outer size of 299
    // by 105 with a frame of 16 by 39 leaves 283 by 66. The fixed size also keeps the user from
    // resizing the dialog.
    setFixedSize(qMax(1, m_outerWidth - extra.width()), qMax(1, m_outerHeight - extra.height()));
}

void frmDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The frame is known only now; the outer size includes it.
    applyOuterSize();
}

// ---------------------------------------------------------------- clsWindow

std::shared_ptr<clsWindow> clsWindow::create() { return std::shared_ptr<clsWindow>(new clsWindow()); }

// The form's callbacks capture a plain this, so DestroyWindow must clear them before the object
// goes; the destructor calls it for that reason. The form's handle is stored here, separately from
// the form pointer.
clsWindow::clsWindow() : m_form(new frmDialog())
{
    m_formHwnd = ScriptWindows::HandleOf(m_form);
    m_form->onCommand = [this](qint32 wParam, qint32 lParam) { Command(wParam, lParam); };
    m_form->onDestroy = [this] { DestroyWindow(); };
}

clsWindow::~clsWindow() { DestroyWindow(); }

void clsWindow::DestroyWindow()
{
    if (!m_form)
        return;
    frmDialog *form = m_form;
    // Clearing the pointer first turns a repeated or nested call into a no-op, and CreateControl
    // and SetForm then see that the dialog is gone. The callbacks are cut before hiding, so the
    // form can no longer call back into this object.
    m_form = nullptr;
    form->onCommand = nullptr;
    form->onDestroy = nullptr;
    // Handles are given up now, although the widgets live on until the event loop deletes them.
    // The control records stay, so names and kinds can still be looked up by handle.
    for (const DialogControl &c : m_controls)
        if (QWidget *w = ScriptWindows::WidgetOf(c.Handle))
            ScriptWindows::Forget(w);
    ScriptWindows::Forget(form);
    form->hide();
    // A control of this dialog may be in the middle of its own signal.
    form->deleteLater();
}

// Sets caption, place, size and background in one go, and does nothing once the dialog is closed.
// The height gets 33 added before it is used as outer height: cw 300 and ch 200 make a window of
// 300 by 233. The colour comes last, so error 380 for an unknown one leaves the other changes in
// place.
void clsWindow::SetForm(const QString &sCaption, qint32 cx, qint32 cy, qint32 cw, qint32 ch, qint32 color)
{
    if (!m_form)
        return;
    m_form->setWindowTitle(sCaption);
    m_form->move(cx, cy);
    m_form->setOuterSize(cw, ch + 33);
    QColor back;
    if (!ScriptColor(color, back))
        throw RuntimeError(380, QStringLiteral("Invalid property value"));
    QPalette pal = m_form->palette();
    pal.setColor(QPalette::Window, back);
    m_form->setPalette(pal);
}

// Makes the widget for one kind, wires its signals and applies the style bits; the caller adds the
// geometry and the record. It needs an open form, which becomes the widget's parent and so deletes
// it. An unknown kind gives null.
QWidget *clsWindow::MakeControl(qint16 kind, const QString &caption, qint32 style, qint32 id, qint32 backColor)
{
    QWidget *w = nullptr;
    QString className;
    std::weak_ptr<clsWindow> weak = weak_from_this();
    // The handle is known only once the widget exists.
    auto handle = std::make_shared<qint32>(0);
    // The weak reference keeps a widget that outlives its clsWindow, waiting for deletion, from
    // calling into a dead object; a strong one would keep the dialog alive through its own
    // controls. The shared handle is filled in below, so signals raised later see the real value.
    auto notify = [weak, id, handle](int code) {
        if (auto self = weak.lock())
            self->Notify(id, *handle, code);
    };
    switch (kind) {
    case PushButton: {
        className = QStringLiteral("button");
        QAbstractButton *b = nullptr;
        // The low four bits choose the button type: 0x50010003 ends in 3 and makes a check box. A
        // group box goes straight to w and leaves b null, since it has no click to report here.
        switch (style & 0xF) {
        case 2: case 3: case 5: case 6: b = new QCheckBox(caption, m_form); break;
        case 4: case 9: b = new QRadioButton(caption, m_form); break;
        case 7: w = new QGroupBox(caption, m_form); break;
        default: b = new QPushButton(caption, m_form); break;
        }
        if (b) {
            if (auto *push = qobject_cast<QPushButton *>(b))
                push->setAutoDefault(false);
            QObject::connect(b, &QAbstractButton::clicked, b, [notify] { notify(DialogNotify::BN_CLICKED); });
            w = b;
        }
        break;
    }
    case EditBox: {
        className = QStringLiteral("edit");
        if (style & ES_MULTILINE) {
            auto *e = new QPlainTextEdit(m_form);
            e->setPlainText(caption);
            e->setReadOnly(style & ES_READONLY);
            // Connected after the caption is set, so the initial text is not reported. textChanged
            // also fires when the program changes the text, whereas textEdited, used for the
            // single-line box below, reports only the user's typing.
            QObject::connect(e, &QPlainTextEdit::textChanged, e, [notify] { notify(DialogNotify::EN_CHANGE); });
            w = e;
        } else {
            auto *e = new QLineEdit(caption, m_form);
            e->setReadOnly(style & ES_READONLY);
            if (style & ES_PASSWORD)
                e->setEchoMode(QLineEdit::Password);
            if (style & ES_CENTER)
                e->setAlignment(Qt::AlignCenter);
            else if (style & ES_RIGHT)
                e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            QObject::connect(e, &QLineEdit::textEdited, e, [notify] { notify(DialogNotify::EN_CHANGE); });
            w = e;
        }
        w->installEventFilter(new NotifyFilter(w, notify, true, false));
        break;
    }
    case StaticLabel: {
        className = QStringLiteral("static");
        auto *l = new QLabel(caption, m_form);
        l->setAlignment((style & SS_CENTER)  ? Qt::AlignHCenter | Qt::AlignTop
                        : (style & SS_RIGHT) ? Qt::AlignRight | Qt::AlignTop
                                             : Qt::AlignLeft | Qt::AlignTop);
        l->setWordWrap(true);
        // A label reports clicks only when its style asks for it; without SS_NOTIFY no filter is
        // installed.
        if (style & SS_NOTIFY)
            l->installEventFilter(new NotifyFilter(l, notify, false, true));
        w = l;
        break;
    }
    case ListBox: {
        className = QStringLiteral("listbox");
        auto *l = new QListWidget(m_form);
        l->setSelectionMode((style & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) ? QAbstractItemView::ExtendedSelection
                                                                          : QAbstractItemView::SingleSelection);
        l->setSortingEnabled(style & LBS_SORT);
        // Without LBS_NOTIFY the list stays silent, so a script that passes its own style must
        // include that bit to hear of selections. The default style has it.
        if (style & LBS_NOTIFY) {
            QObject::connect(l, &QListWidget::itemSelectionChanged, l, [notify] { notify(DialogNotify::LBN_SELCHANGE); });
            QObject::connect(l, &QListWidget::itemDoubleClicked, l, [notify] { notify(DialogNotify::LBN_DBLCLK); });
        }
        w = l;
        break;
    }
    case ComboBox: {
        className = QStringLiteral("combobox");
        auto *c = new ScriptComboBox(m_form);
        // Types 1 and 2 let the user type into the box; 0 and 3 only offer the list. The default
        // style ends in 3, so it is not editable, and lineEdit() below is then null.
        const int type = style & 0x3;
        c->setEditable(type == CBS_SIMPLE || type == CBS_DROPDOWN);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setProperty("velmoraSorted", bool(style & CBS_SORT));
        c->notify = notify;
        QObject::connect(c, &QComboBox::activated, c, [notify] { notify(DialogNotify::CBN_SELCHANGE); });
        if (c->lineEdit())
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c, [notify] { notify(DialogNotify::CBN_EDITCHANGE); });
        w = c;
        break;
    }
    default:
        return nullptr;
    }
    ScriptWindows::SetClassName(w, className);
    *handle = ScriptWindows::HandleOf(w);
    // Each control gets its colour once; a push button keeps the system's look.
    QColor back;
    // A colour ScriptColor cannot read leaves the widget's palette as it was. Check boxes, radio
    // buttons and group boxes share the push button's kind and are skipped too.
    if (kind != PushButton && ScriptColor(backColor, back)) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, back);
        pal.setColor(QPalette::Window, back);
        if (kind == ComboBox)
            pal.setColor(QPalette::Button, back);
        w->setPalette(pal);
        // Of the coloured kinds, only a label gets its background filled explicitly, as it does
        // not paint one by itself.
        w->setAutoFillBackground(kind == StaticLabel);
    }
    w->setEnabled(!(style & WS_DISABLED));
    w->setVisible(style & WS_VISIBLE);
    return w;
}

// Adds a control and returns its handle, or 0 for an unknown kind or a logged failure. With the
// dialog closed it still records and counts the control, under handle 0. The step number goes into
// the log entry: "CreateControl:3" means that making or placing the widget failed.
qint32 clsWindow::CreateControl(qint16 iType, const QString &sCaption, qint32 cx, qint32 cy, qint32 cw, qint32 ch,
                                qint32 id, qint32 dwStyle, qint32 BackColor, qint32 ForeColor, const QString &strName)
{
    int step = 1;
    try {
        if (iType < PushButton || iType > ComboBox)
            return 0;
        step = 2;
        qint32 style = dwStyle == 0 ? kDefaultStyle[iType] : (dwStyle | kAddedStyle[iType]);
        qint32 handle = 0;
        if (m_form) {
            step = 3;
            QWidget *w = MakeControl(iType, sCaption, style, id, BackColor);
            // A combo box takes its natural height and ignores ch. Negative sizes become 0.
            w->setGeometry(cx, cy, qMax(0, cw), iType == ComboBox ? w->sizeHint().height() : qMax(0, ch));
            handle = ScriptWindows::HandleOf(w);
        }
        step = 4;
        DialogControl c;
        c.Handle = handle;
        c.Kind = iType;
        c.ID = id;
        c.BackColor = BackColor;
        c.ForeColor = ForeColor;
        c.Name = strName;
        m_controls.push_back(std::move(c));
        ++mvarTotalControls;
        return handle;
    } catch (const RuntimeError &e) {
        LogError(QStringLiteral("clsWindow"), QStringLiteral("CreateControl:%1").arg(step), e.number(), e.text());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("clsWindow"), QStringLiteral("CreateControl:%1").arg(step), 0, QString::fromUtf8(e.what()));
    }
    return 0;
}

// Searches from the newest record back, so when an id was used twice the later control wins.
qint32 clsWindow::ControlHandle(qint32 id) const
{
    for (auto it = m_controls.rbegin(); it != m_controls.rend(); ++it)
        if (it->ID == id)
            return it->Handle;
    return 0;
}

qint16 clsWindow::ControlTypeFromHandle(qint32 handle) const
{
    // Handle 0 is refused because controls recorded without a widget carry it; a search would
    // otherwise return the first of those.
    if (handle != 0)
        for (const DialogControl &c : m_controls)
            if (c.Handle == handle)
                return c.Kind;
    return 0;
}

QString clsWindow::ControlNameFromHandle(qint32 handle) const
{
    if (handle != 0)
        for (const DialogControl &c : m_controls)
            if (c.Handle == handle)
                return c.Name;
    return QString();
}

void clsWindow::Notify(qint32 id, qint32 handle, int code)
{
    // The code goes into the high 16 bits and the id into the low 16: id 100 with code 1 gives
    // 0x00010064, or 65636. Higher bits of an id are lost, so 65541 arrives as 5.
    Command(qint32((quint32(code) & 0xFFFF) << 16 | (quint32(id) & 0xFFFF)), handle);
}

// Handles a notification from a control or from the form itself. The control is found by handle,
// not id, so controls sharing an id still raise their own events. A named control's routine, such
// as "OK_Clicked" for a button named OK, runs before ONDIALOG, which gets the id and code.
void clsWindow::Command(qint32 wParam, qint32 lParam)
{
    // A script may close the dialog or reload every script meanwhile.
    std::shared_ptr<clsWindow> keep = shared_from_this();
    // The id is read as a signed 16-bit number: 40000 becomes -25536 and is dropped here together
    // with 0, so neither event runs. Usable ids are 1 to 32767.
    const qint16 id = qint16(quint32(wParam) & 0xFFFF);
    const qint16 code = qint16((quint32(wParam) >> 16) & 0xFFFF);
    if (id <= 0)
        return;
    // An error is passed over, unlogged, and the step goes on: ONDIALOG is
    // raised whatever became of the control's own event.
    try {
        const QString name = ControlNameFromHandle(lParam);
        if (!name.isEmpty()) {
            const qint16 kind = ControlTypeFromHandle(lParam);
            if ((kind == PushButton || kind == EditBox) && code == DialogNotify::BN_CLICKED)
                RunScript(false, name + QStringLiteral("_Clicked"));
            else if ((kind == ListBox || kind == ComboBox) &&
                     (code == DialogNotify::LBN_SELCHANGE || code == DialogNotify::CBN_CLOSEUP))
                RunScript(false, name + QStringLiteral("_Selected"));
        }
    } catch (...) {
    }
    try {
        RunScript(false, QStringLiteral("ONDIALOG"), {QVariant::fromValue(id), QVariant::fromValue(code)});
    } catch (...) {
    }
}

// ---------------------------------------------------------------- colDialogCollect

colDialogCollect::~colDialogCollect()
{
    // Closes each window explicitly, since a script or a running Command may still hold a
    // reference that would keep it open.
    for (const Entry &e : m_items)
        e.window->DestroyWindow();
}

// Key becomes the window's label, while sKey is what Item finds it by. Duplicates are accepted,
// and an empty sKey leaves the window reachable by position only.
std::shared_ptr<clsWindow> colDialogCollect::Add(const QString &Key, const QString &sKey)
{
    std::shared_ptr<clsWindow> window = clsWindow::create();
    window->Label = Key;
    m_items.push_back({sKey, window});
    return window;
}

std::shared_ptr<clsWindow> colDialogCollect::Item(int position) const
{
    if (position < 1 || position > m_items.size())
        throw RuntimeError(9, QStringLiteral("Subscript out of range"));
    return m_items[position - 1].window;
}

// Letter case is ignored, and the oldest entry wins among equal keys. A key that is not found
// raises error 5, where a bad position raises 9.
std::shared_ptr<clsWindow> colDialogCollect::Item(const QString &key) const
{
    for (const Entry &e : m_items)
        if (!e.key.isEmpty() && e.key.compare(key, Qt::CaseInsensitive) == 0)
            return e.window;
    throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument"));
}

// Drops only the collection's reference: the dialog closes here if that was the last one,
// otherwise when its last holder lets go. Later entries move up, so after removing 1 the former 2
// is found at 1.
void colDialogCollect::Remove(int position)
{
    if (position < 1 || position > m_items.size())
        throw RuntimeError(9, QStringLiteral("Subscript out of range"));
    m_items.removeAt(position - 1);
}

// Returns a copy of the list that shares the windows, so a loop over it is not disturbed when
// dialogs are added or removed on the way.
QList<std::shared_ptr<clsWindow>> colDialogCollect::NewEnum() const
{
    QList<std::shared_ptr<clsWindow>> out;
    for (const Entry &e : m_items)
        out.push_back(e.window);
    return out;
}
