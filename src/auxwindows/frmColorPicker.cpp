/*
 * Draws the 32 palette colours as numbered boxes and puts the code of the clicked one into the
 * input box. Painting and hit testing both take their geometry from BoxRect, so they cannot drift
 * apart. A press remembers its box, the release confirms it and calls Pick, which inserts the code
 * and closes the window unless the dock setting keeps it open.
 */
#include "auxwindows/frmColorPicker.h"

#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <utility>

#include "auxwindows/AuxHelpers.h"
#include "core/ErrorLog.h"
#include "core/Palette.h"
#include "core/TextHelpers.h"
#include "windows/MainWindowLink.h"

namespace {
constexpr int TitleHeight = 17;
bool keepOpen()
{
    return MainIniNumber(QStringLiteral("View Settings"), QStringLiteral("ColorWindowDock")) != 0;
}
} // namespace

frmColorPicker::frmColorPicker(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("frmColorPicker"));
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // 2685 x 1230 twips.
    setFixedSize(179, 82);
}

// Four rows of eight boxes below the title. Index 10 is column 2 of row 1, which gives x 44 and y
// 32.
QRect frmColorPicker::BoxRect(int index)
{
    return QRect(22 * (index % 8), 16 + 16 * (index / 8), 22, 16);
}

int frmColorPicker::BoxAt(const QPoint &pos)
{
    for (int i = 0; i < 32; ++i)
        if (BoxRect(i).contains(pos))
            return i;
    return -1;
}

// Index 4 gives the colour character and "04"; a 5 typed next makes "045", which still reads as
// colour 4 followed by a 5.
QString frmColorPicker::CodeFor(int index)
{
    return QString(ColorChar) + QStringLiteral("%1").arg(index, 2, 10, QLatin1Char('0'));
}

void frmColorPicker::Pick(int index)
{
    if (index < 0 || index > 31)
        return;
    // The focus goes to the input before the code is inserted, and closing comes last because
    // WA_DeleteOnClose gives the window up for deletion.
    MainWindow().FocusInput(QStringLiteral("frmCP picColor_Click"), false);
    if (InputBox)
        InsertIntoInputBox(InputBox(), CodeFor(index));
    if (!keepOpen())
        close();
}

void frmColorPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    QFont title(QStringLiteral("Arial"));
    title.setPointSizeF(9);
    title.setBold(true);
    painter.setFont(title);
    painter.drawText(QRect(0, 0, 177, TitleHeight), Qt::AlignCenter, QStringLiteral("Velmora Color Picker"));
    QFont number(QStringLiteral("Arial"));
    number.setPointSizeF(6.75);
    number.setBold(true);
    painter.setFont(number);
    for (int i = 0; i < 32; ++i) {
        const QRect r = BoxRect(i);
        const QColor fill = PaletteQColor(i);
        painter.fillRect(r, fill);
        // The number in white on the dark boxes: black on black cannot be read.
        painter.setPen(fill.lightness() < 110 ? Qt::white : Qt::black);
        painter.drawText(r.adjusted(1, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(i));
    }
}

void frmColorPicker::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    m_pressedBox = -1;
    if (pos.y() < TitleHeight) {
        // The title is the handle the window is dragged by.
        if (event->button() == Qt::LeftButton && windowHandle())
            windowHandle()->startSystemMove();
        return;
    }
    // A box is clicked with the left button, pressed and let go over it; the
    // others pick nothing.
    if (event->button() == Qt::LeftButton)
        m_pressedBox = BoxAt(pos);
}

void frmColorPicker::mouseReleaseEvent(QMouseEvent *event)
{
    // The remembered box is cleared before the checks, so a release that picks nothing leaves no
    // old press behind. Pressing on box 3 and letting go over box 4 picks neither.
    const int box = std::exchange(m_pressedBox, -1);
    if (event->button() != Qt::LeftButton || box < 0 || BoxAt(event->position().toPoint()) != box)
        return;
    Guarded(QStringLiteral("frmColorPicker"), QStringLiteral("picColor_Click"), [&] { Pick(box); });
}

void frmColorPicker::keyPressEvent(QKeyEvent *event)
{
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !keepOpen())
        close();
}
