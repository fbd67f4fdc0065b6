#pragma once
// A console window that keeps the texts it is given (of every connection),
// for tests that look at what the program said.

#include <QObject>
#include <QStringList>

#include "core/ChildWindow.h"

class TextConsole : public QObject, public ChildWindow {
public:
    WindowKind Kind() const override { return WindowKind::Console; }
    QObject *Object() override { return this; }
    int EventTrigger() const override { return 0; }
    void setEventTrigger(int) override {}
    void AddText(const QString &text, int) override { lines << text; }
    void AddTextForConnection(const QString &text, int, int) override { lines << text; }
    QStringList lines;
};
