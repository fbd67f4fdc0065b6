#pragma once
// What the channel handlers need of the URL and trigger list windows (list
// types 2 and 3 of a connection in OpenWindows): a row of two columns, the
// channel and the captured text. The list window implements it.

#include <QString>

class CaptureList {
public:
    virtual ~CaptureList() = default;
    virtual void AddCaptureRow(const QString &channel, const QString &text) = 0;
};
