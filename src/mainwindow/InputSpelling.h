#pragma once
// Spell checking of the input boxes: misspelled words are underlined as they
// are typed, and a right click on one offers up to five corrections and "Add
// to dictionary" above the box's usual menu. The dictionary is Hunspell's (the
// module velmora5-spell.so), loaded on a thread of its own when a box first
// holds text; the user's own words are kept in spelling.txt of the program
// folder (0600). SpellCheck and SpellLanguage of [View Settings] switch it
// and choose the dictionary; with none installed it says so once and stays
// off.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "mainwindow/SpellWords.h"

class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPoint;
class QSyntaxHighlighter;
class QThread;
class QWidget;
class SpellEngine;

class InputSpelling : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxSuggestions = 5;
    // Longer lines are not checked (a paste of a whole file).
    static constexpr qsizetype MaxCheckedLine = 4096;
    // Longer words get no corrections: the dictionary's search grows with
    // the word (a 95-character word took 111 ms, holding up the menu), and a
    // word this long is hardly a slip on one of its words.
    static constexpr qsizetype MaxSuggestedWord = 24;

    InputSpelling(QLineEdit *edit, QPlainTextEdit *input, QObject *parent = nullptr);
    ~InputSpelling() override;

    // A dictionary is loaded and checking is on.
    bool Ready() const { return m_engine != nullptr; }
    QString Language() const { return m_language; }

    // The misspelled words of a line (none while no dictionary is loaded).
    QList<SpellWord> Misspelled(const QString &line);
    QStringList Suggestions(const QString &word);
    // Adds the word to the user's list and to the loaded dictionary.
    void AddToDictionary(const QString &word);

    // The box's right-click menu at a position of the box (for the
    // multi-line box, of its viewport), with the spelling entries on top
    // when the position is on a misspelled word.
    std::unique_ptr<QMenu> ContextMenu(QWidget *box, const QPoint &pos);

    static QString WordListPath();

Q_SIGNALS:
    // A dictionary finished loading (or failed: then Ready() stays false).
    void loaded();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Highlighter;

    void textChanged();
    bool ensureLoaded();
    void startLoad(const QString &dic);
    void finishLoad(SpellEngine *engine);
    void say(const QString &text);
    void underlineEdit();
    void rehighlight();
    bool isNick(const QString &token) const;
    bool wordAt(QWidget *box, const QPoint &pos, SpellWord &word, QString &line, int &lineStart);
    void replace(QWidget *box, int lineStart, const SpellWord &word, const QString &with);

    QPointer<QLineEdit> m_edit;
    QPointer<QPlainTextEdit> m_input;
    QPointer<QSyntaxHighlighter> m_highlighter;
    std::unique_ptr<SpellEngine> m_engine;
    QThread *m_loading = nullptr;
    std::shared_ptr<SpellEngine *> m_loaded; // what the load's thread made
    QString m_language; // the language loaded, loading or found missing
    bool m_missing = false;
    bool m_said = false;
    bool m_underlined = false;
};
