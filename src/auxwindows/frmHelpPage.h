#pragma once
// A help page that ships with the program, in a small window of its own: the
// quick start after the first-start wizard. It reads the local file (no
// network, no browser engine), opens without taking the focus from the input
// box, and is placed over the chat area so that it covers neither the dock
// (the favourite list) nor the input line. Links to other local pages open in
// it; web links go to the desktop.

#include <QPointer>
#include <QWidget>

class QTextBrowser;

class frmHelpPage : public QWidget {
    Q_OBJECT
public:
    explicit frmHelpPage(QWidget *owner);

    // Shows the page (a local file URL, with its anchor) in the upper right
    // corner of area, and keeps it there while area changes size or place;
    // the window that had the focus keeps it.
    void ShowPage(const QUrl &page, QWidget *area);
    QTextBrowser *Browser() const { return m_text; }

    // The one window the main window reuses.
    static frmHelpPage *Open(QWidget *owner, const QUrl &page, QWidget *area);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QTextBrowser *m_text = nullptr;
    QPointer<QWidget> m_area;
};
