#pragma once
// The evaluator of the identifier language ($me, $chan(#c).topic, $1-,
// "$$?=" prompts, user identifiers, ...): program().Identifiers.
//
// Values that identifiers produce are literal text: a topic, nick, file line,
// parameter or script result that holds "$1", "$$?" or "$read(...)" is never
// expanded again. Nesting (user identifiers that name themselves, brackets
// that make no progress, script functions that call back) stops at a depth
// and step limit: the word stays as written and one line goes to the error
// log per evaluation.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/Services.h"
#include "scripting/IdentifierSources.h"

class clsServer;

class IdentifierEngine : public IdentifierEvaluator {
public:
    explicit IdentifierEngine(std::shared_ptr<IdentifierSources> sources);

    // Writes the text as prepared for the word passes (trimmed, connection-free
    // identifiers expanded) back into text.
    QString ParseIdentifiers(QString &text, int connectionKey, const QString &params) override;
    QString IdentifiersNoServer(const QString &text) override;

    // The function-style identifiers on their own ($timer, $chan, $mask, $nick,
    // $rnd and the "$-$" escape): the word's value, or the word unchanged.
    QString CheckExtraIdentifier(const QString &word, int connectionKey);
    // The evaluated text between the word's outer parentheses.
    QString GetBracketValue(const QString &word, int connectionKey);
    // The text with each nested function-style identifier evaluated.
    QString SeperateValues(const QString &text, int connectionKey);

    // The short host of a nick!user@host address for masks.
    static QString BanMaskHost(const QString &address);
    // The text after the last "." of a word holding ".", "(" and ")".
    static QString GetPropertyName(const QString &word);
    static qint32 CountChar(const QString &text, QChar c);
    // One of the 36 built-in quit phrases (index 0 to 35).
    static QString BuiltInQuitPhrase(int index);
    static constexpr int BuiltInQuitPhraseCount = 36;

    // Seams for tests: the wall clock, the monotonic tick count in ms and a
    // random number in [0, 1).
    std::function<QDateTime()> Now;
    std::function<qint64()> Ticks;
    std::function<double()> Random;
    // The step budget in force (a fuzz target makes it smaller so that inputs
    // which exhaust it stay quick).
    int MaxSteps = StepBudget;

    // How deep evaluations may nest, and how many nested evaluations one
    // evaluation may start in all.
    static constexpr int DepthLimit = 32;
    static constexpr int StepBudget = 4000;

private:
    struct LimitReached {};
    struct State;

    // Counts one nested evaluation; throws LimitReached past the depth or
    // step limit. The outermost evaluation starts the count afresh.
    class Nest {
    public:
        explicit Nest(IdentifierEngine &engine)
            : m_engine(engine)
        {
            if (m_engine.m_depth == 0) {
                m_engine.m_steps = 0;
                m_engine.m_limitLogged = false;
            }
            if (m_engine.m_depth >= DepthLimit || m_engine.m_steps >= m_engine.MaxSteps)
                throw LimitReached{};
            ++m_engine.m_depth;
            ++m_engine.m_steps;
        }
        ~Nest() { --m_engine.m_depth; }
        Nest(const Nest &) = delete;
        Nest &operator=(const Nest &) = delete;

    private:
        IdentifierEngine &m_engine;
    };

    QString parse(const QString &text, int key, const QString &params, QString *prepared = nullptr);
    void handleWord(State &state, int &index);
    bool namedConnection(State &state, QString &word);
    void prompt(State &state, int &index, QString &word, bool channelPrompt);
    void parameterReferences(State &state, QString &word);
    QString userIdentifier(const QString &word, int key, const QString &params);

    QString noServer(const QString &text);
    QString noServerWord(const QString &word);
    std::optional<QString> namedConnectionFree(const QString &lower);
    QString scriptIdentifier(const QString &word);
    QString randomLine(const QStringList &lines);
    QString randomQuit();

    QString checkExtra(const QString &word, int key, bool &evaluated);
    QString bracketValue(const QString &word, int key);
    QString separate(const QString &text, int key);
    QString timerValue(const QString &args, const QString &property, int key);
    QString chanValue(const QString &args, const QString &property, int key);
    QString maskValue(const QString &args);
    std::optional<QString> nickValue(const QString &args, const QString &property, int key);
    QString rndValue(const QString &args);

    clsServer *server(int key) const;
    clsServer *requireServer(int key) const;
    void limitHit(const QString &where);
    qint64 ticks() const;
    double random() const;

    std::shared_ptr<IdentifierSources> m_sources;
    int m_depth = 0;
    int m_steps = 0;
    bool m_limitLogged = false;
};

// Installs the evaluator, the alias and identifier store and the user-timer
// lists into program() (the main window calls it at start-up; tests too).
// Without sources the program's own windows and connections are read.
void InstallIdentifiers(std::shared_ptr<IdentifierSources> sources = nullptr);
