// The script control: the program's VBScript engine with the operations of
// the platform's script control (reset, objects, modules, code, procedures,
// run, statements, the error object and the error event).
//
// Failing operations throw vbs::ScriptException. Errors of script code
// (compile errors and unhandled run-time errors) are first stored in Error()
// and signalled through error(); lookup failures (no such module, no such
// procedure, wrong argument count) only throw.
//
// Scripts are trusted code that the user installs; each outermost call runs
// under a time budget and a call-depth limit so a runaway loop ends with an
// error instead of freezing the program. Time spent inside program members
// (a modal box, say) is not charged to the script.
//
// Values cross as vbs::Variant: Variant(QString), Variant::integer(n) for a
// 16-bit Integer, Variant(int) or Variant::lng(n) for a Long, Variant(double),
// Variant(bool), Variant::date(d), Variant() for Empty, Variant::null(),
// Variant::stringList(list) for an array of texts, Variant(ObjectPtr).
#pragma once

#include "platform/vbscript/Variant.h"

#include <QHash>
#include <QObject>
#include <functional>

namespace vbs {

class Interp;
struct Module;
struct Procedure;
struct Generation;

// Base for objects the program hands to scripts. Members are looked up by
// name (case-insensitive) once per call site; arguments the script skipped
// or left out arrive as Variant::missing(). A call with fewer than the
// required arguments is refused with error 450 before the member runs.
// A member raises a script error by throwing vbs::ScriptException(number,
// text); any other std::exception reaches the script as error 440.
class HostObject : public Object {
public:
    using Method = std::function<Variant(const std::vector<Variant> &args)>;
    using Getter = std::function<Variant()>;
    using Setter = std::function<void(const Variant &)>;

    explicit HostObject(QString typeName = QStringLiteral("Object"));
    // maxArgs -1: any number.
    void addMethod(const QString &name, int minArgs, int maxArgs, Method fn);
    void addProperty(const QString &name, Getter get, Setter set = {});

    QString typeName() const override { return m_typeName; }
    bool isHostObject() const override { return true; }
    int findMember(const QString &lowerName) const override;
    Variant invoke(Interp &in, int id, Call kind, std::vector<Variant> &args) override;

private:
    struct Member {
        QString name;
        int minArgs = 0, maxArgs = 0;
        Method method;
        Getter get;
        Setter set;
    };
    QString m_typeName;
    std::vector<Member> m_members;
    QHash<QString, int> m_index;
};

class ScriptControl;

// A module of the control. A handle keeps the module's code alive even
// across a Reset, so a caller holding one never dangles; it must not outlive
// the control itself.
class ScriptModule {
public:
    ScriptModule() = default;
    bool isValid() const { return m_module != nullptr; }
    QString Name() const;
    // Compiles and adds the code; its module-level statements run at once.
    void AddCode(const QString &code);
    QList<ProcedureInfo> Procedures() const;
    bool hasProcedure(const QString &name) const;
    // Runs a procedure by name: 438 when absent, 450 on a wrong argument count.
    // Arguments are copies: the procedure cannot write to the caller's values.
    Variant Run(const QString &name, const std::vector<Variant> &args = {});
    void ExecuteStatement(const QString &code);
    Variant Eval(const QString &expression);

private:
    friend class ScriptControl;
    ScriptModule(ScriptControl *c, std::shared_ptr<Generation> g, Module *m) : m_control(c), m_gen(std::move(g)), m_module(m) {}
    // Runs body(engine) as one entry into the engine: the code stays alive, a
    // reset asked for meanwhile waits for the end, errors reach the error event.
    template <class F>
    auto enter(F &&body);
    ScriptControl *m_control = nullptr;
    std::shared_ptr<Generation> m_gen;
    Module *m_module = nullptr;
};

class ScriptError {
public:
    int32_t Number() const { return m_number; }
    QString Description() const { return m_description; }
    QString Source() const { return m_source; }
    int Line() const { return m_line; }
    int Column() const { return m_column; }
    QString Text() const { return m_text; }
    void Clear() { *this = ScriptError(); }

private:
    friend class ScriptControl;
    int32_t m_number = 0;
    QString m_description, m_source, m_text;
    int m_line = 0, m_column = 0;
};

class ScriptControl : public QObject {
    Q_OBJECT
public:
    static constexpr const char *GlobalModuleName = "Global";

    explicit ScriptControl(QObject *parent = nullptr);
    ~ScriptControl() override;

    // Drops every module, its code and every added object. While a script
    // runs, the old code stays alive until the outermost call returns.
    void Reset();
    // Adds an object under a name; with addMembers its members are global names too.
    void AddObject(const QString &name, ObjectPtr object, bool addMembers = false);

    int ModuleCount() const;
    ScriptModule Module(int position) const;          // 1-based; error 9 out of range
    ScriptModule Module(const QString &name) const;   // error 5 when absent
    ScriptModule AddModule(const QString &name);      // error 457 when it exists
    ScriptModule GlobalModule() const { return Module(1); }

    void AddCode(const QString &code) { GlobalModule().AddCode(code); }
    Variant Run(const QString &name, const std::vector<Variant> &args = {}) { return GlobalModule().Run(name, args); }
    void ExecuteStatement(const QString &code) { GlobalModule().ExecuteStatement(code); }
    Variant Eval(const QString &expression) { return GlobalModule().Eval(expression); }

    const ScriptError &Error() const { return m_error; }
    ScriptError &Error() { return m_error; }

    // Time budget of one outermost call in milliseconds; 0 or less: none.
    void setTimeout(qint64 ms);
    qint64 timeout() const;
    void setMaxCallDepth(int depth);
    // Boxes the program shows for MsgBox and InputBox.
    void setMsgBoxHandler(std::function<int(const QString &prompt, int buttons, const QString &title)> fn);
    void setInputBoxHandler(std::function<QString(const QString &prompt, const QString &title, const QString &def)> fn);
    // True while script code runs (a nested call from the host is possible).
    bool isRunning() const;
    // Changes whenever modules, procedures, objects or global names change,
    // so a host may keep what it looked up until the number moves.
    quint64 ChangeCount() const;

signals:
    // An error of script code; read Error(), then Clear() it.
    void error();

private:
    friend class ScriptModule;
    void report(ScriptException &e);
    void afterCall();
    // Runs afterCall when an entry ends, by any road.
    struct AfterCall {
        ScriptControl *control;
        ~AfterCall() { control->afterCall(); }
    };
    std::unique_ptr<Interp> m_in;
    std::vector<std::shared_ptr<Generation>> m_retired;
    ScriptError m_error;
};

} // namespace vbs
