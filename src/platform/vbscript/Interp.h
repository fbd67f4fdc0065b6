// The evaluator: runs compiled chunks and procedures, owns the Err object,
// the time budget, the call depth and the current set of modules.
#pragma once

#include "platform/vbscript/Ast.h"

#include <QElapsedTimer>
#include <functional>

namespace vbs {

struct Builtin {
    // How a built-in behaves when its value is used or left unused.
    enum Use : uint8_t {
        Any,
        StatementOnly,   // its value cannot be used (Randomize): 13
        ValueOnly,       // called as a statement, a conversion that succeeds fails with 458
        NullStatement,   // called as a statement, a Null argument fails with 94 (Sgn)
    };
    const char *name;
    int minArgs, maxArgs;
    Variant (*fn)(Frame &f, Variant *args, int argc);
    bool keepObjects = false;
    Use use = Any;
};
const Builtin *findBuiltin(const QString &lowerName);
// Compile-time constants (vbCrLf, vbYes, ...); false when the name is none.
bool builtinConstant(const QString &lowerName, Variant &out);

class ErrObject : public Object {
public:
    int32_t number = 0;
    QString description, source, helpFile;
    int32_t helpContext = 0;
    QString typeName() const override { return QStringLiteral("Object"); }
    int findMember(const QString &lowerName) const override;
    const void *dispatchKey() const override { return nullptr; }
    Variant invoke(Interp &in, int id, Call kind, std::vector<Variant> &args) override;
    int defaultId() const override { return 0; }
    void clear() { number = 0; description.clear(); source.clear(); helpFile.clear(); helpContext = 0; }
    void set(const ScriptException &e);
};

enum class CompileMode { Program, Statement, Expression };

class Interp {
public:
    Interp();
    ~Interp();

    static constexpr int kTickInterval = 4096;
    uint64_t epoch = 1;
    int depth = 0;          // script procedure nesting
    int maxDepth = 200;
    int entries = 0;        // nesting of host calls into the engine
    int hostDepth = 0;      // host members running now (their time is not the script's)
    // Machine stack used since the outermost entry is bounded too, whatever
    // the mix of script calls, host calls and deep expressions.
    static constexpr size_t kStackBudget = 3 * 1024 * 1024;
    const char *stackBase = nullptr;
    int tick = kTickInterval;
    qint64 timeoutMs = 10000;
    qint64 deadline = 0;    // in clock ms; 0 = none
    QElapsedTimer clock;
    std::shared_ptr<Generation> gen;
    std::shared_ptr<ErrObject> err;
    std::function<int(const QString &prompt, int buttons, const QString &title)> msgBox;
    std::function<QString(const QString &prompt, const QString &title, const QString &def)> inputBox;
    uint32_t rndSeed = 0x50000;
    double lastRnd = 0x50000 / 16777216.0;   // what Rnd(0) gives before any other Rnd

    std::unique_ptr<Chunk> compile(Module *m, const QString &code, CompileMode mode,
                                   Procedure *parentScope = nullptr, ClassDef *cls = nullptr,
                                   const DynamicLocals *dyn = nullptr);
    // Adds the chunk's declarations to its module and runs its statements.
    void install(std::unique_ptr<Chunk> chunk);
    Chunk *installOnly(std::unique_ptr<Chunk> chunk);
    void runTop(Chunk *c, Frame *parent);
    void presetConstants(Frame &f, const Procedure &p);

    Variant callProc(Procedure *p, ClassInstance *me, Variant **args, int argc);
    Variant callValues(Procedure *p, ClassInstance *me, std::vector<Variant> &args);
    Flow execBlock(Frame &f, const Block &b);
    // Gives an error the line it happened on (once).
    void locate(Frame &f, ScriptException &e, int line);
    // True when On Error Resume Next takes the error: it is then in Err.
    bool resumes(Frame &f, ScriptException &e, int line);
    // Object to its default value (Let semantics).
    Variant valueOf(const Variant &v);
    Variant invokeDefault(const Variant &v, Object::Call kind, std::vector<Variant> &args);
    // Applies an argument list to a value: an array element or the default member.
    Variant indexInto(const Variant &v, std::vector<Variant> &args);
    // A script class or RegExp; a name that is neither is 506, or 500 under Option Explicit.
    ObjectPtr createObject(Frame &f, const QString &lower, bool optionExplicit);
    void checkBudget();
    inline void countTick()
    {
        if (--tick <= 0)
            checkBudget();
    }
    // Entering and leaving from the host. A call made while a host member
    // runs (a modal box handling events) gets a budget of its own.
    struct Saved {
        qint64 deadline;
        int hostDepth;
    };
    Saved enter();
    void leave(const Saved &s);
    Module *globalModule() const { return gen->modules.front().get(); }
    void bump() { ++epoch; }
};

// While the program runs (a member of a host object, a message box), the
// script's clock stops; calls into the engine from there get their own budget.
struct HostTime {
    Interp *in;
    qint64 deadline = 0;
    qint64 t0 = 0;
    HostTime(Interp &i, bool active) : in(active ? &i : nullptr)
    {
        if (!in)
            return;
        deadline = in->deadline;
        t0 = in->clock.elapsed();
        ++in->hostDepth;
    }
    ~HostTime()
    {
        if (!in)
            return;
        --in->hostDepth;
        if (deadline)
            in->deadline = deadline + (in->clock.elapsed() - t0);
    }
    HostTime(const HostTime &) = delete;
    HostTime &operator=(const HostTime &) = delete;
};

// Guard for one host entry into the engine.
struct EntryGuard {
    Interp &in;
    Interp::Saved saved;
    explicit EntryGuard(Interp &i) : in(i), saved(in.enter()) {}
    ~EntryGuard() { in.leave(saved); }
};

ObjectPtr makeDictionary();
ObjectPtr makeRegExp();
ObjectPtr makeProcRef(Procedure *p, std::shared_ptr<Generation> gen);

} // namespace vbs
