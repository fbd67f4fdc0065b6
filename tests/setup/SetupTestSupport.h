#pragma once
// What the setup programs' tests share: a prompter that records every box and
// answers from a queue, and the files a folder holds.
#include <QDir>
#include <QFile>
#include <QList>
#include <QStringList>
#include <deque>
#include <optional>

#include "core/Services.h"

class RecordingPrompter : public Prompter {
public:
    struct Box {
        QString text;
        int style;
        QString title;
    };
    int MessageBox(const QString &text, int style, const QString &title) override
    {
        boxes.append({text, style, title});
        if (answers.empty())
            return Ok;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<QString> InputBox(const QString &prompt, const QString &title, const QString &) override
    {
        inputs.append({prompt, 0, title});
        if (typed.empty())
            return std::nullopt;
        const auto a = typed.front();
        typed.pop_front();
        return a;
    }
    QList<Box> boxes;
    QList<Box> inputs;
    std::deque<int> answers;
    std::deque<std::optional<QString>> typed;
};

// File names directly in a folder, sorted.
inline QStringList FilesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}
