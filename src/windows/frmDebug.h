#pragma once
// frmDebug: the raw protocol traffic of the connections, in a view and in
// logs/debug.txt. At most one is open; it is kept in OpenWindows under
// WindowKey::Debug() and program().DebugWindowOpen is set while it lives.
//
// Everything it is given is masked first (MaskDebugText, with the passwords
// of the open connections), so no secret reaches the view or the file. The
// file is created owner-only (0600), stays open while the window is open and
// is written through a buffer that is flushed within half a second and when
// the window closes (no open and close per line: this runs for every line
// of every connection). It is written as UTF-8, as every file the program
// writes. The view keeps the last MaxLines lines: the traffic is the
// network's, and a flood would otherwise grow it without end.

#include <QFile>

#include "windows/ChildWindowBase.h"

class QPlainTextEdit;
class QTimer;
class clsServer;

class frmDebug : public ChildWindowBase {
    Q_OBJECT
public:
    static constexpr int MaxLines = 5000;

    // The window's load: registers it and sets DebugWindowOpen.
    explicit frmDebug(QWidget *parent = nullptr);
    ~frmDebug() override;

    // Appends a text (as a connection hands it over, normally ending in CR LF)
    // to the view, and one line to the log file.
    void AddText(const QString &strData);
    void AddText(const QString &text, int color) override { AddText(text); }
    void FormResize() override;
    void Activated() override;
    // Empties the view ("Clear Window" and the clear commands).
    void ClearWindow();

    QPlainTextEdit *txtDebug() const { return m_view; }
    // Writes what the buffer holds to the file now.
    void FlushLog();

protected:
    void closeEvent(QCloseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void closing();
    bool openLog();
    QStringList secrets() const;

    QPlainTextEdit *m_view = nullptr;
    QFile m_log;
    QTimer *m_flush = nullptr;
    bool m_logFailed = false;
    bool m_closed = false;
};

// The open debug window, or nullptr.
frmDebug *DebugWindow();
// Hands a connection's debug text to the debug window when one is open.
void DebugWindowText(const QString &text);
// Sends the connection's DebugText to the debug window (whoever creates a
// connection calls this once).
void ConnectDebugMirror(clsServer *server);
