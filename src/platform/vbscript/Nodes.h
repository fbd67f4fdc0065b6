// The concrete node types of compiled script code.
#pragma once

#include "platform/vbscript/Ast.h"

namespace vbs {

struct LiteralExpr : Expr {
    Variant value;
    bool isSigned = false;   // a number with a minus sign folded in
    explicit LiteralExpr(Variant v) : value(std::move(v)) {}
    Variant eval(Frame &) override { return value; }
    bool isLiteral() const override { return true; }
    bool comparesAsLiteral() const override { return !isSigned; }
};

struct IdentExpr : Expr {
    QString name, lower;
    int local = -1;          // declared local slot
    int implicitSlot = -1;   // slot used when the name turns out undeclared
    int classMember = -1;    // member of the enclosing class
    bool isRetSlot = false;  // the enclosing function's own name
    bool isConst = false;    // a local Const
    bool declares = false;   // ReDim target: declares the name when undeclared
    Chunk *chunk = nullptr;
    Binding cache;
    Binding dynamic;   // a name Execute declared in the running call (never cached)
    uint64_t epoch = 0;
    const Binding &resolve(Frame &f, bool forWrite);
    Variant eval(Frame &f) override;
    Variant *ref(Frame &f) override;
    Variant *constStorage(Frame &f);
    void assign(Frame &f, Variant v, bool isSet) override;
    void call(Frame &f) override;
    bool isAssignable() const override { return true; }
};

struct MemberExpr : Expr {
    Expr *obj = nullptr;   // null: the object of the enclosing With
    int withSlot = -1;
    QString name, lower;
    const void *key = nullptr;
    int id = -1;
    Variant target(Frame &f);
    int memberId(Object *o);
    Variant eval(Frame &f) override;
    void assign(Frame &f, Variant v, bool isSet) override;
    void call(Frame &f) override;
    bool isAssignable() const override { return true; }
};

struct CallExpr : Expr {
    Expr *target = nullptr;
    IdentExpr *identTarget = nullptr;
    MemberExpr *memberTarget = nullptr;
    bool kindKnown = false;
    std::vector<Expr *> args;   // null entries are skipped arguments
    Variant run(Frame &f, bool statement);
    Variant eval(Frame &f) override { return run(f, false); }
    void call(Frame &f) override { (void)run(f, true); }
    void assign(Frame &f, Variant v, bool isSet) override;
    bool isAssignable() const override { return true; }
    CallExpr *asCall() override { return this; }
    // Storage of the array element this names when it indexes an array held
    // in a variable (or in such an element), else null.
    Variant *elementRef(Frame &f);
    bool rootIsArrayVariable(Frame &f);
    void learnKind();
};

struct ParenExpr : Expr {
    Expr *inner;
    explicit ParenExpr(Expr *e) : inner(e) {}
    Variant eval(Frame &f) override { return inner->eval(f); }
};

enum class Op : uint8_t {
    Add, Sub, Mul, Div, IDiv, Mod, Pow, Concat, Eq, Ne, Lt, Gt, Le, Ge, Is, And, Or, Xor, Eqv, Imp, Neg, Not
};

struct UnaryExpr : Expr {
    Op op;
    Expr *e;
    UnaryExpr(Op o, Expr *x) : op(o), e(x) {}
    Variant eval(Frame &f) override;
};

struct BinaryExpr : Expr {
    Op op;
    Expr *l, *r;
    bool lLit = false, rLit = false;
    bool lCmpLit = false, rCmpLit = false;   // see Expr::comparesAsLiteral
    // The left operand is a name the right operand cannot change (it is not
    // passed to anything and no Eval or Execute runs there): when it is a
    // local of the procedure's own, it is read in place instead of copied.
    bool lQuiet = false;
    bool rIdent = false;
    BinaryExpr(Op o, Expr *a, Expr *b) : op(o), l(a), r(b) {}
    Variant eval(Frame &f) override;
};

struct NewExpr : Expr {
    QString name, lower;
    Chunk *chunk = nullptr;
    Variant eval(Frame &f) override;
};

struct MeExpr : Expr {
    Variant eval(Frame &f) override;
};

// ---------------------------------------------------------------- statements

struct CallStmt : Stmt {
    Expr *e;
    explicit CallStmt(Expr *x) : e(x) {}
    Flow exec(Frame &f) override { e->call(f); return Flow::Normal; }
};

struct AssignStmt : Stmt {
    Expr *target, *value;
    bool isSet;
    IdentExpr *ident;   // the target when it is a plain name
    AssignStmt(Expr *t, Expr *v, bool s) : target(t), value(v), isSet(s), ident(dynamic_cast<IdentExpr *>(t)) {}
    Flow exec(Frame &f) override;
};

struct IfStmt : Stmt {
    std::vector<std::pair<Expr *, Block>> arms;
    Block elseBlock;
    Flow exec(Frame &f) override;
};

struct ForStmt : Stmt {
    Expr *var, *from, *to, *step = nullptr;
    Block body;
    Flow exec(Frame &f) override;
};

struct ForEachStmt : Stmt {
    Expr *var, *coll;
    Block body;
    Flow exec(Frame &f) override;
};

struct DoStmt : Stmt {
    Expr *cond = nullptr;
    bool until = false, atEnd = false, isWhile = false;
    Block body;
    Flow exec(Frame &f) override;
};

struct CaseItem {
    enum Kind : uint8_t { Value, Range, Is } kind = Value;
    Op op = Op::Eq;
    Expr *a = nullptr, *b = nullptr;
};

struct SelectStmt : Stmt {
    Expr *test;
    std::vector<std::pair<std::vector<CaseItem>, Block>> arms;
    Block elseBlock;
    Flow exec(Frame &f) override;
};

struct ExitStmt : Stmt {
    Flow kind;
    explicit ExitStmt(Flow k) : kind(k) {}
    Flow exec(Frame &f) override;
};

struct DimItem {
    Expr *target;
    std::vector<Expr *> bounds;
    bool isArray = false;
    bool overEarlierUnit = false;   // module level: an earlier unit declared the name
};

struct DimStmt : Stmt {
    std::vector<DimItem> items;
    Flow exec(Frame &f) override;
};

struct ReDimStmt : Stmt {
    bool preserve = false;
    std::vector<DimItem> items;
    Flow exec(Frame &f) override;
};

struct ConstStmt : Stmt {
    std::vector<std::pair<Expr *, Expr *>> items;
    Flow exec(Frame &f) override;
};

struct OnErrorStmt : Stmt {
    bool resumeNext;
    explicit OnErrorStmt(bool r) : resumeNext(r) {}
    Flow exec(Frame &f) override;
};

struct WithStmt : Stmt {
    Expr *e;
    int slot;
    Block body;
    Flow exec(Frame &f) override;
};

struct EraseStmt : Stmt {
    Expr *target;
    Flow exec(Frame &f) override;
};

} // namespace vbs
