#pragma once
// The chat view's scroll bar: its range grows with every line that comes, so
// it draws again only when what it shows moves (the handle, or an end reached
// or left), not for each line of a long history.

#include <QScrollBar>
#include <optional>

class ChatScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;

    // Range, page and value in one step: the bar is drawn again only when
    // the end state looks different (the range alone would move the handle).
    void setPlace(int maximum, int pageStep, int value);

protected:
    void sliderChange(SliderChange change) override;
    void paintEvent(QPaintEvent *event) override;
    QPaintDevice *redirected(QPoint *offset) const override;

private:
    struct Look {
        QRect handle;
        bool atMinimum = false;
        bool atMaximum = false;
        bool operator==(const Look &) const = default;
    };
    Look look() const;
    // The style may draw a handle's outline a pixel or two outside its rectangle.
    static constexpr int HandleMargin = 2;
    // Rows a band covers: (rows + 32) / 64 pool segments stays at one.
    static constexpr int BandHeight = 64;
    static QImage &bandImage();
    std::optional<Look> m_drawn;
    bool m_placing = false;
    std::optional<int> m_bandTop;
};
