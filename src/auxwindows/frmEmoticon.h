#pragma once
// The emoticon picker: every emoticon picture of icons/icons.ini in a grid of
// 20-pixel cells, 22 to a row and at most 5 rows, above the input area. A
// click puts the first word of the picture's trigger text into the input box.
// The pictures are the program's emoticon list (core/Emoticons.h), which the
// chat renderer draws from; Refresh and the organizer reload it.

#include <QList>
#include <QWidget>
#include <functional>

class QLabel;

class frmEmoticon : public QWidget {
    Q_OBJECT
public:
    explicit frmEmoticon(QWidget *owner = nullptr);

    std::function<QWidget *()> InputBox;
    // Opens the emoticon organizer (the edit picture).
    std::function<void()> OpenOrganizer;

    // Rebuilds the grid from the program's emoticon list. Entries without a
    // trigger text or whose trigger repeats an earlier one are left out of the
    // grid; they end nothing. With keepHeight the grid and the window only
    // grow (a reload in the same window), else they fit the rows.
    void Rebuild(bool keepHeight = false);
    // Reads icons.ini again (the Refresh label).
    void Refresh();
    int Count() const { return int(m_items.size()); }
    // The grid cell of the n-th picture (0-based) in grid pixels: the place
    // it is drawn at is the place a click finds it (cells found 2 pixels left
    // of the pictures would give a click on a picture's right edge its
    // neighbour's text).
    static QRect CellRect(int n);
    // The window's and the grid's heights in pixels for that many rows: the
    // grid 320 twips a row, the window 960, 980, 1300, 1620 or 1940 twips.
    int WindowHeight(int rows) const;
    int GridHeight(int rows) const;
    // The picture under a grid point (0-based), or -1.
    int PictureAt(const QPoint &gridPos) const;
    QString TriggerOf(int n) const;
    // A click on the grid at a point.
    void GridClicked(const QPoint &gridPos);
    QWidget *Grid() const { return m_grid; }

private:
    class GridBox;
    struct Item {
        int listIndex;
        QString trigger;
    };
    QList<Item> m_items;
    QWidget *m_grid;
    int m_rows = 1;

protected:
    // A click on the window's own background (the left button pressed and
    // let go there) closes and unloads it.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_backgroundPressed = false;
};
