#pragma once
// A match of a find in a chat view: where it starts in the view's own text
// and how long it is.

#include <QtGlobal>

struct FindMatch {
    qsizetype start = 0;
    qsizetype length = 0;
    friend bool operator==(const FindMatch &, const FindMatch &) = default;
};
