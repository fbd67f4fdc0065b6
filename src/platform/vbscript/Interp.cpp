/*
 * Runs VBScript by walking its parsed tree. Statements return a Flow that tells the enclosing
 * block to go on, leave a loop or leave the procedure, and expressions return a Variant or the
 * address of a variable. Names are bound through IdentExpr::resolve and cached against the
 * interpreter's epoch; calls then go to callProc for script procedures, callBuiltin for builtins
 * and hostInvoke for objects. A Frame holds the state of one call (slots, Me, module, error mode),
 * while Interp holds what calls share: Err, depth, deadline and epoch. Errors travel as
 * ScriptException, and execBlock and the statements with a head ask Interp::resumes whether the
 * script goes on.
 */
#include "platform/vbscript/Interp.h"
#include "platform/vbscript/Nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vbs {

namespace {

// Variants for one call: small counts live on the stack and only the
// elements in use are constructed.
template <int N> struct VarBuf {
    // Raw bytes rather than an array of Variants, so that slots beyond the requested count cost no
    // construction. With N = 6 and a count of 2, four slots stay raw and must not be touched.
    alignas(Variant) unsigned char raw[N * sizeof(Variant)];
    std::unique_ptr<Variant[]> heap;
    Variant *v;
    size_t n;
    explicit VarBuf(size_t count) : n(count)
    {
        // A count equal to N still fits inline; one more moves all elements to the heap, so v is
        // one contiguous range either way.
        if (count > size_t(N)) {
            heap.reset(new Variant[count]);
            v = heap.get();
        } else {
            v = reinterpret_cast<Variant *>(raw);
            for (size_t i = 0; i < count; ++i)
                new (&v[i]) Variant();
        }
    }
    ~VarBuf()
    {
        // Elements in raw were made with placement new and need explicit destructor calls, exactly
        // n of them. Those on the heap are destroyed by the unique_ptr.
        if (!heap)
            for (size_t i = 0; i < n; ++i)
                v[i].~Variant();
    }
    // A copy would keep v pointing into the raw buffer of the object it was copied from.
    VarBuf(const VarBuf &) = delete;
    VarBuf &operator=(const VarBuf &) = delete;
};

// Argument storage for one call.
struct ArgPack {
    // Shared by the values and the pointers, so that both switch to the heap at the same argument
    // count.
    static constexpr int kInline = 6;
    VarBuf<kInline> vals;
    // Left uninitialised: whoever fills an ArgPack for callProc must set p[i] for each argument.
    // Entries may point into v or at a variable of the caller.
    Variant *ptrs[kInline];
    std::unique_ptr<Variant *[]> bigPtrs;
    Variant *v;
    Variant **p;
    explicit ArgPack(size_t n) : vals(n)
    {
        v = vals.v;
        if (n > size_t(kInline)) {
            bigPtrs.reset(new Variant *[n]);
            p = bigPtrs.get();
        } else {
            p = ptrs;
        }
    }
};

// Decides a condition for If and the Do loops. Null counts as false here rather than raising an
// error, and an object is judged by its default value, which may run script code.
inline bool truth(Interp &in, const Variant &v)
{
    if (v.type() == VT::Boolean)
        return v.rawInt() != 0;
    if (v.isNull())
        return false;
    if (v.isObject())
        return in.valueOf(v).toBool();
    return v.toBool();
}

// Common end of assignments into storage. With Set the value must be an object Variant, and one
// that holds Nothing passes; without Set an object is replaced by its default value, so Nothing
// fails in valueOf with ErrObjectNotSet.
inline void store(Interp &in, Variant &dst, Variant &&v, bool isSet)
{
    if (isSet) {
        if (!v.isObject())
            raise(ErrObjectRequired);
        dst = std::move(v);
        return;
    }
    // valueOf returns before dst is touched, so a default property that fails leaves the old value
    // in place.
    if (v.isObject())
        dst = in.valueOf(v);
    else
        dst = std::move(v);
}

void evalValues(Frame &f, const std::vector<Expr *> &args, std::vector<Variant> &out)
{
    // The spare element is for assignments, which append the assigned value behind the indexes.
    out.reserve(args.size() + 1);
    for (Expr *a : args)
        out.push_back(a ? a->eval(f) : Variant::missing());
}

// The way into an object's invoke for members and default members alike. Standard exceptions from
// the object become script error 440, so that On Error Resume Next can handle them like any other
// script error.
Variant hostInvoke(Interp &in, Object *o, int id, Object::Call kind, std::vector<Variant> &args)
{
    // Time spent in the program (a modal box, say) does not count against the script.
    HostTime pause(in, o->isHostObject());
    try {
        return o->invoke(in, id, kind, args);
    } catch (ScriptException &) {
        // Passed on as it is, so that its number, source, position and fatal flag survive.
        throw;
    } catch (std::exception &e) {
        raise(440, QString::fromLocal8Bit(e.what()));
    }
}

// Checks the argument count and the allowed kind of use first, then reduces objects to their
// default values, then calls. A call with a wrong count therefore runs no default property.
Variant callBuiltin(Frame &f, const Builtin *b, Variant *args, int argc, bool statement)
{
    // A negative maxArgs means there is no upper limit.
    if (argc < b->minArgs || (b->maxArgs >= 0 && argc > b->maxArgs))
        raise(ErrWrongArgs);
    if (b->use != Builtin::Any) [[unlikely]] {
        if (b->use == Builtin::StatementOnly && !statement)
            raise(ErrTypeMismatch);
        if (b->use == Builtin::NullStatement && statement && argc > 0 && args[0].isNull())
            raise(ErrInvalidNull);
    }
    // Builtins that work on the object itself set keepObjects. The others get plain values,
    // written over the caller's argument buffer.
    if (!b->keepObjects)
        for (int i = 0; i < argc; ++i)
            if (args[i].isObject())
                args[i] = f.in->valueOf(args[i]);
    if (statement && b->use == Builtin::ValueOnly) [[unlikely]] {
        // The conversion runs (and may fail) before its unused value does.
        (void)b->fn(f, args, argc);
        raise(458);
    }
    return b->fn(f, args, argc);
}

// value may be a variable: the arguments are evaluated before it is read,
// since they may change it.
Variant indexValue(Frame &f, const Variant &value, std::vector<Expr *> &args, bool statement)
{
    // For an array the indexes are evaluated into an ArgPack and an omitted one is an error. For
    // an object, below, an omitted argument is passed on as a missing value instead.
    if (value.isArray()) {
        ArgPack ap(args.size());
        for (size_t i = 0; i < args.size(); ++i) {
            if (!args[i])
                raise(ErrSubscript);
            ap.v[i] = args[i]->eval(f);
        }
        // Fetched only now, because an index expression may have assigned something else to the
        // variable; a null result means that it no longer holds an array.
        ArrayData *a = value.arrayData();
        if (!a)
            raise(ErrTypeMismatch);
        return a->data[a->offset(ap.v, int(args.size()))];
    }
    if (value.isObject()) {
        std::vector<Variant> vals;
        evalValues(f, args, vals);
        // Holds a reference of its own for the length of the call: the member may reassign the
        // variable that value refers to and so drop the last other reference.
        ObjectPtr keep = value.objectPtr();
        Object *o = keep.get();
        if (!o)
            raise(ErrObjectNotSet);
        int id = o->defaultId();
        if (id < 0)
            raise(ErrNoMember);
        return hostInvoke(*f.in, o, id, statement ? Object::Call::Method : Object::Call::Get, vals);
    }
    raise(ErrTypeMismatch);
}

// An array element passed to a ByRef parameter: the callee works on a copy
// that is written back afterwards, so it may even resize the array safely.
struct ElementRef {
    // The variable that holds the array, not the element, whose address would not survive a
    // resize.
    Variant *holder;
    // Index values rather than expressions, so that they are evaluated once and the write-back
    // hits the same element even if the callee changed the variables they came from.
    std::vector<Variant> index;
    size_t arg;
};

// Recognises an argument of the form name(index) whose name is an array variable, and records what
// the write-back needs. On false the caller evaluates the argument as an ordinary value.
bool elementArgument(Frame &f, Expr *a, ElementRef &out)
{
    CallExpr *c = a->asCall();
    // Nested indexing such as a(0)(1) and anything reached through an object fail this test, so a
    // ByRef parameter gets just a temporary copy of them.
    if (!c || c->args.empty() || !dynamic_cast<IdentExpr *>(c->target))
        return false;
    Variant *holder = c->target->ref(f);
    if (!holder || !holder->isArray())
        return false;
    for (Expr *i : c->args) {
        if (!i)
            raise(ErrSubscript);
        out.index.push_back(i->eval(f));
    }
    out.holder = holder;
    return true;
}

// Calls a script procedure with unevaluated arguments, which is what makes ByRef possible. For
// each parameter it passes the address of the caller's variable, a copy of an array element that
// is written back later, or a temporary value; callProc sees one array of pointers in all three
// cases.
Variant callWithExprs(Frame &f, Procedure *p, ClassInstance *me, std::vector<Expr *> &args)
{
    size_t n = args.size();
    // Checked before the first argument is evaluated, so a call with the wrong count has no side
    // effects.
    if (n != p->params.size())
        raise(ErrWrongArgs);
    ArgPack ap(n);
    std::vector<ElementRef> elements;
    for (size_t i = 0; i < n; ++i) {
        Expr *a = args[i];
        Variant *r = nullptr;
        ElementRef el;
        if (!a) {
            ap.v[i] = Variant::missing();
        } else if (p->params[i].byRef && (r = a->ref(f)) != nullptr) {
            // The callee then works directly on the caller's variable, and ap.v[i] stays unused.
            ap.p[i] = r;
            continue;
        } else if (p->params[i].byRef && elementArgument(f, a, el)) {
            ArrayData *arr = el.holder->arrayData();
            ap.v[i] = arr->data[arr->offset(el.index.data(), int(el.index.size()))];
            // Links the element to its copy: for a call P x, a(2) with a ByRef second parameter,
            // arg is 1 and ap.v[1] is moved back into a(2) after the call.
            el.arg = i;
            elements.push_back(std::move(el));
        } else {
            ap.v[i] = a->eval(f);
        }
        ap.p[i] = &ap.v[i];
    }
    Variant result = f.in->callProc(p, me, ap.p, int(n));
    for (ElementRef &el : elements) {
        // The callee may have given the variable another value that is no array; then there is
        // nowhere to write to.
        if (!el.holder->isArray())
            continue;
        // Asked for again after the call, as the storage seen before it may have been replaced.
        ArrayData *arr = el.holder->arrayForWrite();
        try {
            arr->data[arr->offset(el.index.data(), int(el.index.size()))] = std::move(ap.v[el.arg]);
        } catch (const ScriptException &) {
            // The callee shrank the array: the element is gone.
        }
    }
    return result;
}

// Reads a member of the current object from inside its class. A null args means the bare name,
// which gives a field's value as it is; an args list, even an empty one, indexes a field.
Variant memberGet(Frame &f, int index, std::vector<Expr *> *args, bool statement)
{
    ClassInstance *me = f.me;
    ClassMember &m = me->cls->members[size_t(index)];
    if (m.field >= 0) {
        Variant &v = me->fields[size_t(m.field)];
        if (!args)
            return v;
        return indexValue(f, v, *args, statement);
    }
    // A property getter goes before a method of the same member.
    Procedure *p = m.get ? m.get : m.method;
    if (!p)
        raise(ErrNoMember);
    std::vector<Expr *> none;
    return callWithExprs(f, p, me, args ? *args : none);
}

} // namespace

// ---------------------------------------------------------------- modules

Variant *Module::addVar(const QString &lower, bool isConst, bool declared)
{
    // An existing name keeps its slot and its value. The addresses of elements are handed to
    // bindings and by-reference arguments, so growing vars must not move the elements it already
    // holds.
    auto it = varIndex.constFind(lower);
    if (it != varIndex.constEnd()) {
        // The constant flag follows the latest declaration, while the declared flag only
        // accumulates: once set, a later implicit use does not clear it.
        varConst[size_t(*it)] = isConst;
        varDeclared[size_t(*it)] |= uint8_t(declared || isConst);
        return &vars[size_t(*it)];
    }
    varIndex.insert(lower, int(vars.size()));
    vars.emplace_back();
    varConst.push_back(isConst);
    varDeclared.push_back(declared || isConst);
    // A new variable may hide what a cached name was bound to, such as a global procedure or a
    // builtin, so those bindings must be looked up again.
    if (in)
        in->bump();
    return &vars.back();
}

// Gives an existing name a new, empty variable by pointing the index at a new slot. The old slot
// stays where it is, so code that already holds its address still works on the old variable. vars,
// varConst and varDeclared must grow together.
void Module::redeclare(const QString &lower)
{
    varIndex.insert(lower, int(vars.size()));
    vars.emplace_back();
    varConst.push_back(0);
    varDeclared.push_back(1);
    if (in)
        in->bump();
}

// Takes the script's objects down in two phases: first with Class_Terminate handlers still
// allowed, then without them. References held in cycles do not go away with the variables and are
// broken by hand at the end.
void Generation::teardown()
{
    // Objects still held by script variables see their Class_Terminate now.
    for (auto &m : modules)
        for (Variant &v : m->vars)
            v = Variant();
    // From here on ~ClassInstance skips Class_Terminate. The second pass clears what the handlers
    // of the first one stored in module variables.
    dying = true;
    for (auto &m : modules)
        for (Variant &v : m->vars)
            v = Variant();
    // Whatever is still alive now is kept by cycles: empty its fields.
    std::vector<std::weak_ptr<Object>> alive;
    // Iterates over a list of its own, so that objects released in the loop cannot disturb it.
    alive.swap(instances);
    for (auto &w : alive) {
        if (ObjectPtr o = w.lock()) {
            if (ClassInstance *ci = o->asClassInstance()) {
                std::vector<Variant> fields;
                // The old values are destroyed at the end of this block, when the instance already
                // has a full set of empty fields. Code reached through their release finds valid
                // indexes.
                fields.swap(ci->fields);
                ci->fields.resize(fields.size());
            } else {
                o->dropContents();
            }
        }
    }
    // Host objects stay until the modules go: compiled code may still refer
    // to them through a handle the host kept.
}

void Generation::track(const ObjectPtr &instance)
{
    // Expired entries are dropped only when the list would otherwise have to grow, which spreads
    // the cost of the scan. If 40 of 64 entries at capacity 64 have expired, 24 stay and the push
    // needs no new memory.
    if (instances.size() >= 64 && instances.size() == instances.capacity()) {
        instances.erase(std::remove_if(instances.begin(), instances.end(),
                                       [](const std::weak_ptr<Object> &w) { return w.expired(); }),
                        instances.end());
    }
    instances.push_back(instance);
}

// ---------------------------------------------------------------- names

static bool lookupName(Frame &f, const QString &lower, Binding &b)
{
    // Within one module variables go before procedures, and procedures before classes. The modules
    // themselves are tried from the inside out: the frame's own, then the global one.
    auto check = [&](Module *mod) {
        auto v = mod->varIndex.constFind(lower);
        if (v != mod->varIndex.constEnd()) {
            b.kind = mod->varConst[size_t(*v)] ? Binding::ConstVar : Binding::Var;
            b.var = &mod->vars[size_t(*v)];
            return true;
        }
        auto p = mod->procIndex.constFind(lower);
        if (p != mod->procIndex.constEnd()) {
            b.kind = Binding::Proc;
            b.proc = *p;
            return true;
        }
        auto c = mod->classes.constFind(lower);
        if (c != mod->classes.constEnd()) {
            b.kind = Binding::Class;
            b.cls = *c;
            return true;
        }
        return false;
    };
    Module *m = f.module;
    if (check(m))
        return true;
    Generation *g = m->gen;
    // The first module of a generation is the global one; names in other modules fall back to it.
    Module *global = g->modules.front().get();
    if (m != global && check(global))
        return true;
    // Named host objects come after both modules, so a script variable of the same name hides the
    // object.
    auto o = g->objects.constFind(lower);
    if (o != g->objects.constEnd()) {
        b.kind = Binding::Object;
        b.obj = o->get();
        return true;
    }
    // Members of these objects can be used without naming the object. With duplicates the first
    // object in the list wins.
    for (const ObjectPtr &obj : g->memberObjects) {
        int id = obj->findMember(lower);
        if (id >= 0) {
            b.kind = Binding::HostMember;
            b.obj = obj.get();
            b.index = id;
            return true;
        }
    }
    // Builtins come last, so a script may declare a variable or procedure with the name of one.
    if (const Builtin *bi = findBuiltin(lower)) {
        b.kind = Binding::Builtin;
        b.builtin = bi;
        return true;
    }
    return false;
}

// Binds this name for the frame. The reference returned is to the node's own cache or dynamic
// member, so it holds only until the node is resolved again; callers that run script code before
// using it must copy what they need.
const Binding &IdentExpr::resolve(Frame &f, bool forWrite)
{
    Interp &in = *f.in;
    // Names Execute declared in this call hide the module's: they belong to
    // this call only, so they never go into the cache.
    if (f.dyn) [[unlikely]] {
        if (Variant *v = f.dyn->find(lower)) {
            dynamic.kind = Binding::Var;
            dynamic.var = v;
            return dynamic;
        }
        // Such a name maps to a slot of the running procedure, so the index refers to f.refs.
        auto shared = f.dyn->sharedSlots.constFind(lower);
        if (shared != f.dyn->sharedSlots.constEnd()) {
            dynamic.kind = Binding::Local;
            dynamic.index = *shared;
            return dynamic;
        }
    }
    // The binding stays valid while the epoch stands still. Whatever adds or replaces module names
    // has to call bump.
    if (epoch == in.epoch)
        return cache;
    Binding b;
    // Members go before module names, but only with a current object; without one the name is
    // looked up like any other.
    if (classMember >= 0 && f.me) {
        b.kind = Binding::Member;
        b.index = classMember;
    } else if (auto own = chunk->ownConsts.constFind(lower); own != chunk->ownConsts.constEnd()) {
        b.kind = Binding::ConstVar;
        b.var = *own;
    } else if (!lookupName(f, lower, b)) {
        // Under Option Explicit an unknown name is an error, except where the node itself declares
        // it.
        if (chunk->optionExplicit && !declares)
            raiseNamed(ErrUndefined, name);
        // An undeclared name inside a procedure uses the slot set aside for it; without such a
        // slot it becomes a variable of the module.
        if (implicitSlot >= 0) {
            b.kind = Binding::Local;
            b.index = implicitSlot;
        } else {
            b.kind = Binding::Var;
            b.var = f.module->addVar(lower);
        }
    }
    cache = b;
    // Taken after the lookup, since addVar above may have bumped the epoch; the earlier number
    // would make this new entry stale at once.
    epoch = in.epoch;
    return cache;
}

Variant IdentExpr::eval(Frame &f)
{
    // Names with a slot known in advance need no lookup. The value is copied, so later changes to
    // the variable do not reach the result.
    if (local >= 0)
        return *f.refs[local];
    const Binding &b = resolve(f, false);
    switch (b.kind) {
    case Binding::Local: return *f.refs[b.index];
    case Binding::Var:
    case Binding::ConstVar: return *b.var;
    case Binding::Member: return memberGet(f, b.index, nullptr, false);
    // A procedure named without arguments is called; if it has parameters, callProc raises
    // ErrWrongArgs.
    case Binding::Proc: return f.in->callProc(b.proc, nullptr, nullptr, 0);
    case Binding::Object: return Variant(b.obj->shared_from_this());
    case Binding::HostMember: {
        std::vector<Variant> none;
        return hostInvoke(*f.in, b.obj, b.index, Object::Call::Get, none);
    }
    case Binding::Builtin: return callBuiltin(f, b.builtin, nullptr, 0, false);
    default: raiseNamed(ErrTypeMismatch, name);
    }
}

// A variable named as a statement calls its object's default member; any
// other value cannot be called.
static void callVariable(Frame &f, const Variant &v, const QString &name)
{
    // Checked here so that the message can carry the variable's name, which invokeDefault does not
    // know.
    if (!v.isObject())
        raiseNamed(ErrTypeMismatch, name);
    std::vector<Variant> none;
    f.in->invokeDefault(v, Object::Call::Method, none);
}

void IdentExpr::call(Frame &f)
{
    if (local >= 0) {
        // Inside a function its name doubles as the variable for the result. As a statement it
        // means a recursive call, not a read of that variable.
        if (isRetSlot)
            f.in->callProc(f.proc, f.me, nullptr, 0);
        else
            callVariable(f, *f.refs[local], name);
        return;
    }
    const Binding &b = resolve(f, false);
    switch (b.kind) {
    // Not left to eval, which would ask for Get: as a statement the member must be invoked as a
    // Method.
    case Binding::HostMember: {
        std::vector<Variant> none;
        hostInvoke(*f.in, b.obj, b.index, Object::Call::Method, none);
        return;
    }
    case Binding::Local: callVariable(f, *f.refs[b.index], name); return;
    case Binding::Var:
    case Binding::ConstVar: callVariable(f, *b.var, name); return;
    case Binding::Builtin: (void)callBuiltin(f, b.builtin, nullptr, 0, true); return;
    default: (void)eval(f);
    }
}

// Gives the address of the storage behind the name, or null where there is none to hand out:
// constants, properties, procedures, objects. Callers treat null as a sign to pass a copy or to go
// through assign.
Variant *IdentExpr::ref(Frame &f)
{
    if (local >= 0)
        return isConst ? nullptr : f.refs[local];
    const Binding &b = resolve(f, true);
    switch (b.kind) {
    case Binding::Local: return f.refs[b.index];
    case Binding::Var: return b.var;
    case Binding::Member: {
        ClassMember &m = f.me->cls->members[size_t(b.index)];
        return m.field >= 0 ? &f.me->fields[size_t(m.field)] : nullptr;
    }
    default: return nullptr;
    }
}

// Gives the storage of a constant, which ref refuses and assign rejects. It is meant for Const
// statements and presetConstants, which have to fill the constant once.
Variant *IdentExpr::constStorage(Frame &f)
{
    if (local >= 0)
        return f.refs[local];
    const Binding &b = resolve(f, true);
    if (b.kind == Binding::ConstVar || b.kind == Binding::Var)
        return b.var;
    if (b.kind == Binding::Local)
        return f.refs[b.index];
    raise(ErrIllegalAssign);
}

// Slots and plain variables end in store. Properties and host members get the value as an
// argument, with an object left unconverted, because the receiver may want the object itself.
void IdentExpr::assign(Frame &f, Variant v, bool isSet)
{
    Interp &in = *f.in;
    if (local >= 0) {
        if (isConst)
            raiseNamed(ErrIllegalAssign, name);
        store(in, *f.refs[local], std::move(v), isSet);
        return;
    }
    const Binding &b = resolve(f, true);
    switch (b.kind) {
    case Binding::Local: store(in, *f.refs[b.index], std::move(v), isSet); return;
    case Binding::Var: store(in, *b.var, std::move(v), isSet); return;
    case Binding::Member: {
        ClassMember &m = f.me->cls->members[size_t(b.index)];
        if (m.field >= 0) {
            store(in, f.me->fields[size_t(m.field)], std::move(v), isSet);
            return;
        }
        // With either accessor present the choice is left to ClassInstance::invoke, which can send
        // an object assigned without Set to a Property Set.
        if (!m.let && !m.set)
            raise(ErrIllegalAssign);
        std::vector<Variant> args{std::move(v)};
        f.me->invoke(in, b.index, isSet ? Object::Call::Set : Object::Call::Let, args);
        return;
    }
    case Binding::HostMember: {
        std::vector<Variant> args{std::move(v)};
        hostInvoke(in, b.obj, b.index, isSet ? Object::Call::Set : Object::Call::Let, args);
        return;
    }
    default: raiseNamed(ErrIllegalAssign, name);
    }
}

// Expressions that do not override this cannot stand on the left of an assignment.
void Expr::assign(Frame &, Variant, bool) { raise(ErrIllegalAssign); }

// ---------------------------------------------------------------- members

Variant MemberExpr::target(Frame &f)
{
    // Without an object expression the member belongs to a With block, whose object lies in
    // withSlot. A negative slot means there is no enclosing With.
    if (!obj && withSlot < 0)
        raise(505);
    Variant o = obj ? obj->eval(f) : *f.refs[withSlot];
    if (!o.isObject()) {
        // Name the variable the script used, as the message does elsewhere.
        auto *id = obj ? dynamic_cast<IdentExpr *>(obj) : nullptr;
        // For a.b the message names a, and for a leading-dot member it names the member. A more
        // complex expression has no name to give, so the plain error is raised.
        QString what = obj ? (id ? id->name : QString()) : name;
        if (what.isEmpty())
            raise(ErrObjectRequired);
        raiseNamed(ErrObjectRequired, what);
    }
    if (o.isNothing())
        raise(ErrObjectRequired);
    return o;
}

// Looks a member up by name and remembers the last answer. The memory is tied to the object's
// dispatchKey, so objects that return the same key must give the same id for the same name; a null
// key means the answer is not kept.
int MemberExpr::memberId(Object *o)
{
    const void *k = o->dispatchKey();
    if (k && k == key)
        return id;
    int i = o->findMember(lower);
    // Raised before anything is stored, so a failed lookup is tried again the next time.
    if (i < 0)
        raiseNamed(ErrNoMember, name);
    if (k) {
        key = k;
        id = i;
    }
    return i;
}

Variant MemberExpr::eval(Frame &f)
{
    // The local Variant keeps the object alive during the call, even if the member clears the
    // variable it came from.
    Variant o = target(f);
    Object *ob = o.object();
    int i = memberId(ob);
    std::vector<Variant> none;
    return hostInvoke(*f.in, ob, i, Object::Call::Get, none);
}

void MemberExpr::call(Frame &f)
{
    Variant o = target(f);
    Object *ob = o.object();
    int i = memberId(ob);
    std::vector<Variant> none;
    hostInvoke(*f.in, ob, i, Object::Call::Method, none);
}

void MemberExpr::assign(Frame &f, Variant v, bool isSet)
{
    Variant o = target(f);
    Object *ob = o.object();
    int i = memberId(ob);
    // Comes after the member lookup, so a name the object does not know is reported first.
    if (isSet && !v.isObject())
        raise(ErrObjectRequired);
    std::vector<Variant> args{std::move(v)};
    hostInvoke(*f.in, ob, i, isSet ? Object::Call::Set : Object::Call::Let, args);
}

// ---------------------------------------------------------------- calls

Variant CallExpr::run(Frame &f, bool statement)
{
    // The node type of the target does not change, so the casts are done on the first run only.
    if (!kindKnown) {
        identTarget = dynamic_cast<IdentExpr *>(target);
        memberTarget = dynamic_cast<MemberExpr *>(target);
        kindKnown = true;
    }
    Interp &in = *f.in;
    if (IdentExpr *id = identTarget) {
        if (id->local >= 0) {
            // name(args) inside the function of that name is a recursive call, even though the
            // name also has a slot for the result.
            if (id->isRetSlot)
                return callWithExprs(f, f.proc, f.me, args);
            return indexValue(f, *f.refs[id->local], args, statement);
        }
        const Binding &cached = id->resolve(f, false);
        if (cached.kind == Binding::Builtin) {
            // The pointer is taken out of the binding before the arguments run, because evaluating
            // them may resolve this name again and overwrite what cached refers to.
            const Builtin *bi = cached.builtin;
            ArgPack ap(args.size());
            for (size_t i = 0; i < args.size(); ++i)
                ap.v[i] = args[i] ? args[i]->eval(f) : Variant::missing();
            return callBuiltin(f, bi, ap.v, int(args.size()), statement);
        }
        // A copy: evaluating the arguments may look this name up again.
        const Binding b = cached;
        switch (b.kind) {
        case Binding::Local: return indexValue(f, *f.refs[b.index], args, statement);
        case Binding::Var:
        case Binding::ConstVar: return indexValue(f, *b.var, args, statement);
        case Binding::Member: return memberGet(f, b.index, &args, statement);
        case Binding::Proc: return callWithExprs(f, b.proc, nullptr, args);
        case Binding::Builtin: {
            ArgPack ap(args.size());
            for (size_t i = 0; i < args.size(); ++i)
                ap.v[i] = args[i] ? args[i]->eval(f) : Variant::missing();
            return callBuiltin(f, b.builtin, ap.v, int(args.size()), statement);
        }
        case Binding::HostMember: {
            std::vector<Variant> vals;
            evalValues(f, args, vals);
            return hostInvoke(in, b.obj, b.index, statement ? Object::Call::Method : Object::Call::Get, vals);
        }
        case Binding::Object: return indexValue(f, Variant(b.obj->shared_from_this()), args, statement);
        default: raiseNamed(ErrTypeMismatch, id->name);
        }
    }
    // Calls to script classes take the short way to callWithExprs, which keeps ByRef working. The
    // rest goes through invoke with finished values, so a callee cannot write back to the caller's
    // variables.
    if (MemberExpr *m = memberTarget) {
        Variant o = m->target(f);
        Object *ob = o.object();
        int i = m->memberId(ob);
        if (ClassInstance *ci = ob->asClassInstance()) {
            ClassMember &cm = ci->cls->members[size_t(i)];
            // Empty parentheses read no field: x = o.field() fails.
            if (cm.field >= 0 && args.empty() && !statement)
                raise(ErrInvalidCall);
            Procedure *p = cm.method ? cm.method : cm.get;
            // The one case left out is a member without parameters that is given arguments. For
            // o.Items(2) with a parameterless getter, invoke calls the getter and then indexes its
            // result with 2. A member with parameters and a wrong count still goes this way and
            // fails there with ErrWrongArgs.
            if (p && cm.field < 0 && (p->params.size() == args.size() || !p->params.empty()))
                return callWithExprs(f, p, ci, args);
        }
        std::vector<Variant> vals;
        evalValues(f, args, vals);
        return hostInvoke(in, ob, i, statement ? Object::Call::Method : Object::Call::Get, vals);
    }
    // Reached by chains such as x(0)(1): the inner call yields a value, which is then indexed.
    Variant v = target->eval(f);
    return indexValue(f, v, args, statement);
}

void CallExpr::learnKind()
{
    if (!kindKnown) {
        identTarget = dynamic_cast<IdentExpr *>(target);
        memberTarget = dynamic_cast<MemberExpr *>(target);
        kindKnown = true;
    }
}

// Tells whether a chain of indexes starts at an array variable without evaluating the indexes: for
// x(0)(1) it steps in to x and looks at that. CallExpr::assign asks this before it evaluates
// anything for the write.
bool CallExpr::rootIsArrayVariable(Frame &f)
{
    learnKind();
    if (identTarget) {
        Variant *h = identTarget->ref(f);
        return h && h->isArray();
    }
    CallExpr *inner = target->asCall();
    return inner && inner->rootIsArrayVariable(f);
}

// Gives the address of an array element, or null if the holder is no array. Nested calls recurse,
// so for x(0)(1) the index 1 is evaluated first, then 0, then x is looked up. The address is good
// only until the array is resized.
Variant *CallExpr::elementRef(Frame &f)
{
    learnKind();
    if (args.empty())
        return nullptr;
    ArgPack ap(args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        if (!args[i])
            raise(ErrSubscript);
        ap.v[i] = args[i]->eval(f);
    }
    // Found after the indexes ran: they may have changed the variable.
    Variant *holder = nullptr;
    if (identTarget)
        holder = identTarget->ref(f);
    else if (CallExpr *inner = target->asCall())
        holder = inner->elementRef(f);
    if (!holder || !holder->isArray())
        return nullptr;
    ArrayData *a = holder->arrayForWrite();
    return &a->data[a->offset(ap.v, int(args.size()))];
}

void CallExpr::assign(Frame &f, Variant v, bool isSet)
{
    if (!kindKnown) {
        identTarget = dynamic_cast<IdentExpr *>(target);
        memberTarget = dynamic_cast<MemberExpr *>(target);
        kindKnown = true;
    }
    Interp &in = *f.in;
    std::vector<Variant> vals;
    // The value on the right was evaluated before the call, so indexes with side effects run after
    // it.
    evalValues(f, args, vals);
    // Converted first: a default property may run script code that resizes the array.
    if (!isSet && v.isObject() && v.object())
        v = in.valueOf(v);
    // Writes v into what dst holds: an element of an array, or the default member of an object,
    // where the value goes behind the indexes. It uses up v and vals, so it may run once per
    // assignment.
    auto intoStorage = [&](Variant *dst) {
        if (dst->isArray()) {
            // evalValues lets omitted arguments through as missing values; an array needs all its
            // indexes.
            for (const Variant &x : vals)
                if (x.isMissing())
                    raise(ErrSubscript);
            ArrayData *a = dst->arrayForWrite();
            Variant &slot = a->data[a->offset(vals.data(), int(vals.size()))];
            store(in, slot, std::move(v), isSet);
            return;
        }
        if (dst->isObject()) {
            Object *o = dst->object();
            if (!o)
                raise(ErrObjectNotSet);
            int id = o->defaultId();
            if (id < 0)
                raise(ErrNoMember);
            vals.push_back(std::move(v));
            hostInvoke(in, o, id, isSet ? Object::Call::Set : Object::Call::Let, vals);
            return;
        }
        raise(ErrTypeMismatch);
    };
    if (IdentExpr *id = identTarget) {
        if (id->local >= 0) {
            intoStorage(f.refs[id->local]);
            return;
        }
        const Binding &b = id->resolve(f, true);
        switch (b.kind) {
        case Binding::Local: intoStorage(f.refs[b.index]); return;
        case Binding::Var: intoStorage(b.var); return;
        case Binding::Member: {
            ClassMember &m = f.me->cls->members[size_t(b.index)];
            if (m.field >= 0) {
                intoStorage(&f.me->fields[size_t(m.field)]);
                return;
            }
            // A property with arguments is called here directly, and the choice between Let and
            // Set is strict.
            Procedure *p = isSet ? m.set : m.let;
            if (!p)
                raise(ErrIllegalAssign);
            vals.push_back(isSet || !v.isObject() ? std::move(v) : in.valueOf(v));
            in.callValues(p, f.me, vals);
            return;
        }
        case Binding::HostMember:
            vals.push_back(std::move(v));
            hostInvoke(in, b.obj, b.index, isSet ? Object::Call::Set : Object::Call::Let, vals);
            return;
        case Binding::Object: {
            // Wraps the object so that the same code can reach its default member; for an object
            // nothing is written into this Variant itself.
            Variant o(b.obj->shared_from_this());
            intoStorage(&o);
            return;
        }
        default: raise(ErrIllegalAssign);
        }
    }
    if (MemberExpr *m = memberTarget) {
        Variant o = m->target(f);
        Object *ob = o.object();
        int i = m->memberId(ob);
        vals.push_back(std::move(v));
        hostInvoke(in, ob, i, isSet ? Object::Call::Set : Object::Call::Let, vals);
        return;
    }
    // x(0)(1) = v writes into the array held in an element of x.
    if (CallExpr *inner = target->asCall(); inner && inner->rootIsArrayVariable(f)) {
        if (Variant *slot = inner->elementRef(f)) {
            // An empty object reference in an element gives a type mismatch here, where
            // intoStorage would report an object that is not set.
            if (slot->isNothing())
                raise(ErrTypeMismatch);
            intoStorage(slot);
            return;
        }
    }
    // d("a")("b") = v: the inner call yields an object whose default member takes the value.
    Variant o = target->eval(f);
    if (o.isObject()) {
        vals.push_back(std::move(v));
        in.invokeDefault(o, isSet ? Object::Call::Set : Object::Call::Let, vals);
        return;
    }
    raise(ErrIllegalAssign);
}

// ---------------------------------------------------------------- operators

Variant UnaryExpr::eval(Frame &f)
{
    Variant v = e->eval(f);
    if (v.isObject())
        v = f.in->valueOf(v);
    // The node knows two operators: negation, and Not for any other value of op.
    if (op == Op::Neg)
        return ops::neg(v);
    return ops::logicalNot(v);
}

namespace {
// Handles the pairs that BinaryExpr::eval has no short way for. The operands are copies, because
// reading a default property can run script code that changes the variables they came from; the
// left object is converted before the right one.
Variant binarySlow(Frame &f, Op op, Variant a, Variant b, bool lLit, bool rLit)
{
    if (a.type() == VT::Object)
        a = f.in->valueOf(a);
    if (b.type() == VT::Object)
        b = f.in->valueOf(b);
    switch (op) {
    case Op::Add: return ops::add(a, b);
    case Op::Sub: return ops::sub(a, b);
    case Op::Mul: return ops::mul(a, b);
    case Op::Div: return ops::div(a, b);
    case Op::IDiv: return ops::idiv(a, b);
    case Op::Mod: return ops::mod(a, b);
    case Op::Pow: return ops::pow(a, b);
    case Op::Concat: return ops::concat(a, b);
    case Op::And: return ops::logicalAnd(a, b);
    case Op::Or: return ops::logicalOr(a, b);
    case Op::Xor: return ops::logicalXor(a, b);
    case Op::Eqv: return ops::logicalEqv(a, b);
    case Op::Imp: return ops::logicalImp(a, b);
    default: break;
    }
    // A result of 2 means the values cannot be ordered, and the comparison then yields Null
    // instead of True or False. Otherwise the sign of c tells the order.
    int c = ops::compare(a, b, false, lLit, rLit);
    if (c == 2)
        return Variant::null();
    switch (op) {
    case Op::Eq: return Variant(c == 0);
    case Op::Ne: return Variant(c != 0);
    case Op::Lt: return Variant(c < 0);
    case Op::Gt: return Variant(c > 0);
    case Op::Le: return Variant(c <= 0);
    case Op::Ge: return Variant(c >= 0);
    default: raise(51);
    }
}
} // namespace

// Evaluates the left operand, then the right one, avoiding copies where nothing can change an
// operand in between. Integer arithmetic and joining two strings are done here, and the rest goes
// to binarySlow.
Variant BinaryExpr::eval(Frame &f)
{
    // Literal operands are read where they are.
    Variant la, lb;
    const Variant *pa = nullptr, *pb = nullptr;
    if (lLit) {
        pa = &static_cast<LiteralExpr *>(l)->value;
    } else if (lQuiet) {
        // Storage of the procedure's own (not a by-reference parameter, which
        // code run by the right operand could reach through the caller).
        const int slot = static_cast<IdentExpr *>(l)->local;
        const Procedure *p = f.proc;
        if (slot >= 0 && p->kind != Procedure::TopLevel
            && !(size_t(slot) < p->params.size() && p->params[size_t(slot)].byRef))
            pa = f.refs[slot];
    }
    if (!pa) {
        // Copied, since the right operand may contain a call that assigns to the same variable: x
        // + F() has to use x as it was before F ran.
        la = l->eval(f);
        pa = &la;
    }
    if (rLit) {
        pb = &static_cast<LiteralExpr *>(r)->value;
    } else if (rIdent && static_cast<IdentExpr *>(r)->local >= 0) {
        // The right operand can be read in place whatever kind of slot it has, as nothing is
        // evaluated after it.
        pb = f.refs[static_cast<IdentExpr *>(r)->local];
    } else {
        lb = r->eval(f);
        pb = &lb;
    }
    const Variant &a = *pa, &b = *pb;
    // Compares identity and reads no default property, so it must come before any conversion. Two
    // references to Nothing are equal.
    if (op == Op::Is) {
        if (!a.isObject() || !b.isObject())
            raise(ErrObjectRequired);
        return Variant(a.object() == b.object());
    }
    VT ta = a.type(), tb = b.type();
    if ((ta == VT::Long || ta == VT::Integer) && (tb == VT::Long || tb == VT::Integer)) {
        // Widened to 64 bits, where sums and products of two 32-bit values cannot overflow; result
        // then picks a type that can hold the outcome.
        int64_t x = a.rawInt(), y = b.rawInt();
        bool narrow = ta == VT::Integer && tb == VT::Integer;
        auto result = [narrow](int64_t r) {
            if (narrow)
                return Variant::number(r);
            // Example: the Longs 2147483647 + 1 give 2147483648, which is beyond INT32_MAX and
            // comes back as a Double. Two Integers leave the choice of type to Variant::number.
            if (r >= INT32_MIN && r <= INT32_MAX)
                return Variant::lng(int32_t(r));
            return Variant::dbl(double(r));
        };
        switch (op) {
        case Op::Add: return result(x + y);
        case Op::Sub: return result(x - y);
        case Op::Mul: return result(x * y);
        case Op::Mod:
        case Op::IDiv:
            // Division by zero on integers is undefined in C++, so it has to be caught before the
            // operator runs.
            if (y == 0)
                raise(ErrDivZero);
            return result(op == Op::Mod ? x % y : x / y);
        case Op::Eq: return Variant(x == y);
        case Op::Ne: return Variant(x != y);
        case Op::Lt: return Variant(x < y);
        case Op::Gt: return Variant(x > y);
        case Op::Le: return Variant(x <= y);
        case Op::Ge: return Variant(x >= y);
        default: break;
        }
    }
    if (op == Op::Concat && ta == VT::String && tb == VT::String && !a.oddBytes()) {
        const QString &x = a.rawString(), &y = b.rawString();
        // Refuses an excessive length before the memory for it is requested.
        checkStringLength(x.size() + y.size());
        // One allocation of the exact size.
        QString out(x.size() + y.size(), Qt::Uninitialized);
        QChar *d = out.data();
        std::memcpy(d, x.constData(), size_t(x.size()) * sizeof(QChar));
        std::memcpy(d + x.size(), y.constData(), size_t(y.size()) * sizeof(QChar));
        return b.oddBytes() ? Variant::oddByteString(std::move(out)) : Variant(std::move(out));
    }
    return binarySlow(f, op, a, b, lCmpLit, rCmpLit);
}

// Option Explicit only changes which error an unknown class name raises.
Variant NewExpr::eval(Frame &f) { return Variant(f.in->createObject(f, lower, chunk->optionExplicit)); }

Variant MeExpr::eval(Frame &f)
{
    if (!f.me)
        raise(ErrObjectRequired);
    // While Class_Terminate runs from the destructor, no shared owner is left and the lock fails;
    // Me then yields Nothing instead of a reference to a dying object.
    ObjectPtr p = f.me->weak_from_this().lock();
    return p ? Variant(std::move(p)) : Variant::nothing();
}

ObjectPtr Interp::createObject(Frame &f, const QString &lower, bool optionExplicit)
{
    // RegExp is the engine's own, whatever class the script calls that.
    if (lower == QLatin1String("regexp"))
        return makeRegExp();
    // The frame's own module is searched first, then the global one, so a module may define its
    // own class under a global name.
    ClassDef *cls = nullptr;
    Module *m = f.module;
    auto c = m->classes.constFind(lower);
    if (c != m->classes.constEnd()) {
        cls = *c;
    } else {
        Module *g = m->gen->modules.front().get();
        auto gc = g->classes.constFind(lower);
        if (gc != g->classes.constEnd())
            cls = *gc;
    }
    if (!cls)
        raiseNamed(optionExplicit ? ErrUndefined : 506, lower);
    // The instance keeps the set of modules that defines its class alive.
    std::weak_ptr<Generation> g = m->gen->weak_from_this();
    auto inst = std::make_shared<ClassInstance>(*this, cls, g);
    // Array fields get their storage now.
    for (const ClassMember &mem : cls->members) {
        if (mem.field < 0 || mem.dims.empty())
            continue;
        auto arr = std::make_shared<ArrayData>();
        // A null first bound marks a dynamic array, which gets an object without elements and
        // waits for ReDim. With bounds the array is sized and then locked against ReDim.
        if (mem.dims.front()) {
            std::vector<int32_t> bounds;
            for (Expr *d : mem.dims)
                bounds.push_back(d->eval(f).toLong());
            arr->resize(bounds, false);
            arr->fixedSize = true;
        }
        inst->fields[size_t(mem.field)] = Variant::array(arr);
    }
    // Registered before Class_Initialize runs, so that teardown can find the instance even if that
    // code ties it into a cycle.
    m->gen->track(inst);
    if (cls->init) {
        std::vector<Variant> none;
        callValues(cls->init, inst.get(), none);
    }
    // Set last: if Class_Initialize raises an error, the instance is destroyed without its
    // Class_Terminate being run.
    inst->initialized = true;
    return inst;
}

// ---------------------------------------------------------------- statements

Flow AssignStmt::exec(Frame &f)
{
    // A value into a declared local: straight into its slot.
    if (ident && ident->local >= 0 && !ident->isConst && !isSet) {
        // Evaluated in full before the slot is touched, so x = x + 1 reads the old value and an
        // error leaves x unchanged.
        Variant v = value->eval(f);
        if (!v.isObject()) {
            *f.refs[ident->local] = std::move(v);
            return Flow::Normal;
        }
        // An object without Set goes the general way, where store replaces it by its default
        // value.
        target->assign(f, std::move(v), isSet);
        return Flow::Normal;
    }
    Variant v = value->eval(f);
    target->assign(f, std::move(v), isSet);
    return Flow::Normal;
}

// Under On Error Resume Next, an error in the head of a block goes on with
// the statement after it, which is the first one inside the block.
Flow IfStmt::exec(Frame &f)
{
    for (auto &arm : arms) {
        bool hit;
        try {
            hit = truth(*f.in, arm.first->eval(f));
        } catch (ScriptException &e) {
            // An ElseIf has a line of its own; the line of the statement stands in when the
            // condition has none.
            if (!f.in->resumes(f, e, arm.first->line ? arm.first->line : line))
                throw;
            hit = true;
        }
        if (hit)
            return f.in->execBlock(f, arm.second);
    }
    return f.in->execBlock(f, elseBlock);
}

// Evaluates start, end and step once, then counts in 64-bit integers if all three are whole
// numbers or in doubles otherwise. The variable is written before each pass and read back after
// it, so a body that changes it changes the loop.
Flow ForStmt::exec(Frame &f)
{
    Interp &in = *f.in;
    Variant a, b, s;
    try {
        a = in.valueOf(from->eval(f));
        b = in.valueOf(to->eval(f));
        s = step ? in.valueOf(step->eval(f)) : Variant::integer(1);
        if (a.isNull() || b.isNull() || s.isNull())
            raise(ErrInvalidNull);
    } catch (ScriptException &e) {
        // Resumed: the variable is assigned only once all three values are
        // known, so it keeps its value; the body runs once, then the loop
        // fails at Next.
        if (!in.resumes(f, e, line))
            throw;
        Flow fl = in.execBlock(f, body);
        if (fl != Flow::Normal && fl != Flow::ExitFor)
            return fl;
        if (fl == Flow::Normal)
            raise(92);
        return Flow::Normal;
    }
    auto intLike = [](const Variant &v) {
        return v.type() == VT::Integer || v.type() == VT::Long || v.type() == VT::Byte || v.type() == VT::Empty
               || v.type() == VT::Boolean;
    };
    // Null for a variable without plain storage, such as a property; then each read and write goes
    // through eval and assign.
    Variant *slot = var->ref(f);
    auto setVar = [&](Variant v) {
        if (slot)
            *slot = std::move(v);
        else
            var->assign(f, std::move(v), false);
    };
    auto readVar = [&]() -> Variant { return slot ? *slot : var->eval(f); };
    if (intLike(a) && intLike(b) && intLike(s)) {
        int64_t i = a.isEmpty() ? 0 : a.rawInt(), end = b.isEmpty() ? 0 : b.rawInt(), st = s.isEmpty() ? 0 : s.rawInt();
        bool isLong = a.type() == VT::Long || b.type() == VT::Long || s.type() == VT::Long;
        for (;;) {
            // The sign of the step decides the direction of the test, made before the first pass:
            // For i = 5 To 1 runs no body. A step of 0 counts as upward.
            if (st >= 0 ? i > end : i < end)
                break;
            Variant counter = isLong || i < -32768 || i > 32767 ? Variant::lng(int32_t(i)) : Variant::integer(int16_t(i));
            if (slot)
                *slot = std::move(counter);
            else
                setVar(std::move(counter));
            Flow fl = in.execBlock(f, body);
            if (fl == Flow::ExitFor)
                return Flow::Normal;
            if (fl != Flow::Normal)
                return fl;
            if (slot && (slot->type() == VT::Integer || slot->type() == VT::Long)) {
                i = slot->rawInt();
            } else {
                Variant cur = readVar();
                // The body may have put another type there; a fraction is cut off, so 2.7 goes on
                // as 2 before the step is added.
                i = (cur.type() == VT::Integer || cur.type() == VT::Long) ? cur.rawInt() : int64_t(cur.toDouble());
            }
            i += st;
            // Keeps i within 32 bits, so the casts to int32_t above and below lose nothing.
            if (i > INT32_MAX || i < INT32_MIN)
                raise(ErrOverflow);
            // Counts each pass against the time budget, so a loop with an empty body is also
            // stopped.
            in.countTick();
        }
        // The variable ends one step past the last value used: For i = 1 To 32767 with Integer
        // bounds leaves 32768, which no longer fits an Integer and is stored as a Long.
        setVar(isLong || i < -32768 || i > 32767 ? Variant::lng(int32_t(i)) : Variant::integer(int16_t(i)));
        return Flow::Normal;
    }
    double i = a.toDouble(), end = b.toDouble(), st = s.toDouble();
    // Picks the type the variable gets. A Double or a string among the three makes it Double, else
    // a Currency makes it Currency; a Single start, below, keeps it Single unless the end or the
    // step is a Double.
    VT kind = (a.type() == VT::Double || b.type() == VT::Double || s.type() == VT::Double || a.isString()
               || b.isString() || s.isString())
                  ? VT::Double
                  : (a.type() == VT::Currency || b.type() == VT::Currency || s.type() == VT::Currency) ? VT::Currency
                                                                                                       : VT::Double;
    if (a.type() == VT::Single && b.type() != VT::Double && s.type() != VT::Double)
        kind = VT::Single;
    auto make = [&](double x) {
        // Currency is held as an integer in units of 1/10000, so 1.5 becomes 15000.
        if (kind == VT::Currency)
            return Variant::currency(int64_t(std::nearbyint(x * 10000)));
        if (kind == VT::Single)
            return Variant::sng(float(x));
        return Variant::dbl(x);
    };
    for (;;) {
        if (st >= 0 ? i > end : i < end)
            break;
        setVar(make(i));
        Flow fl = in.execBlock(f, body);
        if (fl == Flow::ExitFor)
            return Flow::Normal;
        if (fl != Flow::Normal)
            return fl;
        // Continues from the stored value, so rounding to Single or Currency carries over into the
        // next pass.
        i = readVar().toDouble() + st;
        in.countTick();
    }
    setVar(make(i));
    return Flow::Normal;
}

// Walks an array through a shared pointer to its storage, or an object through the list that
// enumerate fills at the start. Items added to the object during the loop are therefore not
// visited.
Flow ForEachStmt::exec(Frame &f)
{
    Interp &in = *f.in;
    std::vector<Variant> items;
    std::shared_ptr<ArrayData> arr;
    try {
        Variant c = coll->eval(f);
        if (c.isArray()) {
            arr = c.arrayPtr();
        } else if (c.isObject()) {
            Object *o = c.object();
            if (!o)
                raise(ErrObjectNotSet);
            if (!o->enumerate(items))
                raise(ErrNotCollection);
        } else {
            raise(ErrNotCollection);
        }
    } catch (ScriptException &e) {
        // Resumed: the body runs once with the variable as it was, then
        // Next finds no collection to go on with.
        if (!in.resumes(f, e, line))
            throw;
        Flow fl = in.execBlock(f, body);
        if (fl == Flow::Normal)
            raise(ErrNotCollection);
        return fl == Flow::ExitFor ? Flow::Normal : fl;
    }
    size_t n = arr ? arr->data.size() : items.size();
    for (size_t k = 0; k < n; ++k) {
        Variant v = arr ? arr->data[k] : items[k];
        // Object elements need an assignment as with Set, or the variable would receive their
        // default value.
        bool isObj = v.isObject();
        var->assign(f, std::move(v), isObj);
        Flow fl = in.execBlock(f, body);
        if (fl == Flow::ExitFor)
            return Flow::Normal;
        if (fl != Flow::Normal)
            return fl;
        in.countTick();
    }
    return Flow::Normal;
}

// Covers Do loops with the test at the top, at the bottom or absent, as well as While loops.
// Without a condition, only a Flow from the body or an error ends it.
Flow DoStmt::exec(Frame &f)
{
    Interp &in = *f.in;
    // Resumed after an error in the condition: a test at the top goes into
    // the body, a test at the bottom leaves the loop.
    auto test = [&](bool onError) {
        try {
            bool c = truth(in, cond->eval(f));
            // True means leave the loop, for either keyword: an Until condition that holds, or a
            // While condition that does not.
            return until ? c : !c;
        } catch (ScriptException &e) {
            if (!in.resumes(f, e, cond->line ? cond->line : line))
                throw;
            return onError;
        }
    };
    for (;;) {
        if (cond && !atEnd && test(false))
            break;
        Flow fl = in.execBlock(f, body);
        // A While loop is not left by Exit Do; the Flow passes through it to the enclosing Do
        // loop.
        if (fl == Flow::ExitDo && !isWhile)
            return Flow::Normal;
        if (fl != Flow::Normal)
            return fl;
        if (cond && atEnd && test(true))
            break;
        in.countTick();
    }
    return Flow::Normal;
}

Flow SelectStmt::exec(Frame &f)
{
    Interp &in = *f.in;
    // Resumed after an error in the test, no case runs, not even Case
    // Else; after an error in a case, the body of that case runs.
    Variant v;
    try {
        // Evaluated and reduced to a plain value once, then compared with each case in turn.
        v = in.valueOf(test->eval(f));
    } catch (ScriptException &e) {
        if (!in.resumes(f, e, line))
            throw;
        return Flow::Normal;
    }
    for (auto &arm : arms) {
        for (const CaseItem &it : arm.first) {
            bool hit = false;
            try {
                Variant a = in.valueOf(it.a->eval(f));
                int c = ops::compare(v, a, false, false, it.a->comparesAsLiteral());
                if (it.kind == CaseItem::Value) {
                    // A comparison with Null gives 2, so it matches no case.
                    hit = c == 0;
                } else if (it.kind == CaseItem::Range) {
                    Variant b = in.valueOf(it.b->eval(f));
                    int d = ops::compare(v, b, false, false, it.b->comparesAsLiteral());
                    // Both ends belong to the range: 5 in Case 1 To 5 gives c = 1 and d = 0, a
                    // hit. The 2 for values without order has to be excluded by name, since it
                    // would pass c >= 0.
                    hit = c != 2 && d != 2 && c >= 0 && d <= 0;
                } else if (c != 2) {
                    switch (it.op) {
                    case Op::Eq: hit = c == 0; break;
                    case Op::Ne: hit = c != 0; break;
                    case Op::Lt: hit = c < 0; break;
                    case Op::Gt: hit = c > 0; break;
                    case Op::Le: hit = c <= 0; break;
                    case Op::Ge: hit = c >= 0; break;
                    default: break;
                    }
                }
            } catch (ScriptException &e) {
                if (!in.resumes(f, e, it.a->line ? it.a->line : line))
                    throw;
                hit = true;
            }
            // The first match wins, and the expressions of later cases are not evaluated.
            if (hit)
                return in.execBlock(f, arm.second);
        }
    }
    return in.execBlock(f, elseBlock);
}

Flow DimStmt::exec(Frame &f)
{
    for (DimItem &item : items) {
        // Each execution makes a new array, so a Dim inside a loop starts from empty elements
        // again.
        auto arr = std::make_shared<ArrayData>();
        if (!item.bounds.empty()) {
            std::vector<int32_t> bounds;
            for (Expr *b : item.bounds)
                bounds.push_back(f.in->valueOf(b->eval(f)).toLong());
            arr->resize(bounds, false);
            arr->fixedSize = true;
        }
        Variant *dst = item.target->ref(f);
        if (item.overEarlierUnit && dst && dst->isArray())
            raise(ErrTypeMismatch);
        if (dst)
            *dst = Variant::array(arr);
        else
            item.target->assign(f, Variant::array(arr), false);
    }
    return Flow::Normal;
}

// Resizes a dynamic array in place for Preserve, and otherwise puts a new one into the variable. A
// variable that holds no array simply becomes one, with or without Preserve.
Flow ReDimStmt::exec(Frame &f)
{
    for (DimItem &item : items) {
        // A fixed array refuses before the bounds are converted.
        std::vector<Variant> values;
        for (Expr *b : item.bounds)
            values.push_back(f.in->valueOf(b->eval(f)));
        Variant *dst = item.target->ref(f);
        if (!dst)
            raise(ErrIllegalAssign);
        if (dst->isArray() && dst->arrayData()->fixedSize)
            raise(ErrArrayLocked);
        std::vector<int32_t> bounds;
        for (const Variant &v : values)
            bounds.push_back(v.toLong());
        if (dst->isArray()) {
            ArrayData *a = dst->arrayForWrite();
            if (preserve) {
                a->resize(bounds, true);
                continue;
            }
        }
        // New storage instead of clearing the old, so others who hold the old array keep its
        // contents.
        auto arr = std::make_shared<ArrayData>();
        arr->resize(bounds, false);
        *dst = Variant::array(arr);
    }
    return Flow::Normal;
}

// Evaluates the constants that presetConstants could not know in advance, and stores literal ones
// again with the same value.
Flow ConstStmt::exec(Frame &f)
{
    for (auto &item : items) {
        Variant v = f.in->valueOf(item.second->eval(f));
        *static_cast<IdentExpr *>(item.first)->constStorage(f) = std::move(v);
    }
    return Flow::Normal;
}

Flow ExitStmt::exec(Frame &f)
{
    // Leaving a procedure with Exit clears Err, as On Error Resume Next does.
    if (kind == Flow::ExitProc)
        f.in->err->clear();
    // The matching loop or procedure turns this back into normal flow; execBlock just hands it
    // upward.
    return kind;
}

Flow OnErrorStmt::exec(Frame &f)
{
    // Kept in the frame, so the mode applies to the running call and ends with it. Clearing Err
    // comes with both forms of the statement.
    f.resumeNext = resumeNext;
    f.in->err->clear();
    return Flow::Normal;
}

Flow WithStmt::exec(Frame &f)
{
    Variant v;
    try {
        v = e->eval(f);
        if (!v.isObject())
            raise(ErrObjectRequired);
    } catch (ScriptException &ex) {
        // Resumed: the body runs without an object.
        if (!f.in->resumes(f, ex, line))
            throw;
        // With an empty slot, members written with a leading dot fail one by one inside the body,
        // and each failure can be resumed in turn.
        v = Variant();
    }
    *f.refs[slot] = std::move(v);
    // Empties the slot on the way out, be it the normal end, an Exit or an error, so the object is
    // released at End With and not when the procedure returns.
    struct Clear {
        Variant *s;
        ~Clear() { *s = Variant(); }
    } clear{f.refs[slot]};
    return f.in->execBlock(f, body);
}

Flow EraseStmt::exec(Frame &f)
{
    Variant *dst = target->ref(f);
    if (!dst || !dst->isArray())
        raise(ErrTypeMismatch);
    ArrayData *a = dst->arrayForWrite();
    // A fixed array keeps its size and gets empty elements in place; a dynamic one is replaced by
    // an array without elements.
    if (a->fixedSize) {
        // The old elements go after the array is emptied (see ArrayData::resize).
        std::vector<Variant> dropped(a->data.size());
        dropped.swap(a->data);
    } else {
        *dst = Variant::array(std::make_shared<ArrayData>());
    }
    return Flow::Normal;
}

// ---------------------------------------------------------------- interp

Interp::Interp() : err(std::make_shared<ErrObject>())
{
    // Deadlines are milliseconds on this clock, so it has to run before the first call to enter.
    clock.start();
}

Interp::~Interp() = default;

void Interp::checkBudget()
{
    tick = kTickInterval;
    // A deadline of 0 means no time limit.
    if (deadline > 0 && clock.elapsed() > deadline) {
        ScriptException e(ErrTimeout);
        // Makes resumes refuse the error, or On Error Resume Next would swallow the timeout and
        // the script would run on.
        e.fatal = true;
        throw e;
    }
}

// Opens an entry from the host into the script and must be paired with leave, which puts back the
// returned values. Entries nest when a host object called by a script calls into a script again.
Interp::Saved Interp::enter()
{
    Saved saved{deadline, hostDepth};
    // Only the outermost entry sets the base from which DepthGuard measures the stack, so nested
    // entries share one limit.
    if (entries == 0)
        stackBase = static_cast<const char *>(__builtin_frame_address(0));
    // A fresh time budget starts for the outermost entry and for one made during a host call; any
    // other nested entry goes on under the running deadline. With a timeout of 10000 and a clock
    // at 2500 the deadline is 12500.
    if (entries == 0 || hostDepth > 0) {
        deadline = timeoutMs > 0 ? clock.elapsed() + timeoutMs : 0;
        hostDepth = 0;
        tick = kTickInterval;
    }
    ++entries;
    return saved;
}

void Interp::leave(const Saved &s)
{
    --entries;
    deadline = s.deadline;
    hostDepth = s.hostDepth;
}

// Notes where an error arose. The innermost statement gets here first and sets located, so callers
// that see the same exception later do not replace its line with theirs.
void Interp::locate(Frame &f, ScriptException &e, int line)
{
    if (e.located)
        return;
    // The text is copied now: code run by Execute is gone by the time the
    // error reaches the host.
    e.line = line;
    const Chunk *c = f.proc->chunk;
    // Line numbers start at 1 and the list at 0; a line of 0 stands for an unknown position and
    // leaves the text empty.
    if (c && e.line > 0 && e.line <= c->lines.size())
        e.text = c->lines[e.line - 1];
    e.located = true;
    if (e.source.isEmpty())
        e.source = QStringLiteral("Microsoft VBScript runtime error");
}

// Decides whether a caught error is swallowed. It fills in the position in either case, and since
// callers catch by reference and rethrow with a bare throw, that position travels on. On true the
// error is in Err and the caller must continue.
bool Interp::resumes(Frame &f, ScriptException &e, int line)
{
    locate(f, e, line);
    if (!f.resumeNext || e.fatal)
        return false;
    err->set(e);
    return true;
}

// Runs statements in order and stops at the first Flow that is not Normal. An error is judged by
// the mode of this frame: a procedure without On Error Resume Next is abandoned, and its caller
// may then resume after the calling statement.
Flow Interp::execBlock(Frame &f, const Block &b)
{
    for (Stmt *s : b) {
        f.line = s->line;
        try {
            Flow fl = s->exec(f);
            if (fl != Flow::Normal)
                return fl;
        } catch (ScriptException &e) {
            if (resumes(f, e, s->line))
                continue;
            throw;
        }
    }
    return Flow::Normal;
}

namespace {
struct DepthGuard {
    Interp &in;
    explicit DepthGuard(Interp &i) : in(i)
    {
        // The address of the current frame stands for the depth of the native stack, which grows
        // toward lower addresses. This catches deeply nested trees that use much stack with few
        // script calls.
        const char *here = static_cast<const char *>(__builtin_frame_address(0));
        bool deepStack = in.stackBase && in.stackBase > here && size_t(in.stackBase - here) > Interp::kStackBudget;
        if (++in.depth > in.maxDepth || deepStack) {
            // The destructor does not run when the constructor throws, so the count has to be
            // taken back here.
            --in.depth;
            raise(ErrOutOfStack);
        }
    }
    ~DepthGuard() { --in.depth; }
};
} // namespace

// Runs a procedure in a new frame. args holds one pointer per parameter; parameters occupy the
// first slots, followed by the other locals. The Flow of the body is dropped, which is where an
// Exit Sub or Exit Function ends.
Variant Interp::callProc(Procedure *p, ClassInstance *me, Variant **args, int argc)
{
    if (size_t(argc) != p->params.size())
        raise(ErrWrongArgs);
    DepthGuard dg(*this);
    countTick();
    // Keeps the object alive while its own method runs, even if that method drops the last
    // reference to it. During Class_Terminate the lock gives null, and the destructor's caller
    // provides the lifetime.
    ObjectPtr keep = me ? me->weak_from_this().lock() : nullptr;
    const int n = p->numLocals;
    constexpr int kInline = 8;
    VarBuf<kInline> localBuf(size_t(n > 0 ? n : 0));
    Variant *locals = localBuf.v;
    Variant *inlineRefs[kInline];
    std::unique_ptr<Variant *[]> heapRefs;
    Variant **refs = inlineRefs;
    if (n > kInline) {
        heapRefs.reset(new Variant *[size_t(n)]);
        refs = heapRefs.get();
    }
    for (int i = 0; i < n; ++i)
        refs[i] = &locals[i];
    for (int i = 0; i < argc; ++i) {
        // A ByRef slot points at the caller's storage, so writes show there at once; a ByVal slot
        // keeps pointing at its own copy.
        if (p->params[size_t(i)].byRef)
            refs[i] = args[i];
        else
            locals[i] = *args[i];
    }
    Frame f{this, refs, me, p->module, p};
    if (!p->consts.empty()) [[unlikely]]
        presetConstants(f, *p);
    execBlock(f, p->body);
    // A function gives back what was assigned to its name, or Empty if nothing was; a procedure
    // without such a slot gives Empty.
    if (p->retSlot >= 0)
        return std::move(locals[p->retSlot]);
    return Variant();
}

// For arguments that are values already. ByRef parameters write into the args vector, so a caller
// can find changed values there afterwards.
Variant Interp::callValues(Procedure *p, ClassInstance *me, std::vector<Variant> &args)
{
    if (args.size() != p->params.size())
        raise(ErrWrongArgs);
    ArgPack ap(args.size());
    for (size_t i = 0; i < args.size(); ++i)
        ap.p[i] = &args[i];
    return callProc(p, me, ap.p, int(args.size()));
}

// Reduces an object to a plain value by reading its default member, and again if that yields
// another object. Other values come back as they are, arrays and Null included.
Variant Interp::valueOf(const Variant &v)
{
    if (!v.isObject())
        return v;
    Variant cur = v;
    // The limit of eight steps ends chains such as an object whose default member returns the
    // object itself; what is still an object after that is a type mismatch.
    for (int guard = 0; guard < 8 && cur.isObject(); ++guard) {
        Object *o = cur.object();
        if (!o)
            raise(ErrObjectNotSet);
        int id = o->defaultId();
        if (id < 0)
            raise(ErrNoMember);
        std::vector<Variant> none;
        cur = hostInvoke(*this, o, id, Object::Call::Get, none);
    }
    if (cur.isObject())
        raise(ErrTypeMismatch);
    return cur;
}

Variant Interp::invokeDefault(const Variant &v, Object::Call kind, std::vector<Variant> &args)
{
    ObjectPtr keep = v.objectPtr(); // v may be a variable the call reassigns
    Object *o = keep.get();
    // Tells a variable set to Nothing from one that holds no object at all.
    if (!o)
        raise(v.isNothing() ? ErrObjectNotSet : ErrObjectRequired);
    int id = o->defaultId();
    if (id < 0)
        raise(ErrNoMember);
    return hostInvoke(*this, o, id, kind, args);
}

Variant Interp::indexInto(const Variant &v, std::vector<Variant> &args)
{
    if (ArrayData *a = v.arrayData())
        return a->data[a->offset(args.data(), int(args.size()))];
    if (v.isObject())
        return invokeDefault(v, Object::Call::Get, args);
    raise(ErrTypeMismatch);
}

// Makes the procedures and classes of a chunk known in its module without running its code. The
// module takes ownership, and earlier chunks stay in its list, so procedures replaced here remain
// valid for calls still running in them.
Chunk *Interp::installOnly(std::unique_ptr<Chunk> chunk)
{
    Module *m = chunk->module;
    m->hostNameCache.clear();
    m->lastHostName = QString();
    m->hostProceduresValid = false;
    for (auto &p : chunk->procs) {
        // Methods of classes are reached through their class and must not appear as procedures of
        // the module.
        if (p->cls)
            continue;
        auto it = m->procIndex.find(p->lower);
        if (it != m->procIndex.end()) {
            // A redefined procedure takes over the place of the old one, so the order of
            // procedures stays the same and holds no duplicate.
            for (Procedure *&slot : m->procOrder)
                if (slot == *it)
                    slot = p.get();
            *it = p.get();
        } else {
            m->procIndex.insert(p->lower, p.get());
            m->procOrder.push_back(p.get());
        }
    }
    for (auto &c : chunk->classes)
        m->classes.insert(c->lower, c.get());
    Chunk *c = chunk.get();
    m->chunks.push_back(std::move(chunk));
    // Names bound before may now mean a new procedure or class.
    bump();
    return c;
}

void Interp::install(std::unique_ptr<Chunk> chunk) { runTop(installOnly(std::move(chunk)), nullptr); }

// Runs the top-level code of a chunk. With a parent frame, the first parentLocals slots are the
// parent's own variables, so with parentLocals = 3 slots 0 to 2 are shared and slot 3 onward is
// local to this run. Me and the error mode also come from the parent.
void Interp::runTop(Chunk *c, Frame *parent)
{
    Procedure *top = &c->top;
    const int n = top->numLocals;
    std::vector<Variant> locals(static_cast<size_t>(n));
    std::vector<Variant *> refs(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        refs[size_t(i)] = i < top->parentLocals && parent ? parent->refs[i] : &locals[size_t(i)];
    Frame f{this, refs.data(), parent ? parent->me : nullptr, c->module, top};
    if (parent)
        f.resumeNext = parent->resumeNext;
    if (c->evalExpr)
        return;
    DepthGuard dg(*this);
    presetConstants(f, *top);
    execBlock(f, top->body);
}

// Constants hold their literal values from the first statement of their
// unit or procedure on, so code above a Const already sees it, and so does
// code after a Const in a branch that did not run.
void Interp::presetConstants(Frame &f, const Procedure &p)
{
    for (Stmt *s : p.consts) {
        auto *cs = static_cast<ConstStmt *>(s);
        for (auto &item : cs->items) {
            Expr *e = item.second;
            // Only literals and negated literals are filled in early. Other expressions could fail
            // or depend on names not set yet, so they wait for ConstStmt::exec.
            bool literal = e->isLiteral();
            if (auto *u = dynamic_cast<UnaryExpr *>(e))
                literal = u->op == Op::Neg && u->e->isLiteral();
            if (literal)
                *static_cast<IdentExpr *>(item.first)->constStorage(f) = e->eval(f);
        }
    }
}

// ---------------------------------------------------------------- class instances

ClassInstance::ClassInstance(Interp &in, ClassDef *c, std::weak_ptr<Generation> g)
    : cls(c), fields(size_t(c->numFields)), interp(&in), gen(std::move(g))
{
}

// Runs Class_Terminate when the last reference goes, provided that Class_Initialize finished and
// the generation is neither gone nor in the second phase of teardown.
ClassInstance::~ClassInstance()
{
    // Holds the modules for the length of the handler, whose code belongs to them.
    std::shared_ptr<Generation> g = gen.lock();
    if (!initialized || !g || g->dying || !cls->term)
        return;
    try {
        ReleaseQueue::NestedScope scope;
        std::vector<Variant> none;
        interp->callValues(cls->term, this, none);
    } catch (...) {
        // A failing Class_Terminate cannot be reported from a destructor.
    }
}

QString ClassInstance::typeName() const { return cls->name; }

// The lookup from outside the object, so private members are reported as unknown. Code inside the
// class binds its members by index and does not come through here.
int ClassInstance::findMember(const QString &lowerName) const
{
    auto it = cls->index.constFind(lowerName);
    if (it == cls->index.constEnd() || !cls->members[size_t(*it)].isPublic)
        return -1;
    return *it;
}

Variant ClassInstance::invoke(Interp &in, int id, Call kind, std::vector<Variant> &args)
{
    // Keeps the modules alive while the member runs. Once they are gone the class definition is
    // gone too, so this check must come before cls is used.
    std::shared_ptr<Generation> alive = gen.lock();
    if (!alive)
        raise(ErrObjectRequired);
    if (id < 0 || size_t(id) >= cls->members.size())
        raise(ErrNoMember);
    ClassMember &m = cls->members[size_t(id)];
    if (m.field >= 0) {
        Variant &fv = fields[size_t(m.field)];
        if (kind == Call::Get || kind == Call::Method) {
            if (args.empty())
                return fv;
            // A field indexed is an array element or an object's default
            // member; a plain value takes no arguments.
            if (!fv.isArray() && !fv.isObject())
                raise(ErrNoMember);
            return indexResult(in, fv, kind, args);
        }
        // For Let and Set the assigned value is the last argument, and those before it are
        // indexes. Taking it off leaves args with the indexes alone.
        Variant v = std::move(args.back());
        args.pop_back();
        if (kind != Call::Set && v.isObject())
            v = in.valueOf(v);
        if (args.empty()) {
            store(in, fv, std::move(v), kind == Call::Set);
            return Variant();
        }
        // Null if the field holds no array; then the indexes can still be meant for an object in
        // the field.
        if (ArrayData *a = fv.arrayForWrite()) {
            store(in, a->data[a->offset(args.data(), int(args.size()))], std::move(v), kind == Call::Set);
            return Variant();
        }
        // o.Field(key) = v on an object in the field goes to its default member.
        if (fv.isObject()) {
            args.push_back(std::move(v));
            return in.invokeDefault(fv, kind, args);
        }
        raise(ErrNoMember);
    }
    if (kind == Call::Get || kind == Call::Method) {
        Procedure *p = m.get ? m.get : m.method;
        if (!p)
            raise(ErrNoMember);
        // Arguments to a member that takes none index what it returns (a
        // Sub returns nothing to index).
        if (p->params.empty() && !args.empty()) {
            if (p->kind == Procedure::Sub)
                raise(ErrWrongArgs);
            std::vector<Variant> none;
            Variant v = in.callValues(p, this, none);
            return indexResult(in, v, kind, args);
        }
        return in.callValues(p, this, args);
    }
    // A Property Let gets an object as it is: it may use it as the object
    // or by its default value. With only a Property Set, a Let assignment
    // of an object goes there and of anything else needs an object.
    Procedure *p = kind == Call::Set ? m.set : m.let;
    if (!p) {
        // Only a Let can fall back, and only to a Property Set; a Set never turns into a Let.
        if (kind != Call::Let || !m.set)
            raise(ErrNoMember);
        if (args.empty() || !args.back().isObject())
            raise(ErrObjectRequired);
        p = m.set;
    }
    return in.callValues(p, this, args);
}

// What a member of a script object returns, indexed by arguments the member
// itself does not take: an array element, or the default member of an
// object; anything else is no collection.
Variant ClassInstance::indexResult(Interp &in, const Variant &v, Call kind, std::vector<Variant> &args)
{
    // The element is returned as a copy, so indexing a returned array cannot change the original.
    if (ArrayData *a = v.arrayData())
        return a->data[a->offset(args.data(), int(args.size()))];
    if (v.isObject())
        return in.invokeDefault(v, kind, args);
    raise(ErrNotCollection);
}

} // namespace vbs
