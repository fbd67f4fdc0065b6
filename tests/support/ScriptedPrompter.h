#pragma once
// A Prompter that records every question (its text, style and title) and
// answers from the test's rules: message boxes with a fixed button, input
// boxes through a function of the prompt. Questions that do not block (Ask)
// are answered at once with the same button.

#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/Services.h"

class ScriptedPrompter : public Prompter {
public:
    struct Question {
        QString text;
        int style = 0;
        QString title;
        bool input = false;
    };
    int MessageBox(const QString &text, int style, const QString &title) override
    {
        questions.append({text, style, title, false});
        return button;
    }
    std::optional<QString> InputBox(const QString &prompt, const QString &title, const QString &) override
    {
        questions.append({prompt, 0, title, true});
        return answerInput ? answerInput(prompt) : std::nullopt;
    }
    QObject *Ask(const QString &text, int style, const QString &title, std::function<void(int)> answer,
                 QObject *) override
    {
        questions.append({text, style, title, false});
        if (answer)
            answer(button);
        return nullptr;
    }

    QList<Question> questions;
    int button = Ok;
    std::function<std::optional<QString>(const QString &prompt)> answerInput;
};
