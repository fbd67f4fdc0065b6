/*
 * Gives the host a way to define script objects and to drive the engine through sets of modules
 * called generations. Calls that compile or run script code pass through ScriptModule::enter,
 * which keeps the generation alive, opens an entry in the interpreter and records a script error
 * before rethrowing it. Reset installs a new generation and parks the old one in m_retired. When
 * no entry is open, afterCall tears the parked ones down and frees each as soon as no handle
 * shares it.
 */
#include "platform/vbscript/ScriptControl.h"

#include "platform/vbscript/Interp.h"
#include "platform/vbscript/Nodes.h"

namespace vbs {

// ---------------------------------------------------------------- host objects

HostObject::HostObject(QString typeName) : m_typeName(std::move(typeName)) {}

// The id of a member is its position in m_members, so adding members does not shift ids already
// handed out. Adding a name again redirects the lookup to the new member, while the old one stays
// reachable by its old id.
void HostObject::addMethod(const QString &name, int minArgs, int maxArgs, Method fn)
{
    Member m;
    m.name = name;
    m.minArgs = minArgs;
    m.maxArgs = maxArgs;
    m.method = std::move(fn);
    m_index.insert(name.toLower(), int(m_members.size()));
    m_members.push_back(std::move(m));
}

void HostObject::addProperty(const QString &name, Getter get, Setter set)
{
    Member m;
    m.name = name;
    m.get = std::move(get);
    m.set = std::move(set);
    m_index.insert(name.toLower(), int(m_members.size()));
    m_members.push_back(std::move(m));
}

int HostObject::findMember(const QString &lowerName) const { return m_index.value(lowerName, -1); }

// Ids come from findMember. A member with a method runs it; otherwise the access is a property
// read or write, decided by kind.
Variant HostObject::invoke(Interp &in, int id, Call kind, std::vector<Variant> &args)
{
    if (id < 0 || size_t(id) >= m_members.size())
        raise(ErrNoMember);
    const Member &m = m_members[size_t(id)];
    // Members take values: script objects with a default member give its value.
    for (Variant &a : args)
        if (a.isObject() && a.object() && a.object()->defaultId() >= 0)
            a = in.valueOf(a);
    if (m.method) {
        if (kind == Call::Let || kind == Call::Set)
            raise(ErrNoMember);
        // Trailing skipped positions count as left out.
        size_t n = args.size();
        while (n > 0 && args[n - 1].isMissing())
            --n;
        // A skipped position still counts towards the minimum: with minArgs 2, a call giving one
        // value and one skipped place has n = 1 but size 2, so it passes and the method sees
        // missing().
        if (int(n) < m.minArgs && int(args.size()) < m.minArgs)
            raise(ErrWrongArgs);
        if (m.maxArgs >= 0 && int(n) > m.maxArgs)
            raise(ErrWrongArgs);
        // Padding lets a method with a fixed maximum read args up to maxArgs - 1 without checking
        // the size. The same resize cuts off surplus skipped positions. With maxArgs -1 the list
        // stays as the script gave it.
        if (m.maxArgs >= 0)
            args.resize(size_t(m.maxArgs), Variant::missing());
        return m.method(args);
    }
    if (kind == Call::Let || kind == Call::Set) {
        // An assignment takes exactly one value, so a property without a setter and an assignment
        // with an index both end in the same error.
        if (!m.set || args.size() != 1)
            raise(ErrWrongArgs);
        m.set(args[0]);
        return Variant();
    }
    if (!m.get)
        raise(ErrWrongArgs);
    // Arguments on a property read index its value: Items(2) fetches Items first and then element
    // 2 of it.
    if (!args.empty())
        return in.indexInto(m.get(), args);
    return m.get();
}

// ---------------------------------------------------------------- modules

namespace {
// The global module goes in first because GlobalModule() asks for position 1. The modules list
// owns it, while byName holds a plain pointer that stays valid when the list grows.
std::shared_ptr<Generation> newGeneration(Interp &in)
{
    auto g = std::make_shared<Generation>();
    auto m = std::make_unique<vbs::Module>();
    m->name = QString::fromLatin1(ScriptControl::GlobalModuleName);
    m->gen = g.get();
    m->in = &in;
    g->byName.insert(m->name.toLower(), m.get());
    g->modules.push_back(std::move(m));
    return g;
}
} // namespace

template <class F>
auto ScriptModule::enter(F &&body)
{
    if (!m_module)
        raise(ErrObjectRequired);
    Interp &in = *m_control->m_in;
    std::shared_ptr<Generation> keep = m_gen;
    // Locals end in reverse order: the guard closes its entry first, then AfterCall can find the
    // engine idle and clean up, and keep lets go last. Swapping these lines would make afterCall
    // see the entry as still open.
    ScriptControl::AfterCall after{m_control};
    EntryGuard g(in);
    try {
        return body(in);
    } catch (ScriptException &e) {
        // The guard is still open here, so a Reset made by a handler of the error event only parks
        // the old modules.
        m_control->report(e);
        throw;
    }
}

QString ScriptModule::Name() const { return m_module ? m_module->name : QString(); }

void ScriptModule::AddCode(const QString &code)
{
    enter([&](Interp &in) { in.install(in.compile(m_module, code, CompileMode::Program)); });
}

QList<ProcedureInfo> ScriptModule::Procedures() const
{
    if (!m_module)
        return {};
    // Hosts that walk the list for every event get a shared copy.
    if (!m_module->hostProceduresValid) {
        // The cached list is reused until hostProceduresValid is cleared, so code that changes
        // procOrder has to clear it.
        QList<ProcedureInfo> out;
        for (const Procedure *p : m_module->procOrder)
            out.push_back({p->name, int(p->params.size()), p->hasReturn()});
        m_module->hostProcedures = out;
        m_module->hostProceduresValid = true;
    }
    return m_module->hostProcedures;
}

bool ScriptModule::hasProcedure(const QString &name) const
{
    return m_module && m_module->procedureForHost(name);
}

// The lookup and the argument count are checked before enter, which is why these failures throw
// without raising the error event.
Variant ScriptModule::Run(const QString &name, const std::vector<Variant> &args)
{
    if (!m_module)
        raise(ErrObjectRequired);
    Procedure *p = m_module->procedureForHost(name);
    if (!p)
        raise(ErrNoMember);
    if (args.size() != p->params.size())
        raise(ErrWrongArgs);
    return enter([&](Interp &in) {
        std::vector<Variant> copies(args);
        return in.callValues(p, nullptr, copies);
    });
}

// A chunk that declares procedures or classes is handed to install, since its code is needed
// later. Any other chunk is run by runTop and released when the body returns.
void ScriptModule::ExecuteStatement(const QString &code)
{
    enter([&](Interp &in) {
        auto chunk = in.compile(m_module, code, CompileMode::Program);
        // Statements that declare nothing are not kept once they ran.
        if (!chunk->procs.empty() || !chunk->classes.empty())
            in.install(std::move(chunk));
        else
            in.runTop(chunk.get(), nullptr);
    });
}

// Builds a frame by hand for an expression that has no procedure around it. The frame refers to
// locals through pointers, so that vector must not change size once refs is filled.
Variant ScriptModule::Eval(const QString &expression)
{
    return enter([&](Interp &in) {
        auto chunk = in.compile(m_module, expression, CompileMode::Expression);
        Frame f{&in, nullptr, nullptr, m_module, &chunk->top};
        std::vector<Variant> locals(size_t(chunk->top.numLocals));
        std::vector<Variant *> refs;
        for (Variant &v : locals)
            refs.push_back(&v);
        f.refs = refs.data();
        try {
            return chunk->evalExpr->eval(f);
        } catch (ScriptException &e) {
            if (!e.located) {
                e.line = 1;
                e.located = true;
                if (!chunk->lines.isEmpty())
                    e.text = chunk->lines.front();
            }
            throw;
        }
    });
}

// ---------------------------------------------------------------- control

ScriptControl::ScriptControl(QObject *parent) : QObject(parent), m_in(std::make_unique<Interp>())
{
    m_in->gen = newGeneration(*m_in);
    // The locale is held per thread and shared by the controls on it; 0 selects 1033.
    setScriptLocale(0);
}

ScriptControl::~ScriptControl()
{
    {
        // Teardown can run terminators. The open guard makes a nested afterCall return at once, so
        // it does not erase from m_retired while the loop walks it.
        EntryGuard guard(*m_in);
        m_in->gen->teardown();
        for (auto &g : m_retired)
            g->teardown();
    }
    // Modules hold a plain pointer to the interpreter, so the generations are let go while it
    // still exists.
    m_retired.clear();
    m_in->gen.reset();
}

void ScriptControl::Reset()
{
    // A new set of scripts starts in the default locale.
    setScriptLocale(0);
    std::shared_ptr<Generation> old = m_in->gen;
    m_in->gen = newGeneration(*m_in);
    m_in->bump();
    // The old set is parked rather than destroyed, as running code or a handle may still use it.
    // If the engine is idle, the next line tears it down at once.
    m_retired.push_back(std::move(old));
    afterCall();
}

void ScriptControl::afterCall()
{
    // An inner call leaves the work to the AfterCall of the outermost one.
    if (m_in->entries > 0)
        return;
    // Retired module sets: their variables go (and terminators run) as soon as
    // no script runs; the code itself goes once no handle refers to it.
    for (size_t i = 0; i < m_retired.size(); ++i) {
        if (!m_retired[i]->dying) {
            // A terminator may call Reset, which appends to m_retired and can move its elements.
            // The local pointer and the loop by index both stand up to that.
            std::shared_ptr<Generation> g = m_retired[i];
            EntryGuard guard(*m_in);
            g->teardown();
        }
    }
    for (size_t i = 0; i < m_retired.size();) {
        // A count of 1 means that m_retired is the last owner; sets still held by a handle wait
        // for a later call.
        if (m_retired[i].use_count() == 1)
            m_retired.erase(m_retired.begin() + long(i));
        else
            ++i;
    }
}

// Names are compared in lower case and a duplicate is refused. The object belongs to the current
// generation, so Reset drops it with the modules.
void ScriptControl::AddObject(const QString &name, ObjectPtr object, bool addMembers)
{
    if (!object)
        raise(ErrObjectRequired);
    Generation &g = *m_in->gen;
    QString lower = name.toLower();
    if (g.objects.contains(lower))
        raise(ErrKeyExists);
    g.objects.insert(lower, object);
    if (addMembers)
        g.memberObjects.push_back(object);
    m_in->bump();
}

int ScriptControl::ModuleCount() const { return int(m_in->gen->modules.size()); }

ScriptModule ScriptControl::Module(int position) const
{
    if (position < 1 || position > ModuleCount())
        raise(ErrSubscript);
    return ScriptModule(const_cast<ScriptControl *>(this), m_in->gen, m_in->gen->modules[size_t(position - 1)].get());
}

ScriptModule ScriptControl::Module(const QString &name) const
{
    vbs::Module *m = m_in->gen->byName.value(name.toLower());
    if (!m)
        raise(ErrInvalidCall);
    return ScriptModule(const_cast<ScriptControl *>(this), m_in->gen, m);
}

ScriptModule ScriptControl::AddModule(const QString &name)
{
    Generation &g = *m_in->gen;
    QString lower = name.toLower();
    if (g.byName.contains(lower))
        raise(ErrKeyExists);
    auto m = std::make_unique<vbs::Module>();
    m->name = name;
    m->gen = &g;
    m->in = m_in.get();
    // The plain pointer is taken before the move, as m is empty afterwards.
    vbs::Module *raw = m.get();
    g.byName.insert(lower, raw);
    g.modules.push_back(std::move(m));
    m_in->bump();
    return ScriptModule(this, m_in->gen, raw);
}

void ScriptControl::setTimeout(qint64 ms) { m_in->timeoutMs = ms; }
qint64 ScriptControl::timeout() const { return m_in->timeoutMs; }
void ScriptControl::setMaxCallDepth(int depth) { m_in->maxDepth = depth; }
void ScriptControl::setMsgBoxHandler(std::function<int(const QString &, int, const QString &)> fn) { m_in->msgBox = std::move(fn); }
void ScriptControl::setInputBoxHandler(std::function<QString(const QString &, const QString &, const QString &)> fn)
{
    m_in->inputBox = std::move(fn);
}
bool ScriptControl::isRunning() const { return m_in->entries > 0; }
quint64 ScriptControl::ChangeCount() const { return m_in->epoch; }

// The reported flag keeps an error that passes through nested enter calls from being stored and
// signalled twice.
void ScriptControl::report(ScriptException &e)
{
    if (e.reported)
        return;
    e.reported = true;
    if (e.source.isEmpty())
        e.source = QStringLiteral("Microsoft VBScript runtime error");
    m_error.m_number = e.number;
    // Error 500 with the name x, for example, reads "Variable is undefined: 'x'".
    m_error.m_description = e.name.isEmpty() ? e.description : QStringLiteral("%1: '%2'").arg(e.description, e.name);
    m_error.m_source = e.source;
    m_error.m_line = e.line;
    m_error.m_column = e.column;
    m_error.m_text = e.text;
    emit error();
}

} // namespace vbs
