#pragma once
// The script host: the program's VBScript engine (the main window's script
// control), the program object "irc" the scripts see, and the three ways the
// program calls into scripts: events (RunScript), value hooks
// (RunScriptValue) and the raw-line hook (RunRawHook).
//
// Scripts take part by procedure name only. Which modules define a name is
// looked up in a table built once per change of the engine's code, so an
// event costs one hash look-up plus the calls themselves, however many
// procedures are loaded. Module order and procedure order within a module
// are kept.

#include <QHash>
#include <QObject>
#include <QVariant>
#include <memory>

#include "core/Services.h"
#include "platform/vbscript/ScriptControl.h"

class clsScript;
class ScriptEnvironment;

// Script values to and from the program's values: QString, qint16 (an
// Integer, as connection keys are), other integers (Long, or Double beyond
// its range), bool, double and QStringList (an array of texts); an invalid
// QVariant is Empty.
vbs::Variant ToScriptValue(const QVariant &value);
// Texts, numbers and truth values come back as such; anything else as its text.
QVariant FromScriptValue(const vbs::Variant &value);

class ScriptEngineHost : public QObject, public ScriptHost {
    Q_OBJECT
public:
    // The call-last mark of one-argument value hooks (character 254).
    static QString CallLastMark() { return QString(QChar(0xFE)); }

    explicit ScriptEngineHost(QObject *parent = nullptr);
    ~ScriptEngineHost() override;

    // The script control (the main window's SE).
    vbs::ScriptControl &SE() { return *m_control; }

    // What the irc object reaches beyond the program-wide services; the
    // next build of the engine hands it to the new object.
    void setEnvironment(std::shared_ptr<ScriptEnvironment> environment);
    std::shared_ptr<ScriptEnvironment> Environment() const { return m_environment; }

    // (Re)builds the engine from the [Scripts] list (ScriptSetup.cpp).
    void LoadScriptingInfo();
    // Shut-down: releases the irc object (closing its dialogs) and resets the engine.
    void Shutdown();

    // The irc object of the current build; null before the first build.
    std::shared_ptr<clsScript> ScriptObject() const { return m_scriptObject; }

    bool RunScript(bool execute, const QString &name, const ScriptArgs &args) override;
    QString RunScriptValue(const QString &name, ScriptArgs &args) override;
    QString RunRawHook(const QString &kind, const QString &second, const QString &third, const QString &fourth,
                       qint16 connectionKey) override;
    bool HasProcedure(const QString &name) const override;

    // Nesting of program calls into scripts right now (0 when none runs);
    // command lines that scripts issue carry it as their depth.
    int Nesting() const { return m_nesting; }

private:
    struct Entry {
        int module = 0;  // 1-based position in the modules collection
        int order = 0;   // position in the module's procedure list
        vbs::ScriptModule handle;
        QString name;    // as the procedure list gives it
        int numArgs = 0;
    };
    using Entries = QList<Entry>;

    // The procedures of that name (any case), module by module.
    const Entries &Lookup(const QString &name) const;
    void Rebuild() const;
    bool Stale() const { return m_tableVersion != m_control->ChangeCount(); }
    // After a call changed the engine's code: the entries of the fresh table
    // that come after (module, order).
    Entries Remaining(const QString &name, int module, int order) const;
    void OnEngineError();
    void ReplaceScriptObject();

    std::unique_ptr<vbs::ScriptControl> m_control;
    std::shared_ptr<clsScript> m_scriptObject;
    std::shared_ptr<ScriptEnvironment> m_environment;
    int m_nesting = 0;

    mutable QHash<QString, Entries> m_table;
    mutable quint64 m_tableVersion = ~quint64(0);
    // The last name looked up, by its character data: events are raised with
    // the same literal again and again.
    mutable QString m_lastName;
    mutable const Entries *m_lastEntries = nullptr;

};

// Prints one line of the script engine into the console's view of the
// current connection in the colour of a colour slot, and marks the console
// with activity level 1 (the engine's error line and the set-up's lines).
void ScriptConsoleLine(const QString &text, int colorSlot);
