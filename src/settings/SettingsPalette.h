#pragma once
// The settings dialog's colour widgets: the grid of 32 palette boxes with
// the frame that marks the chosen one, and the clickable labels of the
// colour slots (captioned labels drawn in their colour on white, or small
// boxes filled with it).

#include <QColor>
#include <QLabel>
#include <QWidget>

class SettingsPalette : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPalette(QWidget *parent = nullptr);

    // The box the frame marks (0-31; -1 for none).
    int SelectedBox() const { return m_selected; }
    void setSelectedBox(int box);
    QRect BoxRect(int box) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    // A mouse button was released over box n.
    void BoxReleased(int box);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    int boxAt(const QPoint &pos) const;
    int m_selected = 0;
};

class SettingsColorLabel : public QLabel {
    Q_OBJECT
public:
    // A captioned label, or (box true) a small filled box.
    SettingsColorLabel(const QString &caption, bool box, QWidget *parent = nullptr);

    bool IsBox() const { return m_box; }
    // Text colour on white, or the fill of a box.
    void setSlotColor(const QColor &color);
    QColor SlotColor() const { return m_color; }
    // The fixed single border of the chosen label.
    void setMarked(bool on);
    bool Marked() const { return m_marked; }

Q_SIGNALS:
    void Clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void restyle();
    bool m_box;
    bool m_marked = false;
    QColor m_color;
};
