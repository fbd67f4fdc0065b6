/*
 * Builds the input area, keeps its boxes and buttons placed, and turns the splitter drag into a
 * new height. Keys typed in the boxes go to InputLine, which asks things of the window through
 * Host; Host answers with the area's own signals, the help menu or a balloon. Showing the other
 * box, a resize and a finished drag all end in LayoutInputArea, which measures in twips, leaves
 * the arithmetic to ComputeInputLayout and converts the result back to pixels. The flag
 * m_multiLine decides which box is laid out, so it has to be set before a layout runs.
 */
#include "mainwindow/InputArea.h"
#include "mainwindow/CaretRest.h"

#include <QFontMetrics>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolButton>
#include <QWindow>
#include <algorithm>

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/Services.h"
#include "mainwindow/HelpButton.h"
#include "mainwindow/InputLayout.h"
#include "mainwindow/InputLine.h"
#include "mainwindow/InputSpelling.h"
#include "mainwindow/TypingNotifier.h"
#include "windows/IconSet.h"
#include "windows/MainWindowLink.h"
#include "windows/Twips.h"

namespace {
// A View Settings flag of the main settings file, read at every layout; any
// other number than 1 shows the button.
bool hideSetting(const char *key)
{
    // Text that is no number, an empty one included, raises error 13. LayoutInputArea catches it,
    // logs it under step 1 and leaves the buttons and the box where they were.
    const QString value =
        ReadINI(program().MainIniPath, QStringLiteral("View Settings"), QString::fromLatin1(key), QStringLiteral("0"));
    bool number = false;
    const double n = value.trimmed().toDouble(&number);
    if (!number)
        throw RuntimeError(13, QStringLiteral("Type mismatch"));
    // The value is compared as a number, so "1" and "1.0" both hide the button, while "0" and "2"
    // show it.
    return n == 1;
}
} // namespace

// What the input line asks of the main window, answered by the area.
class InputArea::Host : public InputHost {
public:
    explicit Host(InputArea *area) : m_area(area) {}
    void ColorButtonClick() override { Q_EMIT m_area->colorClicked(); }
    void EmoticonButtonClick() override { Q_EMIT m_area->emoticonClicked(); }
    void HelpButtonClick() override { m_area->m_helpButton->Click(); }
    void ClosePickersForSend() override { Q_EMIT m_area->closePickers(); }
    void ShowInputTip(QWidget *box) override
    {
        // The box's own place on the screen: its left within the input area
        // matches the screen only for an area at the window's left edge.
        QWidget *main = m_area->window();
        // ShowContextHelp takes screen twips, so the pixel positions are scaled here. The
        // balloon's corner goes 500 twips above the area's top edge, about 33 pixels at 15 twips
        // to the pixel. In the call below the height (1200) comes before the width (4000).
        const double tppX = TwipsPerPixelX(main), tppY = TwipsPerPixelY(main);
        const int x = int((main->geometry().left() + box->mapTo(main, QPoint(0, 0)).x()) * tppX);
        const int y = int(m_area->mapToGlobal(QPoint(0, 0)).y() * tppY) - 500;
        ShowContextHelp(QStringLiteral("Velmora User Tip"),
                        QStringLiteral("This is the Input Box. All commands and text is written here. Hit ESC to go to "
                                       "new blank line."),
                        1200, 4000, main, x, y);
    }

private:
    InputArea *m_area;
};

InputArea::InputArea(QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_input(new QPlainTextEdit(this)), m_split(new QWidget(this)),
      m_color(new QToolButton(this)), m_emoticon(new QToolButton(this)), m_help(new QToolButton(this))
{
    m_edit->setObjectName(QStringLiteral("txtEdit"));
    m_input->setObjectName(QStringLiteral("txtInput"));
    m_split->setObjectName(QStringLiteral("picSplitInput"));
    m_split->setCursor(Qt::SplitVCursor);
    m_color->setObjectName(QStringLiteral("cmdColor"));
    m_emoticon->setObjectName(QStringLiteral("cmdEmoticon"));
    m_help->setObjectName(QStringLiteral("cmdIRCHelp"));
    m_color->setText(QStringLiteral("C"));
    m_color->setToolTip(QStringLiteral("Color Picker (CTRL-K)"));
    m_emoticon->setText(QStringLiteral(":)"));
    m_emoticon->setToolTip(QStringLiteral("Emoticons List (CTRL-O)"));
    m_help->setText(QStringLiteral("?"));
    m_help->setToolTip(QStringLiteral("Basic IRC Commands Help (CTRL-H)"));
    // The captions stay as the buttons' texts; the pictures show instead.
    m_color->setIcon(VelmoraIcon(QStringLiteral("input-color")));
    m_emoticon->setIcon(VelmoraIcon(QStringLiteral("input-emoticon"), QStringLiteral("face-smile")));
    m_help->setIcon(VelmoraIcon(QStringLiteral("input-help")));
    // A screen reader names a button by what its tip says, not by its caption.
    for (QToolButton *b : {m_color, m_emoticon, m_help})
        b->setAccessibleName(b->toolTip());
    m_edit->setAccessibleName(QStringLiteral("Input"));
    m_input->setAccessibleName(QStringLiteral("Input"));
    for (QToolButton *b : {m_color, m_emoticon, m_help})
        b->setIconSize(QSize(16, 16));
    m_input->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // A tool button reports only left clicks through clicked, so the right press has to be caught
    // in eventFilter.
    m_help->installEventFilter(this);

    m_line = std::make_unique<InputLine>(m_edit, m_input);
    // Host keeps a plain pointer to the area and reaches m_helpButton through it. That member is
    // still null at this point; it is read only when a help click arrives, after the next line has
    // filled it.
    m_line->setHost(std::make_shared<Host>(this));
    m_helpButton = std::make_unique<HelpButton>(m_help, this, m_edit, m_input);
    m_spelling = new InputSpelling(m_edit, m_input, this);
    m_typing = new TypingNotifier(m_edit, m_input, this);
    connect(m_line.get(), &InputLine::lineSent, m_typing, &TypingNotifier::LineSent);
    connect(m_color, &QToolButton::clicked, this, &InputArea::colorClicked);
    connect(m_emoticon, &QToolButton::clicked, this, &InputArea::emoticonClicked);
    connect(m_help, &QToolButton::clicked, this, [this] {
        Guarded(QStringLiteral("frmMain"), QStringLiteral("cmdIRCHelp_Click"), [&] { m_helpButton->Click(); });
    });
    CaretRest::Install();
    // Comes last because it runs a first layout, which touches the boxes, the splitter and all
    // three buttons.
    setMultiLine(false);
}

// Defined here because the header only declares InputLine and HelpButton, and unique_ptr needs the
// complete types to delete them.
InputArea::~InputArea() = default;

// Each box keeps its own text: nothing is carried over from the box that hides to the one that
// shows. The flag is stored first because LayoutInputArea reads it.
void InputArea::setMultiLine(bool on)
{
    m_multiLine = on;
    m_input->setVisible(on);
    m_split->setVisible(on);
    m_edit->setVisible(!on);
    LayoutInputArea();
}

QWidget *InputArea::Editor() const
{
    return m_multiLine ? static_cast<QWidget *>(m_input) : static_cast<QWidget *>(m_edit);
}

void InputArea::setEditorFont(const QFont &font)
{
    m_edit->setFont(font);
    m_input->setFont(font);
}

void InputArea::setEditorColors(const QColor &text, const QColor &background)
{
    // Each box's own palette is read, changed in two roles and set again, so its other colours
    // stay as they were.
    for (QWidget *w : {static_cast<QWidget *>(m_edit), static_cast<QWidget *>(m_input)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Text, text);
        p.setColor(QPalette::Base, background);
        w->setPalette(p);
    }
}

void InputArea::Clear()
{
    m_edit->clear();
    m_input->clear();
}

void InputArea::DoHistory(const QString &text) { m_line->DoHistory(text); }

void InputArea::setHelpPopup(std::shared_ptr<HelpPopupMenu> menu) { m_helpButton->setMenu(std::move(menu)); }

// Works in numbered steps, and a RuntimeError is logged with the step it happened in, such as
// "picInput_Resize:3". What was placed before the error stays placed; the rest keeps its old
// geometry. Other exception types are not caught here.
void InputArea::LayoutInputArea()
{
    int step = 0;
    const bool done = [&] {
        try {
            const double tppX = TwipsPerPixelX(this), tppY = TwipsPerPixelY(this);
            InputLayoutInput in;
            in.height = int(std::lround(height() * tppY));
            in.width = int(std::lround(width() * tppX));
            in.minimized = window()->isMinimized();
            in.multiLine = m_multiLine;
            // A minimized window or an area without height gives no usable measures, so everything
            // keeps its last place.
            if (in.minimized || in.height == 0)
                return true;
            step = 1;
            in.hideColor = hideSetting("HideColorButton");
            in.hideEmoticon = hideSetting("HideEmoticonButton");
            step = 2;
            const InputLayoutResult r = ComputeInputLayout(in);
            m_color->setVisible(r.colorVisible);
            m_emoticon->setVisible(r.emoticonVisible);
            m_help->setVisible(true);
            // Converts a rectangle from twips to pixels. Width and height come out as at least 1
            // pixel, even where rounding gives 0.
            auto px = [&](const QRect &t) {
                return QRect(TwipsToPixelsX(this, t.left()), TwipsToPixelsY(this, t.top()),
                             std::max(1, TwipsToPixelsX(this, t.width())), std::max(1, TwipsToPixelsY(this, t.height())));
            };
            step = 3;
            m_color->setGeometry(px(r.color));
            m_emoticon->setGeometry(px(r.emoticon));
            m_help->setGeometry(px(r.help));
            // By now the buttons have their new places. When the result says the box could not be
            // laid out, the error ends the layout under step 3 and the box stays as it was.
            if (!r.laidOut)
                throw RuntimeError(380, QStringLiteral("Invalid property value"));
            step = 4;
            if (!m_multiLine) {
                // The single-line box takes its height from the area's pixels and not from the
                // result: 4 less than the area, centred. An area 30 pixels high gives a box of 26
                // at top 2; below 4 pixels the box height is held at 0.
                const int boxHeight = std::max(0, height() - 4);
                m_edit->setGeometry(TwipsToPixelsX(this, r.boxLeft), (height() - boxHeight) / 2,
                                    TwipsToPixelsX(this, r.boxWidth), boxHeight);
                return true;
            }
            const int top = TwipsToPixelsY(this, r.boxTop);
            // Without setBoxHeight the box is moved and widened but keeps its present height.
            m_input->setGeometry(TwipsToPixelsX(this, r.boxLeft), top, TwipsToPixelsX(this, r.boxWidth),
                                 r.setBoxHeight ? TwipsToPixelsY(this, r.boxHeight) : m_input->height());
            step = 5;
            m_split->setGeometry(0, 0, width(), std::max(1, TwipsToPixelsY(this, 60)));
            step = 6;
            // Each completed multi-line layout moves the caret to the end, which drops a
            // selection, and scrolls to the bottom. A resize therefore loses the user's place in
            // the text.
            QTextCursor c = m_input->textCursor();
            c.movePosition(QTextCursor::End);
            m_input->setTextCursor(c);
            m_input->verticalScrollBar()->setValue(m_input->verticalScrollBar()->maximum());
            MainWindow().FocusInput(QStringLiteral("picInput_Resize"), false);
            return true;
        } catch (const RuntimeError &e) {
            LogError(QStringLiteral("frmMain"), QStringLiteral("picInput_Resize:%1").arg(step), e.number(), e.text());
        }
        return false;
    }();
    Q_UNUSED(done)
}

void InputArea::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    LayoutInputArea();
}

// The splitter bar leaves its presses to the area, so both start the drag.
// The release comes back to the pressed widget wherever the pointer is by
// then (the toolkit holds the mouse from a press to its release), and from
// the bar on to the area; no grab of our own that a lost release could leave
// holding every later click.
void InputArea::mousePressEvent(QMouseEvent *event)
{
    m_resizing = true;
    event->accept();
}

void InputArea::mouseReleaseEvent(QMouseEvent *event)
{
    // A release with no press recorded here is no drag and gets the default handling.
    if (!m_resizing) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (QWidget *main = window(); main != this)
        main->setCursor(Qt::ArrowCursor);
    m_resizing = false;
    event->accept();
    // Measures go to InputHeightAfterDrag in unrounded twips. The release position is relative to
    // the area's top, so dragging upwards past that edge gives a negative releaseY. An empty
    // result leaves the height alone.
    const double tppY = TwipsPerPixelY(this);
    InputDragInput in;
    in.height = height() * tppY;
    in.releaseY = event->position().y() * tppY;
    in.multiLine = m_multiLine;
    in.boxHeight = m_input->height() * tppY;
    in.lineHeight = QFontMetrics(font()).height() * tppY;
    in.buttonHeight = m_color->height() * tppY;
    const std::optional<double> twips = InputHeightAfterDrag(in);
    if (!twips)
        return;
    int pixels = int(std::lround(*twips / tppY));
    // Taller than the window leaves room for would make the window grow.
    if (QWidget *parent = parentWidget(); parent && parent->layout()) {
        // The layout's minimum includes this area's own minimum, so subtracting it leaves what the
        // other widgets need. With a layout minimum of 300, an area minimum of 40 and a parent 600
        // high, the others need 260 and the area may grow to 340; a drag asking for 500 is cut to
        // that. The inner max keeps the limit from falling below the present height when the
        // window is already tight.
        const int others = parent->layout()->minimumSize().height() - minimumHeight();
        pixels = std::min(pixels, std::max(height(), parent->height() - others));
    }
    // Fixes minimum and maximum together, so the parent's layout cannot alter the dragged height.
    // The minimum set here is what the next drag subtracts, and the resize that follows lays out
    // the contents again.
    setFixedHeight(pixels);
}

// Needs no area: the line goes straight to the parser with the current server's key, marked as
// typed, without passing through either box.
void InputArea::SendTyped(const QString &line)
{
    CommandContext context;
    context.origin = CommandOrigin::Typed;
    ParseCommands(line, program().CurrentServerKey, context);
}

bool InputArea::eventFilter(QObject *watched, QEvent *event)
{
    // The event type is tested before the cast, which is valid only for mouse events. Returning
    // true keeps the right press from the button; all other events pass on.
    if (watched == m_help && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
        Q_EMIT helpRightClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
