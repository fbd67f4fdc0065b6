#pragma once
// The About box: four texts about the program, one per tab, word-wrapped to
// the text box and scrolled upwards through it one pixel every 55 ms in an
// endless loop.

#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QDialog>

class QFontMetrics;
class QPushButton;
class gnTab;

class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget *owner = nullptr);

    // Wraps text at single blanks to lines narrower than width as measured by
    // metrics; a word that is wider than the box stands on a line of its own.
    // Runs of blanks survive in lines that fit. Ends with trailingLines empty
    // lines so the text scrolls out before it starts again. Lines are joined
    // with CR LF.
    static QString WrapText(const QString &text, const QFontMetrics &metrics, int width, int trailingLines);

    static QString TabText(int tab);
    void SelectTab(int tab);
    bool Scrolling() const { return m_timer.isActive(); }
    QString StartStopCaption() const;
    void StartStop();
    QStringList Lines() const { return m_lines; }
    // One scroll step (the timer's tick).
    void Tick();
    QWidget *TextBox() const { return m_box; }
    // The hidden picture (picCode).
    QWidget *HiddenPicture() const { return m_picture; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class TextBoxWidget;
    void startText(int tab);
    gnTab *m_tabs;
    QWidget *m_box;
    QPushButton *m_startStop;
    QWidget *m_picture = nullptr;
    QTimer m_timer;
    QStringList m_lines;
    int m_lineIndex = 0;
    int m_lineTop = 0;
    QPixmap m_canvas;
};
