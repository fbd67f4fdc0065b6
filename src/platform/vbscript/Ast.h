// Compiled form of script code: expression and statement nodes that the
// interpreter walks, plus procedures, classes, modules and code chunks.
#pragma once

#include "platform/vbscript/Variant.h"

#include <QHash>
#include <deque>

namespace vbs {

struct Frame;
struct Procedure;
struct ClassDef;
struct Module;
struct Chunk;
struct Builtin;
class Interp;

enum class Flow : uint8_t { Normal, ExitFor, ExitDo, ExitProc };

struct Node {
    int line = 0;
    virtual ~Node() = default;
};

// Where a name led the last time it was looked up.
struct Binding {
    enum Kind : uint8_t { None, Local, Var, Field, Member, Proc, Class, Object, HostMember, Builtin, ConstVar };
    Kind kind = None;
    int index = -1;
    Variant *var = nullptr;
    Procedure *proc = nullptr;
    ClassDef *cls = nullptr;
    vbs::Object *obj = nullptr;
    const vbs::Builtin *builtin = nullptr;
};

struct Expr : Node {
    int depth = 1;   // height of the expression tree, bounded by the parser
    virtual Variant eval(Frame &f) = 0;
    // Storage of a plain variable (for ByRef and loop counters), else null.
    virtual Variant *ref(Frame &f) { return nullptr; }
    virtual void assign(Frame &f, Variant v, bool isSet);
    // Statement call: result discarded.
    virtual void call(Frame &f) { (void)eval(f); }
    virtual bool isLiteral() const { return false; }
    // A literal as written (not a signed number): it steers how text meets a number.
    virtual bool comparesAsLiteral() const { return false; }
    virtual bool isAssignable() const { return false; }
    virtual struct CallExpr *asCall() { return nullptr; }
};

struct Stmt : Node {
    virtual Flow exec(Frame &f) = 0;
};

using Block = std::vector<Stmt *>;

struct Param {
    QString name;
    bool byRef = true;
};

struct Procedure {
    enum Kind : uint8_t { Sub, Function, PropGet, PropLet, PropSet, TopLevel };
    QString name, lower;
    Kind kind = Sub;
    bool isPublic = true;
    bool isDefault = false;
    std::vector<Param> params;
    int numLocals = 0;
    int retSlot = -1;
    Block body;
    QHash<QString, int> localIndex;   // lower-case name -> slot
    QHash<QString, int> implicitIndex; // undeclared names given a slot of their own
    QHash<QString, int> constLocals;  // lower-case name -> slot holding a Const
    std::vector<Stmt *> consts;       // its Const statements, in blocks too
    ClassDef *cls = nullptr;
    Module *module = nullptr;
    Chunk *chunk = nullptr;
    // Execute/Eval code runs with the locals of the procedure that ran it.
    Procedure *parentScope = nullptr;
    int parentLocals = 0;
    bool hasReturn() const { return kind == Function || kind == PropGet; }
};

struct ClassMember {
    QString name;
    bool isPublic = true;
    int field = -1;
    std::vector<Expr *> dims;   // Public a(5)
    Procedure *method = nullptr;
    Procedure *get = nullptr, *let = nullptr, *set = nullptr;
};

struct ClassDef {
    QString name, lower;
    std::vector<ClassMember> members;
    QHash<QString, int> index;
    int defaultMember = -1;
    int numFields = 0;
    Procedure *init = nullptr, *term = nullptr;
    Module *module = nullptr;
    Chunk *chunk = nullptr;
};

// One block of code given to AddCode / ExecuteGlobal / Execute / Eval.
struct Chunk {
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::unique_ptr<Procedure>> procs;
    std::vector<std::shared_ptr<ClassDef>> classes;
    Procedure top;          // module-level statements
    Expr *evalExpr = nullptr;
    QStringList lines;
    bool optionExplicit = false;
    Module *module = nullptr;
    QHash<QString, Variant *> ownConsts;   // module-level constants this unit declared
    template <class T, class... A> T *make(A &&...a)
    {
        auto p = std::make_unique<T>(std::forward<A>(a)...);
        T *raw = p.get();
        nodes.push_back(std::move(p));
        return raw;
    }
};

struct Generation;

struct Module {
    QString name;
    Generation *gen = nullptr;
    Interp *in = nullptr;
    QHash<QString, int> varIndex;
    std::deque<Variant> vars;
    std::vector<uint8_t> varConst;
    std::vector<uint8_t> varDeclared;   // by Dim, Public, Private or Const (not just used)
    QHash<QString, Procedure *> procIndex;
    std::vector<Procedure *> procOrder;
    QHash<QString, ClassDef *> classes;
    std::vector<std::unique_ptr<Chunk>> chunks;
    // The procedure list as the host sees it, built once per change.
    QList<ProcedureInfo> hostProcedures;
    bool hostProceduresValid = false;
    // Host lookups by the name as the host spells it (null: no such procedure).
    QHash<QString, Procedure *> hostNameCache;
    Variant *addVar(const QString &lower, bool isConst = false, bool declared = false);
    // A new declared variable under the name (the old storage stays for the
    // code that bound to it).
    void redeclare(const QString &lower);
    QString lastHostName;
    Procedure *lastHostProc = nullptr;
    Procedure *procedureForHost(const QString &name)
    {
        // Hosts raise the same event text again and again: the same string
        // data needs neither hashing nor case folding.
        // (lastHostName holds on to its data, so an equal pointer is that same text.)
        if (!lastHostName.isNull() && name.constData() == lastHostName.constData() && name.size() == lastHostName.size())
            return lastHostProc;
        lastHostProc = lookupForHost(name);
        lastHostName = name;
        return lastHostProc;
    }
    Procedure *lookupForHost(const QString &name)
    {
        auto it = hostNameCache.constFind(name);
        if (it != hostNameCache.constEnd())
            return *it;
        Procedure *p = procIndex.value(name.toLower(), nullptr);
        if (hostNameCache.size() > 4096)
            hostNameCache.clear();
        hostNameCache.insert(name, p);
        return p;
    }
};

struct Generation : std::enable_shared_from_this<Generation> {
    std::vector<std::unique_ptr<Module>> modules;   // [0] is the global module
    QHash<QString, Module *> byName;
    QHash<QString, ObjectPtr> objects;
    std::vector<ObjectPtr> memberObjects;
    // Instances of script classes, so a teardown can break reference cycles
    // between them (which would otherwise outlive a reload).
    std::vector<std::weak_ptr<Object>> instances;
    bool dying = false;
    void teardown();
    void track(const ObjectPtr &instance);
};

// Variables that Execute declares inside a procedure: they live on for the
// rest of that call, for the code Execute and Eval run later in it.
struct DynamicLocals {
    QStringList names;           // in order
    std::deque<Variant> vars;    // stable addresses
    // Names the procedure used undeclared and Execute then declared: they
    // keep the procedure's own slot.
    QHash<QString, int> sharedSlots;
    Variant *find(const QString &lower)
    {
        qsizetype i = names.indexOf(lower);
        return i < 0 ? nullptr : &vars[size_t(i)];
    }
};

struct Frame {
    Interp *in;
    Variant **refs;
    class ClassInstance *me;
    Module *module;
    Procedure *proc;
    bool resumeNext = false;
    int line = 0;
    std::shared_ptr<DynamicLocals> dyn = nullptr;   // shared with the frames of Execute code
};

// Script class instance.
class ClassInstance : public Object {
public:
    ClassInstance(Interp &in, ClassDef *cls, std::weak_ptr<Generation> gen);
    ~ClassInstance() override;
    QString typeName() const override;
    int findMember(const QString &lowerName) const override;
    const void *dispatchKey() const override { return cls; }
    Variant invoke(Interp &in, int id, Call kind, std::vector<Variant> &args) override;
    int defaultId() const override { return cls->defaultMember; }
    ClassInstance *asClassInstance() override { return this; }
    static Variant indexResult(Interp &in, const Variant &v, Call kind, std::vector<Variant> &args);
    ClassDef *cls;
    std::vector<Variant> fields;
    Interp *interp;
    // Weak: the modules own the instances through their variables. Once the
    // modules are gone the instance's code is gone and calls fail.
    std::weak_ptr<Generation> gen;
    bool initialized = false;
};

} // namespace vbs
