/*
 * Shows a tabbed box whose text scrolls upwards. Choosing a tab calls startText, which wraps that
 * tab's text into m_lines, clears m_canvas and puts the scroll position below the box. The timer
 * then calls Tick, which shifts the canvas by a pixel and redraws the line coming in at the
 * bottom, and the text box widget copies the canvas to the screen. m_lineIndex and m_lineTop carry
 * the position from tick to tick, so stopping the timer pauses the text and starting it resumes at
 * the same place.
 */
#include "auxwindows/frmAbout.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "handlers/ServerReplyRules.h"
#include "windows/gnTab.h"

namespace {
const QString CrLf = QStringLiteral("\r\n");

// A credited person: "->" and blanks so the nickname ends in column 33 of the
// fixed-pitch text box.
QString creditLines(const QStringList &nicks)
{
    // "Odalys" has 6 letters, so 33 - 2 - 6 = 25 blanks follow the arrow and the name ends in
    // column 33. A nickname too long for that still gets one blank.
    constexpr int lastColumn = 33;
    QString lines;
    for (const QString &nick : nicks)
        lines += QStringLiteral("->") + QString(qMax(1, lastColumn - 2 - int(nick.size())), QLatin1Char(' ')) + nick +
                 CrLf;
    return lines;
}

// The hidden picture: the program's name drawn large on a dark ground.
QPixmap hiddenPicture(const QSize &size)
{
    QPixmap picture(size);
    picture.fill(QColor(16, 24, 48));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // Twelve rings around the centre, from radii 20 x 12 out to 218 x 133, with the colour
    // shifting from blue towards red.
    for (int i = 0; i < 12; ++i) {
        painter.setPen(QPen(QColor(40 + i * 12, 90, 200 - i * 8), 2));
        painter.drawEllipse(QPoint(size.width() / 2, size.height() / 2), 20 + i * 18, 12 + i * 11);
    }
    QFont font = painter.font();
    font.setPointSize(28);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("Velmora 5"));
    return picture;
}

// Width of the widest line in a text that may hold several. Splitting at LF leaves the CR of each
// line end behind, which is removed so that it adds no width.
int measure(const QFontMetrics &metrics, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(QString(line).remove(QLatin1Char('\r'))));
    return widest;
}
} // namespace

// Holds no picture of its own, so whoever changes m_canvas must call update() on this widget for
// the change to show. The pointer stays valid because the dialog is its parent and deletes it.
class frmAbout::TextBoxWidget : public QWidget {
public:
    explicit TextBoxWidget(frmAbout *about) : QWidget(about), m_about(about) { setObjectName(QStringLiteral("picText")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawPixmap(0, 0, m_about->m_canvas);
    }

private:
    frmAbout *m_about;
};

// Fills lines greedily. The text is split at blanks alone, so a CR LF stays inside a "word" and
// line may span several display lines; measure takes the widest of them. With 10-pixel letters and
// width 80, "one two three" breaks after "one two" (70), since adding "three" makes 130.
QString frmAbout::WrapText(const QString &text, const QFontMetrics &metrics, int width, int trailingLines)
{
    QString result;
    QString line;
    for (const QString &word : text.split(QLatin1Char(' '))) {
        const QString candidate = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
        if (measure(metrics, candidate) < width || line.isEmpty()) {
            // A word too wide for any line stands on one of its own.
            line = candidate;
            if (line == word && measure(metrics, word) >= width && !word.isEmpty()) {
                result += line + CrLf;
                line.clear();
            }
            continue;
        }
        // The word does not fit behind the line, so the line is closed and the word opens the next
        // one. If the word alone is too wide, it is closed at once as well, and line is empty
        // again.
        result += line + CrLf;
        line = word;
        if (measure(metrics, word) >= width) {
            result += line + CrLf;
            line.clear();
        }
    }
    // The last line is closed too, so the result ends in CR LF; startText drops the empty piece
    // this leaves after its split.
    result += line + CrLf;
    for (int i = 0; i < trailingLines; ++i)
        result += CrLf;
    return result;
}

// The numbers 0 to 2 have their own texts; 3 and every other number give the credits.
QString frmAbout::TabText(int tab)
{
    switch (tab) {
    case 0:
        return QStringLiteral(
            "Velmora 5 is an IRC program that connects to any number of IRC servers at the same time and lets you chat "
            "in their channels, with scripts, aliases, emoticons, DCC chats and file transfers.\r\n\r\n"
            "Velmora grew from a small chat window into a full IRC client over several versions; this fifth version "
            "brings a new window bar, a buddy list and a script host.");
    case 1:
        return QStringLiteral(
            "IRC (Internet Relay Chat) is a way of talking with people all over the world in real time. Large "
            "networks such as Libera.Chat, OFTC, EFnet, IRCnet and Undernet each have many thousands of users.\r\n\r\n\r\n"
            "Your client program connects to one server of a network, and that server relays what you say to the other "
            "servers of the same network, and so to everyone on it.\r\n\r\n\r\n"
            "On a network, users join channels, whose names begin with #, and talk there in public, or with one "
            "another in private messages.");
    case 2:
        return QStringLiteral(
            "Brannoc\r\n\r\nName: The Velmora developers\r\nE-Mail address: developers@velmora.invalid\r\n\r\n"
            "quillfeather\r\n\r\nName: The Velmora test team\r\nE-Mail address: testers@velmora.invalid");
    default: {
        QString credits = QStringLiteral("Original Developer:  Brannoc\r\n"
                                         "Co-Developer:  quillfeather\r\n\r\n"
                                         "Useful people:\r\n");
        credits += creditLines({QStringLiteral("Odalys"), QStringLiteral("mirefox"), QStringLiteral("Halvard")});
        credits += QStringLiteral("\r\n#velmora Channel Operators:\r\n");
        credits += creditLines({QStringLiteral("Tamsin"), QStringLiteral("ruel"), QStringLiteral("nimbus_")});
        credits += QStringLiteral("\r\nAlpha/Beta Testers:\r\n");
        credits += creditLines({QStringLiteral("Ysolde"), QStringLiteral("Caspian`"), QStringLiteral("wrenlet"),
                                QStringLiteral("Dorrit")});
        // Takes off the CR LF that creditLines put after the last name, since WrapText closes the
        // last line itself.
        credits.chop(2);
        return credits;
    }
    }
}

frmAbout::frmAbout(QWidget *owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowCloseButtonHint | Qt::WindowTitleHint), m_tabs(new gnTab(this)),
      m_box(new TextBoxWidget(this)), m_startStop(new QPushButton(QStringLiteral("Start Scrolling"), this))
{
    setObjectName(QStringLiteral("frmAbout"));
    // Closing destroys the dialog, so a pointer kept elsewhere must notice that, as a QPointer
    // does.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About ") + QString::fromLatin1(CtcpVersionText));
    // 6225 x 4860 twips; the text box 6000 x 3675.
    setFixedSize(415, 324);
    // Size and font of the box must be set before startText(0) below, which wraps the text and
    // makes the canvas from them before the window is shown.
    m_box->setFixedSize(400, 245);
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::Monospace);
    courier.setPointSize(12);
    m_box->setFont(courier);
    m_startStop->setObjectName(QStringLiteral("cmdStartStop"));
    // Keeps Enter from pressing this button as the dialog's default.
    m_startStop->setAutoDefault(false);
    m_tabs->setObjectName(QStringLiteral("gnAbout"));
    m_tabs->setFixedHeight(23);
    QFont tabFont(QStringLiteral("MS Sans Serif"));
    tabFont.setPointSizeF(8.25);
    m_tabs->setFont(tabFont);
    m_tabs->setActiveTabBackColor(gnTab::SysHighlight);
    m_tabs->setActiveTabTextColor(gnTab::SysHighlightText);
    m_tabs->setSeperatorLineColor(gnTab::SysAppWorkspace);
    // The tab keys run from "1" to "4", while TabText counts from 0; SelectTab adds the one, and
    // the Change handler takes it off its index.
    int key = 0;
    for (const QString &caption : {QStringLiteral("Velmora 5"), QStringLiteral("IRC"), QStringLiteral("Developers"),
                                   QStringLiteral("Credits")})
        m_tabs->AddTab(caption, QString::number(++key));
    auto *label = new QLabel(QStringLiteral("Velmora 5"), this);
    QFont bold(QStringLiteral("MS Sans Serif"));
    bold.setBold(true);
    bold.setPointSizeF(9.75);
    label->setFont(bold);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_startStop);
    bottom->addStretch();
    bottom->addWidget(label);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(7, 7, 7, 7);
    layout->setSpacing(0);
    layout->addWidget(m_tabs);
    layout->addWidget(m_box);
    layout->addSpacing(6);
    layout->addLayout(bottom);
    // Covers the whole window and more; Shift with a right click on the
    // Start/Stop button shows and hides it.
    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("picCode"));
    // Relies on the fixed size set above: 415 x 324 becomes 435 x 344. The label is left out of
    // the layout so that it can lie over the other widgets.
    picture->setGeometry(0, 0, width() + 20, height() + 20);
    picture->setPixmap(hiddenPicture(picture->size()));
    picture->hide();
    m_picture = picture;
    m_startStop->installEventFilter(this);
    m_timer.setInterval(55);
    connect(&m_timer, &QTimer::timeout, this, [this] { Tick(); });
    connect(m_startStop, &QPushButton::clicked, this, [this] { StartStop(); });
    connect(m_tabs, &gnTab::Change, this, [this](int index, const QString &, const QString &) {
        // startText stops the timer, so caption and timer are set again after it. Choosing a tab
        // therefore scrolls even if the text was stopped before.
        startText(index - 1);
        m_startStop->setText(QStringLiteral("Stop Scrolling"));
        m_timer.start();
    });
    // The order matters: StartStop finds the caption "Start Scrolling" and starts the timer. The
    // other way round, startText would stop it while the caption said "Stop Scrolling".
    startText(0);
    StartStop();
}

void frmAbout::startText(int tab)
{
    m_timer.stop();
    m_canvas = QPixmap(m_box->size());
    m_canvas.fill(m_box->palette().color(QPalette::Base));
    const QFontMetrics metrics(m_box->font());
    // Enough empty lines to push the text out of the box before it repeats: at a line height of
    // 18, 245 / 18 + 3 is about 16.6, so 17 lines or 306 pixels.
    const int trailing = int(std::lround(double(m_box->height()) / metrics.height() + 3));
    m_lines = WrapText(TabText(tab), metrics, m_box->width(), trailing).split(CrLf);
    if (!m_lines.isEmpty() && m_lines.last().isEmpty())
        m_lines.removeLast();
    m_lineIndex = 0;
    // Just below the lower edge, so the first tick brings in one pixel row of the first line.
    m_lineTop = m_box->height();
    m_box->update();
}

// A filter is needed because clicked() is sent for the left button and not for the right one. The
// event is passed on afterwards, so the button still handles its releases as usual.
bool frmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_startStop && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Shift alone: with Ctrl or Alt as well the picture stays as it is.
        const Qt::KeyboardModifiers shifts = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
        if (mouse->button() == Qt::RightButton && (mouse->modifiers() & shifts) == Qt::ShiftModifier) {
            m_picture->setVisible(!m_picture->isVisible());
            if (m_picture->isVisible()) {
                // The button stays on top so the same click hides it again.
                m_picture->raise();
                m_startStop->raise();
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

void frmAbout::SelectTab(int tab)
{
    m_tabs->setSelectedTab(QString::number(tab + 1));
}

QString frmAbout::StartStopCaption() const
{
    return m_startStop->text();
}

// The caption is the state that decides the direction, so the text compared here must match the
// one set in the constructor and below.
void frmAbout::StartStop()
{
    if (m_startStop->text() != u"Start Scrolling") {
        m_timer.stop();
        m_startStop->setText(QStringLiteral("Start Scrolling"));
    } else {
        m_startStop->setText(QStringLiteral("Stop Scrolling"));
        m_timer.start();
    }
}

// At box height 245 and line height 18, the first line starts at top 245 and moves up a pixel per
// tick. At top 226 its lower end is 244, inside the box, so the next tick moves on to the
// following line at 244. From then on a line takes 18 ticks.
void frmAbout::Tick()
{
    if (m_lines.isEmpty())
        return;
    const QFontMetrics metrics(m_box->font());
    const int lineHeight = metrics.height();
    // The line being drawn has come fully into view: the next one follows it.
    if (m_box->height() > m_lineTop + lineHeight) {
        m_lineTop += lineHeight;
        ++m_lineIndex;
    }
    // The text starts over with the next tick. m_lineTop has already moved past the last line, so
    // the first line follows without a jump and just this one step is skipped.
    if (m_lineIndex >= m_lines.size()) {
        m_lineIndex = 0;
        return;
    }
    // Must come before the painter is opened, as a pixmap cannot be scrolled while it is being
    // painted on.
    m_canvas.scroll(0, -1, m_canvas.rect());
    --m_lineTop;
    QPainter painter(&m_canvas);
    const QColor background = m_box->palette().color(QPalette::Base);
    // Scrolling leaves the old pixels in the bottom row, so that row is cleared.
    painter.fillRect(QRect(0, m_box->height() - 1, m_box->width(), 1), background);
    // The whole line is drawn anew because its lower rows were cut off at the edge before. Its
    // strip is cleared first, or the smoothed letter edges would grow darker with each pass.
    painter.fillRect(QRect(0, m_lineTop, m_box->width(), lineHeight), background);
    painter.setFont(m_box->font());
    painter.setPen(m_box->palette().color(QPalette::Highlight));
    painter.drawText(QRect(0, m_lineTop, m_box->width(), lineHeight), Qt::AlignLeft | Qt::AlignTop,
                     m_lines.at(m_lineIndex).trimmed());
    painter.end();
    m_box->update();
}
