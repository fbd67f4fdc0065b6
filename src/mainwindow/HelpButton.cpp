/*
 * Builds a popup menu of commands from a text file and puts the chosen command into the input box
 * in use; it also places and shows the help balloons. A click creates the menu if there is none,
 * shows it, and turns the 1-based number it returns back into the command text, whose identifiers
 * are replaced before it is inserted. The balloons share one pointer to the tip on screen, so a
 * new one can take the old one away.
 */
#include "mainwindow/HelpButton.h"

#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringDecoder>
#include <cmath>

#include "auxwindows/frmBalloon.h"
#include "core/ErrorLog.h"
#include "core/Program.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/InputBox.h"
#include "mainwindow/frmMain.h"
#include "platform/GuardedFile.h"
#include "windows/MainWindowLink.h"
#include "windows/Twips.h"

// Each line is an optional run of dots for the level, a caption, and after the first colon the
// command: "..Join:/join #a" gives level 2, "Join" and "/join #a". Later colons stay in the
// command. Empty lines and lines starting with a semicolon are skipped, and an unreadable file
// gives an empty list.
QList<HelpMenuItem> ReadHelpCommands(const QString &path)
{
    QList<HelpMenuItem> items;
    const GuardedFile::Result file = GuardedFile::readReported(path, GuardedFile::TextCap);
    if (!file.ok())
        return items;
    const QByteArray &bytes = file.bytes;
    // One invalid sequence makes the whole file count as Latin-1, which accepts every byte.
    // Stateless makes a sequence cut off at the end an error too, instead of keeping it for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        HelpMenuItem item;
        while (line.startsWith(QLatin1Char('.'))) {
            ++item.level;
            line.remove(0, 1);
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            item.caption = line.left(colon);
            item.key = line.mid(colon + 1);
        } else {
            item.caption = line;
        }
        items.append(item);
    }
    // The title takes the first place and moves every command one up; a file without commands gets
    // none, so that an empty list still means there is no menu.
    if (!items.isEmpty())
        items.prepend(HelpMenuItem{QStringLiteral("-Basic IRC Commands"), QString(), 0});
    return items;
}

// The list of menus works as a stack of the submenus now open. For levels 0, 1, 0 the first item
// opens a submenu, the second goes into it, and the third cuts the stack back to the top menu.
void HelpCommandsMenu::Fill(QMenu &menu) const
{
    // menus[level] is where items of that level go.
    QList<QMenu *> menus{&menu};
    for (int i = 0; i < m_items.size(); ++i) {
        const HelpMenuItem &item = m_items.at(i);
        // An item that skips levels goes into the deepest open menu: level 3 with only the top
        // menu open is treated as 0. This also means the resize below can only shrink the list and
        // never adds null pointers.
        const int level = std::min<int>(item.level, int(menus.size()) - 1);
        menus.resize(level + 1);
        QMenu *into = menus.at(level);
        const bool hasChildren = i + 1 < m_items.size() && m_items.at(i + 1).level > item.level;
        if (i == 0 && item.caption.startsWith(QLatin1Char('-'))) {
            QAction *title = into->addAction(item.caption.mid(1));
            title->setEnabled(false);
            continue;
        }
        // An item followed by a deeper one becomes a submenu and gets no number, so a command on
        // its own line cannot be chosen.
        if (hasChildren) {
            menus.append(into->addMenu(item.caption));
            continue;
        }
        QAction *action = into->addAction(item.caption);
        // Numbered from 1, because 0 stands for nothing chosen; ItemKey takes the 1 off again.
        action->setData(i + 1);
    }
}

int HelpCommandsMenu::ShowPopupMenu(QWidget *owner, const QPoint &globalPos)
{
    if (m_items.isEmpty())
        return 0;
    QMenu menu(owner);
    Fill(menu);
    QAction *chosen = menu.exec(globalPos);
    // The number is read before the menu goes out of scope, since its actions are destroyed with
    // it.
    return chosen ? chosen->data().toInt() : 0;
}

QString HelpCommandsMenu::ItemKey(int index) const
{
    return index >= 1 && index <= m_items.size() ? m_items.at(index - 1).key : QString();
}

std::shared_ptr<HelpPopupMenu> CreateHelpPopup()
{
    Program &p = program();
    QString name = HelpCommandsFile(p.MainIniPath, p.ProgramFolder);
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QList<HelpMenuItem> items = ReadHelpCommands(p.ProgramFolder + name);
    if (items.isEmpty()) {
        // Clearing the flag makes later clicks return at their first test, so a missing or empty
        // file is not read again each time.
        p.HelpPopupFileExists = false;
        return nullptr;
    }
    return std::make_shared<HelpCommandsMenu>(std::move(items));
}

HelpButton::HelpButton(QWidget *button, QWidget *inputArea, QLineEdit *txtEdit, QPlainTextEdit *txtInput,
                       QObject *parent)
    : QObject(parent), m_button(button), m_area(inputArea), m_edit(txtEdit), m_input(txtInput)
{
}

void HelpButton::Click()
{
    if (!program().HelpPopupFileExists)
        return;
    if (!m_menu)
        m_menu = CreateHelpPopup(); // built on first use when start-up did not
    if (!m_menu)
        return;
    MainWindow().EndHelpMode();

    QPoint at;
    if (m_button && m_area) {
        const QWidget *window = m_area->window();
        const int left = m_button->mapTo(window, QPoint(0, 0)).x();
        // The menu opens a little above the input area, 150 twips being 10 pixels at 15 twips per
        // pixel. Without a button or an area the point stays at 0, 0.
        const int top = m_area->mapTo(window, QPoint(0, 0)).y() - TwipsToPixelsY(window, 150);
        at = window->mapToGlobal(QPoint(left, top));
    }
    const int chosen = m_menu->ShowPopupMenu(m_area ? m_area->window() : nullptr, at);
    if (chosen <= 0)
        return;
    QString command = m_menu->ItemKey(chosen);
    command = ParseIdentifiers(command, program().CurrentServerKey, QString());

    // isHidden() is true only for a box that is itself hidden, so the multi-line box is still
    // chosen while its window is not on screen.
    if (m_input && !m_input->isHidden()) {
        PlainTextBox box(m_input);
        if (box.Caret() != box.Length())
            box.Append(QStringLiteral("\n")); // the command starts a line of its own
        box.Insert(command);
        box.CaretToEnd();
        m_input->setFocus();
    } else if (m_edit) {
        LineEditBox box(m_edit);
        // The command goes after text already typed, wherever the caret was.
        box.CaretToEnd();
        box.Insert(command);
        box.CaretToEnd();
        m_edit->setFocus();
    }
}

// An x of 0 centres the balloon on the mouse, and y is then ignored. With the mouse at pixel 400,
// 15 twips per pixel and a width of 3000, the left edge is 6000 - 1500 = 4500; the result is in
// twips.
QPoint ContextHelpCorner(qint32 lHeight, qint32 lWidth, qint32 x, qint32 y, const QPoint &mousePixels,
                         double twipsPerPixelX, double twipsPerPixelY)
{
    if (x != 0)
        return QPoint(x, y);
    return QPoint(int(std::lround(mousePixels.x() * twipsPerPixelX - lWidth / 2.0)),
                  int(std::lround(mousePixels.y() * twipsPerPixelY - lHeight / 2.0)));
}

// Moves the balloon straight up until its bottom meets the top of the area: 100 high at y 560 over
// an area starting at 600, it goes to 500. The top is never put above 0, so an area close to the
// top edge can still be overlapped.
QPoint KeepClearOf(const QRect &balloon, const QRect &keepClear)
{
    if (!keepClear.isValid() || !balloon.intersects(keepClear))
        return balloon.topLeft();
    return QPoint(balloon.left(), std::max(0, keepClear.top() - balloon.height()));
}

void ShowContextHelp(const QString &strTitle, const QString &strTip, qint32 lHeight, qint32 lWidth, QWidget *parent,
                     qint32 x, qint32 y, int autoCloseMs)
{
    // One tip at a time: a new one replaces the one still shown.
    static QPointer<frmBalloon> shownTip;
    // The parent can be destroyed while the tip is being shown; the guarded pointer then turns
    // null and the focus call below is skipped.
    const QPointer<QWidget> owner(parent);
    const bool shown = Guarded(QStringLiteral("frmMain"), QStringLiteral("ShowContextHelp"), [&] {
        if (shownTip)
            shownTip->HideBalloon();
        const QPoint corner = ContextHelpCorner(lHeight, lWidth, x, y, QCursor::pos(), TwipsPerPixelX(parent),
                                                TwipsPerPixelY(parent));
        auto *balloon = new frmBalloon(parent);
        // The balloon deletes itself on closing, which also clears shownTip, so the next call does
        // not touch a tip that is gone.
        balloon->setAttribute(Qt::WA_DeleteOnClose);
        QString font = QStringLiteral("Tahoma, if exists");
        balloon->SetBalloon(strTitle, strTip, corner.x(), corner.y(), true, autoCloseMs, lHeight, lWidth, font, 8);
        // The tips point at the input box and its buttons from above: the
        // balloon stands clear of them, so what it points at can be used.
        if (frmMain *main = frmMain::Instance(); main && main->Input() && main->Input()->isVisible()) {
            // Mapped to the screen, because the balloon's frame geometry is in screen coordinates
            // and the two are compared.
            const QRect input(main->Input()->mapToGlobal(QPoint(0, 0)), main->Input()->size());
            const QPoint clear = KeepClearOf(balloon->frameGeometry(), input);
            // Moved up onto the input area, it stays there as the window
            // takes its size (a tip shown while the window is laid out).
            if (clear != balloon->frameGeometry().topLeft())
                balloon->setStandsOn(main->Input());
            balloon->move(clear);
        }
        shownTip = balloon;
        balloon->ShowAsTip();
        MainWindow().EndHelpMode();
    });
    // A tip that failed to show leaves the keyboard focus where it was.
    if (!shown)
        return;
    if (owner)
        owner->setFocus();
    MainWindow().FocusInput(QStringLiteral("ShowContextHelp"), false);
}
