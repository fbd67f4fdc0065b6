// Lexer and parser: turn script text into a Chunk of nodes. Local names are
// bound to frame slots here, class members to member indices; everything
// else is looked up on first use and cached.
#include "platform/vbscript/Interp.h"
#include "platform/vbscript/Lexer.h"
#include "platform/vbscript/Nodes.h"

#include <QRegularExpression>
#include <QSet>

namespace vbs {

namespace {

using T = TokenKind;

// Reads the token list by recursive descent with one cursor and hangs the nodes it makes on the
// chunk. Names are not bound when they are read: ident() queues them, finishProc() gives them
// frame slots once a procedure is complete, and resolveClassPending() links the leftovers to class
// members once a class is complete. Entering a procedure swaps out the state of the code around it
// and restores it afterwards. An error leaves by exception, so there is no recovery and a Parser
// serves for one call of program() or expressionOnly().
class Parser {
public:
    // toks must end in an Eof token: tok() and at() index the list without a bounds check, and the
    // parse loops stop on Eof.
    Parser(Chunk &c, std::vector<Token> toks, Procedure *parentScope, ClassDef *parentClass,
           const DynamicLocals *dyn = nullptr)
        : chunk(c), t(std::move(toks)), parentClass(parentClass), parentProc(parentScope)
    {
        cur = &chunk.top;
        cur->kind = Procedure::TopLevel;
        cur->chunk = &chunk;
        cur->module = chunk.module;
        // Code run inside a procedure starts from a copy of the caller's name table, so a caller's
        // local keeps its slot number here. New names are numbered after the caller's: with 3
        // locals there, the first new one gets slot 3.
        if (parentScope && parentScope->kind != Procedure::TopLevel) {
            cur->parentScope = parentScope;
            cur->localIndex = parentScope->localIndex;
            cur->constLocals = parentScope->constLocals;
            cur->numLocals = parentScope->numLocals;
            cur->parentLocals = parentScope->numLocals;
            cur->cls = parentScope->cls;
            inProcScope = true;
            // Names an earlier Execute of this call declared come next.
            if (dyn) {
                // insert() replaces an entry of the same key, so a shared slot takes precedence
                // over what was copied from the caller.
                for (auto it = dyn->sharedSlots.constBegin(); it != dyn->sharedSlots.constEnd(); ++it)
                    cur->localIndex.insert(it.key(), *it);
                // A name's slot follows from its position in dyn->names, so the counter advances
                // even for a name that is already bound. With 3 caller locals and the names a and
                // b, where a is bound already, b still gets slot 4.
                for (const QString &name : dyn->names) {
                    if (!cur->localIndex.contains(name))
                        cur->localIndex.insert(name, cur->numLocals);
                    ++cur->numLocals;
                }
                // A nonzero parentLocals also tells dimDecl() and constDecl() that names may be
                // inherited, which turns off their redeclaration error.
                cur->parentLocals = cur->numLocals;
            }
        } else if (parentScope) {
            // Under a module-level parent no names are copied and inProcScope stays false, so Dim
            // makes module variables. Just the slot numbering continues, which keeps the hidden
            // slots of With blocks clear of the parent's.
            cur->parentScope = parentScope;
            cur->numLocals = parentScope->numLocals;
            cur->parentLocals = parentScope->numLocals;
        }
        if (parentClass)
            cur->cls = parentClass;
    }

    // endOfStatement() leaves an End keyword unread, so a stray End at this level comes round to
    // statement() and is reported there as 1024.
    void program()
    {
        skipNewlines();
        while (!at(T::Eof)) {
            statementOrDecl(chunk.top.body, true);
            endOfStatement();
        }
        finishProc(chunk.top, inProcScope);
        resolveClassPending(parentClass);
    }

    // Accepts exactly one expression, with blank lines or colons around it. Whatever else follows
    // is error 1025.
    void expressionOnly()
    {
        skipNewlines();
        chunk.evalExpr = expr();
        skipNewlines();
        if (!at(T::Eof))
            err(1025);
        finishProc(chunk.top, inProcScope);
        resolveClassPending(parentClass);
    }

    std::vector<QString> moduleVars;   // declared at module level, in order
    std::vector<QString> moduleConsts;
    QSet<QString> dimsOverConsts;      // Dim of a name an earlier unit made a constant

private:
    // ReDim adds its name to moduleVars but not to this set. A Dim after a ReDim of the same name
    // therefore passes, while a Const after it fails, because constDecl() searches moduleVars.
    QSet<QString> moduleDims; // Dim, Public and Private at module level in this unit
    Chunk &chunk;
    std::vector<Token> t;
    // Looking ahead at t[p + 1] is valid only while the current token is not Eof.
    size_t p = 0;
    // The procedure whose slots newSlot() hands out; &chunk.top while no procedure body is being
    // read.
    Procedure *cur;
    // Set for the length of classDecl(). It makes procedure() record its owner and finishProc()
    // queue unbound names for the class members.
    ClassDef *curClass = nullptr;
    ClassDef *parentClass;
    Procedure *parentProc;
    // True when the unit is run from inside a procedure: its top-level Dim and Const then take
    // frame slots instead of becoming module names.
    bool inProcScope = false;
    std::vector<IdentExpr *> pending;       // names of the current procedure
    QSet<QString> redimmed;                 // names ReDim declares in the current procedure
    std::vector<IdentExpr *> classPending;  // names left for the class members
    // Slots of the With blocks open at this point, innermost last. primary() takes the last one
    // for a member access that starts with a dot.
    std::vector<int> withSlots;
    // Count the open loops of the current procedure; at zero, the matching Exit is error 1039.
    int doDepth = 0, forDepth = 0;
    int nesting = 0;

    // Limits how deeply guarded calls nest, to protect the native stack. A pair of parentheses
    // costs two levels, one in expr() and one in unaryExpr(): an assignment whose value has 73
    // nested pairs reaches 149 and passes, 74 pairs reach 151 and fail with 28. If the constructor
    // throws, the destructor does not run and the count stays high, which is harmless because the
    // parse is abandoned.
    struct NestGuard {
        Parser &ps;
        explicit NestGuard(Parser &p) : ps(p)
        {
            if (++ps.nesting > 150)
                ps.err(28);
        }
        ~NestGuard() { --ps.nesting; }
    };

    const Token &tok() const { return t[p]; }
    bool at(T k) const { return t[p].kind == k; }
    // For words that are special in one place and ordinary names elsewhere, such as step,
    // preserve, error or default. The lexer delivers them as Ident, so they are compared by text,
    // ignoring case.
    bool atIdent(const char *lower) const
    {
        return t[p].kind == T::Ident && t[p].text.compare(QLatin1String(lower), Qt::CaseInsensitive) == 0;
    }
    bool accept(T k)
    {
        if (at(k)) {
            ++p;
            return true;
        }
        return false;
    }
    // Reports the position of the current token, so call it before moving past the offending one.
    // It does not return, which is why callers have no return after it.
    [[noreturn]] void err(int number) const { compileError(number, t[p].line, t[p].col); }
    void expect(T k, int number)
    {
        if (!accept(k))
            err(number);
    }
    // A statement ends at a line end, a colon, Else, or an End keyword that
    // closes the block on the same line ("x = 3 End If").
    bool atStmtEnd() const { return at(T::Newline) || at(T::Colon) || at(T::Eof) || at(T::Else) || at(T::End); }
    // "Property" is a word like any other except where it starts a declaration.
    bool atPropertyDecl() const
    {
        if (!at(T::Property))
            return false;
        // There is a next token to look at, since Property is not the closing Eof.
        const Token &n = t[p + 1];
        return n.kind == T::Set
               || (n.kind == T::Ident
                   && (n.text.compare(QLatin1String("get"), Qt::CaseInsensitive) == 0
                       || n.text.compare(QLatin1String("let"), Qt::CaseInsensitive) == 0));
    }
    void skipNewlines()
    {
        while (at(T::Newline) || at(T::Colon))
            ++p;
    }
    // End is left in place so that the loop in block() sees it as its stop word. Otherwise the
    // whole run of line ends and colons is consumed, and the next statement starts on a real
    // token.
    void endOfStatement()
    {
        if (at(T::Eof) || at(T::End))
            return;
        if (!at(T::Newline) && !at(T::Colon))
            err(1025);
        skipNewlines();
    }
    template <class N> N *mk(int line)
    {
        N *n = chunk.make<N>();
        n->line = line;
        return n;
    }
    // Property is accepted as a name as well, since it is a keyword only at the start of a
    // declaration. The caller chooses the error number that fits its context.
    QString identName(int number = 1010)
    {
        if (!at(T::Ident) && !at(T::Property))
            err(number);
        return t[p++].text;
    }
    // The loop variable is a plain name: no number, member or element.
    QString forVariable()
    {
        QString name = identName();
        // Checked after the name has been read, so the error points at the dot or parenthesis.
        if (at(T::Dot) || at(T::LParen))
            err(1040);
        return name;
    }
    // Any word after a dot: keywords are member names there.
    QString memberName()
    {
        // Relies on the order of TokenKind: every kind from T::And onward counts as a word. A new
        // punctuation kind must go before it and a new keyword after it, or member names after a
        // dot are misjudged.
        if (at(T::Ident) || int(tok().kind) >= int(T::And)) {
            return t[p++].text;
        }
        err(1010);
    }

    // An empty name reserves a hidden slot that no script name can reach; withStmt() uses it for
    // its object. Slots are not handed back when a block ends.
    int newSlot(const QString &lower)
    {
        int s = cur->numLocals++;
        if (!lower.isEmpty())
            cur->localIndex.insert(lower, s);
        return s;
    }
    // Decides where a declaration goes: true means a frame slot of cur, false means a variable or
    // constant of the module.
    bool procScope() const { return cur->kind != Procedure::TopLevel || inProcScope; }

    // Binding has to wait because a declaration may follow the use: in "x = 1 : Dim x" inside a
    // procedure both refer to the slot that the Dim creates later.
    IdentExpr *ident(const QString &name, int line)
    {
        auto *e = mk<IdentExpr>(line);
        e->name = name;
        e->lower = name.toLower();
        e->chunk = &chunk;
        pending.push_back(e);
        return e;
    }

    // Binds the queued names once the declarations of proc are known. A declared local wins and
    // ends the search. Other names are queued for the class where there is one, and under locals
    // they also get a fallback slot, so a node can carry both a classMember and an implicitSlot.
    // Both lists are emptied for the next procedure.
    void finishProc(Procedure &proc, bool locals)
    {
        QHash<QString, int> implicit;
        for (IdentExpr *e : pending) {
            // ReDim declares its name for the whole procedure, so every use
            // passes Option Explicit (a global of that name still wins).
            if (redimmed.contains(e->lower))
                e->declares = true;
            auto it = proc.localIndex.constFind(e->lower);
            if (locals && it != proc.localIndex.constEnd()) {
                e->local = *it;
                // A negative retSlot means there is no return value, so it must not match.
                e->isRetSlot = *it == proc.retSlot && proc.retSlot >= 0;
                e->isConst = proc.constLocals.contains(e->lower);
                continue;
            }
            // The first test covers code inside a class being declared, the second a unit that
            // runs within an existing class.
            if (curClass || (proc.cls && parentClass)) {
                classPending.push_back(e);
            }
            // Uses of the same undeclared name share one fallback slot. In a procedure with 2
            // slots that uses a, b and a again, a gets 2, b gets 3 and the second a gets 2 too.
            // The numbers go to implicitIndex rather than localIndex, so the name still counts as
            // undeclared; dimDecl() looks there when Execute code declares it later.
            if (locals) {
                auto im = implicit.constFind(e->lower);
                if (im == implicit.constEnd()) {
                    im = implicit.insert(e->lower, proc.numLocals++);
                    proc.implicitIndex.insert(e->lower, *im);
                }
                e->implicitSlot = *im;
            }
        }
        pending.clear();
        redimmed.clear();
    }

    // Runs when the class is complete, so a method can use a field declared below it. Emptying the
    // list keeps names of one class from being matched against the next. Without a class the
    // queued names are dropped and stay unbound to members.
    void resolveClassPending(ClassDef *cls)
    {
        if (!cls) {
            classPending.clear();
            return;
        }
        for (IdentExpr *e : classPending) {
            auto it = cls->index.constFind(e->lower);
            if (it != cls->index.constEnd())
                e->classMember = *it;
        }
        classPending.clear();
    }

    // ------------------------------------------------------------ statements

    void statementOrDecl(Block &out, bool topLevel)
    {
        NestGuard g(*this);
        const Token &k = tok();
        int line = k.line;
        switch (k.kind) {
        case T::Option:
            ++p;
            if (!atIdent("explicit"))
                err(1002);
            ++p;
            chunk.optionExplicit = true;
            return;
        case T::Sub:
        case T::Function:
            // Execute run by a procedure may define procedures too; they get
            // global scope, not the caller's locals.
            // Inside a block of module-level code (an If, a loop) they are
            // declared all the same, as if written outside it.
            if (cur->kind != Procedure::TopLevel || curClass)
                err(1024);
            procedure(true, false);
            return;
        case T::Property:
            // Property declarations belong in a class, where classDecl() reads them itself without
            // coming through here.
            if (atPropertyDecl())
                err(1048);
            statement(out);
            return;
        case T::Class:
            // Like procedures, a class that Execute declares inside a
            // procedure is a class of the module.
            if (!topLevel || cur->kind != Procedure::TopLevel || curClass)
                err(1024);
            classDecl();
            return;
        case T::Public:
        case T::Private: {
            bool isPublic = k.kind == T::Public;
            // Visibility words are refused inside blocks, and also at the top of a unit that runs
            // within a procedure, where declarations are locals.
            if (!topLevel || procScope())
                err(1024);
            ++p;
            if (at(T::Sub) || at(T::Function)) {
                procedure(isPublic, false);
                return;
            }
            if (atIdent("default"))
                err(1057);
            // Visibility is passed on for procedures alone; constDecl() and dimDecl() take no such
            // argument.
            if (at(T::Const)) {
                ++p;
                constDecl(out, line);
                return;
            }
            dimDecl(out, line);
            return;
        }
        case T::Dim:
            ++p;
            dimDecl(out, line);
            return;
        default:
            statement(out);
        }
    }

    // Stops in front of the closing word and leaves it to the caller, which checks it and picks
    // the error number. Eof ends the block the same way, so a missing Next shows up as the
    // caller's 1020 and a missing Loop as 1019. Statements in here are parsed with topLevel false,
    // which rules out Class, Public and Private.
    Block block(std::initializer_list<T> stops)
    {
        Block b;
        skipNewlines();
        for (;;) {
            if (at(T::Eof))
                return b;
            for (T s : stops)
                if (at(s))
                    return b;
            statementOrDecl(b, false);
            endOfStatement();
        }
    }

    void statement(Block &out)
    {
        const Token &k = tok();
        int line = k.line;
        switch (k.kind) {
        case T::If: ifStmt(out); return;
        case T::For: ++p; if (accept(T::Each)) forEach(out, line); else forStmt(out, line); return;
        case T::Do: doStmt(out); return;
        case T::While: {
            ++p;
            auto *s = mk<DoStmt>(line);
            s->cond = expr();
            s->isWhile = true; // Exit Do leaves the enclosing Do, not this loop
            // doDepth is not raised for this body, so Exit Do in a While that has no Do around it
            // is error 1039.
            s->body = block({T::Wend});
            expect(T::Wend, 1018);
            out.push_back(s);
            return;
        }
        case T::Select: selectStmt(out); return;
        case T::With: withStmt(out); return;
        case T::Exit: {
            ++p;
            Flow f;
            if (accept(T::For)) {
                if (!forDepth) err(1039);
                f = Flow::ExitFor;
            } else if (accept(T::Do)) {
                if (!doDepth) err(1039);
                f = Flow::ExitDo;
            } else if (at(T::Sub) || at(T::Function) || at(T::Property)) {
                // Exit must name the kind of procedure it stands in. At top level the wanted word
                // is set to T::End, which none of the three accepted words can equal, so the test
                // below fails with 1039.
                T want = cur->kind == Procedure::Sub ? T::Sub : cur->kind == Procedure::Function ? T::Function
                                                            : cur->kind == Procedure::TopLevel ? T::End : T::Property;
                if (tok().kind != want)
                    err(1039);
                ++p;
                f = Flow::ExitProc;
            } else {
                err(1039);
            }
            out.push_back(chunk.make<ExitStmt>(f));
            out.back()->line = line;
            return;
        }
        case T::On: {
            ++p;
            if (!atIdent("error"))
                err(1002);
            ++p;
            if (atIdent("resume")) {
                ++p;
                expect(T::Next, 1020);
                auto *s = chunk.make<OnErrorStmt>(true);
                s->line = line;
                out.push_back(s);
                return;
            }
            if (atIdent("goto")) {
                ++p;
                // Only GoTo 0, which switches error handling off, is accepted; a label or another
                // number is error 1026.
                if (!at(T::Number) || tok().value.toLong() != 0)
                    err(1026);
                ++p;
                auto *s = chunk.make<OnErrorStmt>(false);
                s->line = line;
                out.push_back(s);
                return;
            }
            err(1002);
        }
        case T::ReDim: {
            ++p;
            auto *s = mk<ReDimStmt>(line);
            if (atIdent("preserve")) {
                ++p;
                s->preserve = true;
            }
            do {
                DimItem item;
                QString name = identName();
                // ReDim declares the name when nothing else does.
                auto *target = ident(name, line);
                target->declares = true;
                // Remembered by name because finishProc() must also mark uses that were read
                // before this ReDim.
                redimmed.insert(name.toLower());
                item.target = target;
                expect(T::LParen, 1005);
                do {
                    item.bounds.push_back(expr());
                } while (accept(T::Comma));
                expect(T::RParen, 1006);
                item.isArray = true;
                // At module level the name becomes a module variable, once per ReDim; compile()
                // copes with repeats. In procedure scope no slot is made here: unless the name is
                // a declared local, finishProc() gives it the fallback slot.
                if (!procScope())
                    moduleVars.push_back(name.toLower());
                s->items.push_back(item);
            } while (accept(T::Comma));
            out.push_back(s);
            return;
        }
        case T::Const:
            // Also in a one-line If: the constant is declared all the same.
            ++p;
            constDecl(out, line);
            return;
        case T::Erase: {
            ++p;
            auto *s = mk<EraseStmt>(line);
            s->target = ident(identName(), line);
            out.push_back(s);
            return;
        }
        case T::Set: {
            ++p;
            // The target is read with postfix() and not expr(), which would take the "=" as a
            // comparison and swallow the whole statement.
            Expr *target = postfix(false);
            if (!target->isAssignable())
                err(1002);
            expect(T::Eq, 1011);
            Expr *v = expr();
            out.push_back(chunk.make<AssignStmt>(target, v, true));
            out.back()->line = line;
            return;
        }
        case T::Call: {
            ++p;
            // With Call, parentheses after the name are its argument list, so the lookahead for
            // statement heads is switched off. The argument is not wrapped as in callOrAssign(),
            // so "Call f(x)" hands over x itself.
            Expr *target = postfix(false);
            out.push_back(chunk.make<CallStmt>(target));
            out.back()->line = line;
            return;
        }
        case T::Ident:
            // Let is dropped only in front of another name. In "let = 5" it is itself the
            // variable.
            if (atIdent("let") && t[p + 1].kind == T::Ident) {
                ++p;
            }
            // Stop is accepted and adds no node, so it has no effect at run time.
            if (atIdent("stop")) {
                ++p;
                return;
            }
            callOrAssign(out);
            return;
        case T::Dot:
        case T::Me:
            callOrAssign(out);
            return;
        case T::Property:
            if (atPropertyDecl())
                err(1048);
            callOrAssign(out);
            return;
        // Loops consume their own closing word, so one that arrives here does not match the
        // innermost open block, for example a Loop inside a For body.
        case T::Loop: err(1038);
        case T::Next: err(1055);
        default:
            err(1024);
        }
    }

    // Finds the index of the ')' that closes the '(' at position i.
    size_t matchParen(size_t i) const
    {
        // Returns 0 when the line ends first. That cannot be mistaken for a position, because the
        // opening parenthesis comes before the closing one. Inner pairs are counted: in "(a(1))"
        // the depth goes 1, 2, 1, 0 and the last token is the match.
        int d = 0;
        for (size_t k = i; k < t.size(); ++k) {
            if (t[k].kind == T::LParen) ++d;
            else if (t[k].kind == T::RParen && --d == 0) return k;
            else if (t[k].kind == T::Newline || t[k].kind == T::Eof) return 0;
        }
        return 0;
    }

    // Tells assignment from call by what follows the head: "=" makes an assignment, the end of the
    // statement a call without further arguments, and other tokens start an argument list without
    // parentheses.
    void callOrAssign(Block &out)
    {
        int line = tok().line;
        Expr *target = postfix(true);
        // Whether the statement head itself ended in "(...)"; parsing the
        // arguments below may leave lastWasArgList set by the last argument.
        bool headArgList = lastWasArgList;
        if (accept(T::Eq)) {
            if (!target->isAssignable())
                err(1002);
            Expr *v = expr();
            out.push_back(chunk.make<AssignStmt>(target, v, false));
            out.back()->line = line;
            return;
        }
        if (!atStmtEnd()) {
            // Call without parentheses: the rest is the argument list.
            if (dynamic_cast<CallExpr *>(target) && !dynamic_cast<CallExpr *>(target)->args.empty()
                && !lastWasArgList)
                err(1025);
            auto *c = mk<CallExpr>(line);
            c->target = target;
            argList(c->args, true);
            if (!atStmtEnd())
                err(1025);
            target = c;
            // The arguments now come from the list without parentheses, where "f x" passes x as
            // written, so the by-value wrapping below must not apply.
            headArgList = false;
        }
        // A bare literal, a parenthesised value or Me on its own is not a statement.
        if (!dynamic_cast<IdentExpr *>(target) && !dynamic_cast<MemberExpr *>(target) && !dynamic_cast<CallExpr *>(target))
            err(1024);
        // "Name(x)" as a statement passes x by value, as "Name (x)" does.
        if (auto *c = dynamic_cast<CallExpr *>(target); c && headArgList && c->args.size() == 1 && c->args[0]
            && !dynamic_cast<ParenExpr *>(c->args[0])) {
            auto *pe = chunk.make<ParenExpr>(c->args[0]);
            pe->line = line;
            c->args[0] = pe;
        }
        out.push_back(chunk.make<CallStmt>(target));
        out.back()->line = line;
    }
    // Set by postfix() to say whether the expression it returned ended in an argument list. Nested
    // expressions overwrite it, so read it right after the call.
    bool lastWasArgList = false;

    // The flag selects the end of the list: the end of the statement, or a ")" that is left for
    // the caller. A comma with nothing before or after it yields a null entry: "a,,b" gives a,
    // null, b, and "a," gives a, null. An empty list stays empty, because the trailing null is
    // added only once there is something in it.
    void argList(std::vector<Expr *> &args, bool statement)
    {
        // Empty positions are skipped arguments.
        for (;;) {
            if (at(T::Comma)) {
                args.push_back(nullptr);
                ++p;
                continue;
            }
            if ((statement && atStmtEnd()) || (!statement && at(T::RParen))) {
                if (!args.empty())
                    args.push_back(nullptr);
                return;
            }
            args.push_back(expr());
            if (!accept(T::Comma))
                return;
        }
    }

    void ifStmt(Block &out)
    {
        int line = tok().line;
        ++p;
        auto *s = mk<IfStmt>(line);
        Expr *cond = expr();
        expect(T::Then, 1017);
        // The token after Then decides the form. A line end means a block that must be closed by
        // End If; with anything but the end of the script, the rest of the line belongs to the
        // one-line form.
        if (!at(T::Newline) && !at(T::Eof)) {
            // One-line form; "Then :" too, and either part may be empty.
            Block thenBlock;
            while (accept(T::Colon)) {
            }
            if (!at(T::Newline) && !at(T::Eof) && !at(T::Else))
                singleLineStatements(thenBlock);
            s->arms.push_back({cond, std::move(thenBlock)});
            if (accept(T::Else)) {
                // "Else:" is an empty Else; statements after its colons are its own.
                while (accept(T::Colon)) {
                }
                // The nested If takes over the rest of the line, including a further Else.
                if (at(T::If)) {
                    Block b;
                    ifStmt(b);
                    s->elseBlock = std::move(b);
                } else if (!at(T::Newline) && !at(T::Eof) && !at(T::End)) {
                    singleLineStatements(s->elseBlock);
                }
            }
            // End If is optional after the one-line form. Both words are tested before moving,
            // because an End followed by another word closes an outer block.
            if (at(T::End) && t[p + 1].kind == T::If)
                p += 2;
            out.push_back(s);
            return;
        }
        Block b = block({T::ElseIf, T::Else, T::End});
        s->arms.push_back({cond, std::move(b)});
        for (;;) {
            if (accept(T::ElseIf)) {
                Expr *c = expr();
                expect(T::Then, 1017);
                Block eb;
                // Statements may follow Then on the same line and continue on the next ones.
                // "ElseIf b Then x = 1" followed by a line "y = 2" gives one arm holding both, in
                // that order.
                if (!at(T::Newline) && !at(T::Colon))
                    singleLineStatements(eb);
                Block more = block({T::ElseIf, T::Else, T::End});
                for (Stmt *st : more)
                    eb.push_back(st);
                s->arms.push_back({c, std::move(eb)});
                continue;
            }
            if (accept(T::Else)) {
                if (!at(T::Newline) && !at(T::Colon))
                    singleLineStatements(s->elseBlock);
                // Only End stops this block, so an ElseIf or second Else after Else reaches
                // statement() and fails there with 1024.
                Block more = block({T::End});
                for (Stmt *st : more)
                    s->elseBlock.push_back(st);
            }
            break;
        }
        if (!accept(T::End))
            err(1014);
        expect(T::If, 1012);
        out.push_back(s);
    }

    // Reads statements joined by colons and leaves the line end, Else or End for the caller. A
    // trailing colon before one of these is swallowed. It calls statement() directly, so Dim, Sub
    // and Class are refused with 1024 in this position, while Const is allowed.
    void singleLineStatements(Block &out)
    {
        for (;;) {
            statement(out);
            if (accept(T::Colon)) {
                while (accept(T::Colon)) {
                }
                if (at(T::Newline) || at(T::Eof) || at(T::Else) || at(T::End))
                    return;
                continue;
            }
            return;
        }
    }

    void forStmt(Block &out, int line)
    {
        auto *s = mk<ForStmt>(line);
        QString name = forVariable();
        s->var = ident(name, line);
        expect(T::Eq, 1011);
        s->from = expr();
        expect(T::To, 1013);
        s->to = expr();
        if (atIdent("step")) {
            ++p;
            s->step = expr();
        }
        ++forDepth;
        s->body = block({T::Next});
        --forDepth;
        expect(T::Next, 1020);
        // A name after Next is skipped without being compared with the loop variable.
        if (at(T::Ident))
            ++p;
        out.push_back(s);
    }

    void forEach(Block &out, int line)
    {
        auto *s = mk<ForEachStmt>(line);
        QString name = forVariable();
        s->var = ident(name, line);
        expect(T::In, 1046);
        s->coll = expr();
        ++forDepth;
        s->body = block({T::Next});
        --forDepth;
        expect(T::Next, 1020);
        if (at(T::Ident))
            ++p;
        out.push_back(s);
    }

    // The condition may stand after Do or after Loop, but not both, which is error 1025. Without
    // one, cond stays unset and the loop has no condition to end it. atEnd records that the test
    // comes after the body, so the body runs before the first test.
    void doStmt(Block &out)
    {
        int line = tok().line;
        ++p;
        auto *s = mk<DoStmt>(line);
        if (at(T::While) || at(T::Until)) {
            s->until = at(T::Until);
            ++p;
            s->cond = expr();
        }
        ++doDepth;
        s->body = block({T::Loop});
        --doDepth;
        expect(T::Loop, 1019);
        if (at(T::While) || at(T::Until)) {
            if (s->cond)
                err(1025);
            s->until = at(T::Until);
            ++p;
            s->cond = expr();
            s->atEnd = true;
        }
        out.push_back(s);
    }

    void selectStmt(Block &out)
    {
        int line = tok().line;
        ++p;
        expect(T::Case, 1021);
        auto *s = mk<SelectStmt>(line);
        s->test = expr();
        skipNewlines();
        while (accept(T::Case)) {
            if (accept(T::Else)) {
                // This block stops at End alone, so a Case written after Case Else is error 1024.
                s->elseBlock = block({T::End});
                break;
            }
            std::vector<CaseItem> items;
            // A Case line holds a list of alternatives. "Case 1, 5 To 9, Is > 20" gives three
            // items: the value 1, a range with a = 5 and b = 9, and a comparison with op Gt and a
            // = 20.
            do {
                CaseItem it;
                if (accept(T::Is)) {
                    it.kind = CaseItem::Is;
                    switch (tok().kind) {
                    case T::Eq: it.op = Op::Eq; break;
                    case T::Ne: it.op = Op::Ne; break;
                    case T::Lt: it.op = Op::Lt; break;
                    case T::Gt: it.op = Op::Gt; break;
                    case T::Le: it.op = Op::Le; break;
                    case T::Ge: it.op = Op::Ge; break;
                    default: err(1023);
                    }
                    ++p;
                    // The operand is read below the level of comparisons, since the comparison
                    // operator of this item has just been consumed.
                    it.a = concatExpr();
                } else {
                    it.a = expr();
                    if (accept(T::To)) {
                        it.kind = CaseItem::Range;
                        it.b = expr();
                    }
                }
                items.push_back(it);
            } while (accept(T::Comma));
            Block b = block({T::Case, T::End});
            s->arms.push_back({std::move(items), std::move(b)});
        }
        if (!accept(T::End))
            err(1014);
        expect(T::Select, 1022);
        out.push_back(s);
    }

    void withStmt(Block &out)
    {
        int line = tok().line;
        ++p;
        auto *s = mk<WithStmt>(line);
        // The object is parsed before its slot is pushed, so in a nested "With .Font" the dot
        // still refers to the outer With. Popping after the body makes the outer block current
        // again.
        s->e = expr();
        s->slot = newSlot(QString());
        withSlots.push_back(s->slot);
        s->body = block({T::End});
        withSlots.pop_back();
        if (!accept(T::End))
            err(1014);
        expect(T::With, 1029);
        out.push_back(s);
    }

    // Declaring happens here, at parse time; a plain "Dim x" leaves nothing to run. Only arrays go
    // into the DimStmt, and it is added to the block only if it holds at least one. "Dim a()" is
    // an array with no bounds.
    void dimDecl(Block &out, int line)
    {
        auto *s = mk<DimStmt>(line);
        bool any = false;
        do {
            QString name = identName();
            QString lower = name.toLower();
            DimItem item;
            if (accept(T::LParen)) {
                item.isArray = true;
                if (!at(T::RParen)) {
                    do {
                        item.bounds.push_back(expr());
                    } while (accept(T::Comma));
                }
                expect(T::RParen, 1006);
            }
            if (procScope()) {
                // Redeclaring is an error only where no names are inherited. Execute code may
                // declare a name its caller already has, and then keeps that slot, because the
                // step below adds a slot only for unknown names.
                if (cur->localIndex.contains(lower) && cur->parentLocals == 0)
                    err(1041);
                // Execute code declaring a name the procedure used undeclared
                // shares the procedure's slot for it.
                int shared = inProcScope && cur->kind == Procedure::TopLevel && parentProc
                                 ? parentProc->implicitIndex.value(lower, -1)
                                 : -1;
                if (!cur->localIndex.contains(lower)) {
                    if (shared >= 0)
                        cur->localIndex.insert(lower, shared);
                    else
                        newSlot(lower);
                }
            } else {
                // A name is declared once per unit, and a constant's name,
                // from whichever unit, not again at all.
                if (std::find(moduleConsts.begin(), moduleConsts.end(), lower) != moduleConsts.end()
                    || moduleDims.contains(lower))
                    err(1041);
                // Over an earlier unit's constant it makes a new variable
                // (that unit keeps its constant); an array declared again
                // over an earlier unit's array fails when the Dim runs.
                if (Module *m = chunk.module) {
                    // The module's table is only read here. compile() changes it after the whole
                    // unit has parsed, using the names collected in dimsOverConsts and moduleVars.
                    auto known = m->varIndex.constFind(lower);
                    if (known != m->varIndex.constEnd() && m->varConst[size_t(*known)])
                        dimsOverConsts.insert(lower);
                    if (known != m->varIndex.constEnd() && m->varDeclared[size_t(*known)])
                        item.overEarlierUnit = true;
                }
                moduleDims.insert(lower);
                moduleVars.push_back(lower);
            }
            item.target = ident(name, line);
            if (item.isArray) {
                s->items.push_back(item);
                any = true;
            }
        } while (accept(T::Comma));
        if (any)
            out.push_back(s);
    }

    void constDecl(Block &out, int line)
    {
        auto *s = mk<ConstStmt>(line);
        do {
            QString name = identName();
            QString lower = name.toLower();
            expect(T::Eq, 1011);
            Expr *v = expr();
            if (procScope()) {
                // Follows the same rule as dimDecl(): a duplicate is an error unless names are
                // inherited, in which case the existing slot is reused and marked constant.
                if (cur->localIndex.contains(lower) && cur->parentLocals == 0)
                    err(1041);
                int slot = cur->localIndex.contains(lower) ? cur->localIndex.value(lower) : newSlot(lower);
                cur->constLocals.insert(lower, slot);
            } else {
                // moduleVars covers both Dim and ReDim, so a constant clashes with either when it
                // comes second.
                if (std::find(moduleConsts.begin(), moduleConsts.end(), lower) != moduleConsts.end()
                    || std::find(moduleVars.begin(), moduleVars.end(), lower) != moduleVars.end())
                    err(1041);
                // Nor over a name an earlier unit declared (ExecuteGlobal of a
                // unit with constants, twice, is a redefinition).
                if (Module *m = chunk.module) {
                    auto known = m->varIndex.constFind(lower);
                    if (known != m->varIndex.constEnd() && m->varDeclared[size_t(*known)])
                        err(1041);
                }
                moduleConsts.push_back(lower);
            }
            s->items.push_back({ident(name, line), v});
        } while (accept(T::Comma));
        out.push_back(s);
        // The same node is in the statement flow and in this list, so the constants of a procedure
        // can be found without walking its body.
        cur->consts.push_back(s);
    }

    // A missing list and "()" both give no parameters. The "()" after a parameter name is accepted
    // and dropped. Without ByVal or ByRef the default of Param applies.
    std::vector<Param> params()
    {
        std::vector<Param> ps;
        if (!accept(T::LParen))
            return ps;
        if (accept(T::RParen))
            return ps;
        do {
            Param pm;
            if (accept(T::ByVal))
                pm.byRef = false;
            else
                accept(T::ByRef);
            pm.name = identName();
            if (accept(T::LParen))
                expect(T::RParen, 1006);
            ps.push_back(pm);
        } while (accept(T::Comma));
        expect(T::RParen, 1006);
        return ps;
    }

    // Reads one Sub, Function or Property up to its End line. The state of the surrounding code is
    // swapped out first, so names, loops and With blocks outside do not leak into the body, and
    // put back at the end.
    Procedure *procedure(bool isPublic, bool isDefault)
    {
        Procedure::Kind kind;
        T endWord;
        if (accept(T::Sub)) {
            kind = Procedure::Sub;
            endWord = T::Sub;
        } else if (accept(T::Function)) {
            kind = Procedure::Function;
            endWord = T::Function;
        } else {
            expect(T::Property, 1050);
            endWord = T::Property;
            // Set is a keyword token, while get and let arrive as plain identifiers, hence the two
            // kinds of test.
            if (atIdent("get")) kind = Procedure::PropGet;
            else if (atIdent("let")) kind = Procedure::PropLet;
            else if (at(T::Set)) kind = Procedure::PropSet;
            else err(1049);
            ++p;
        }
        auto proc = std::make_unique<Procedure>();
        Procedure *pr = proc.get();
        pr->kind = kind;
        pr->name = identName();
        pr->lower = pr->name.toLower();
        pr->isPublic = isPublic;
        pr->isDefault = isDefault;
        pr->module = chunk.module;
        pr->chunk = &chunk;
        pr->cls = curClass;
        pr->params = params();
        // Let and Set need a parameter to receive the assigned value.
        if ((kind == Procedure::PropLet || kind == Procedure::PropSet) && pr->params.empty())
            err(1054);
        Procedure *saved = cur;
        std::vector<IdentExpr *> savedPending;
        savedPending.swap(pending);
        QSet<QString> savedRedimmed;
        savedRedimmed.swap(redimmed);
        cur = pr;
        // Parameters take the first slots in order and the return value comes next: in Function
        // f(a, b), a is slot 0, b is 1 and f is 2. Keep this before the body is parsed, so that a
        // Dim of one of these names is found to be a duplicate.
        for (const Param &pm : pr->params) {
            if (pr->localIndex.contains(pm.name.toLower()))
                err(1041);
            newSlot(pm.name.toLower());
        }
        if (pr->hasReturn()) {
            // Must read numLocals before newSlot() raises it.
            pr->retSlot = pr->numLocals;
            newSlot(pr->lower);
        }
        int savedLoop = forDepth, savedDo = doDepth;
        // A procedure may be declared inside a module-level loop, but Exit For in its body must
        // not leave that loop. With the counters at zero it is error 1039 instead.
        forDepth = doDepth = 0;
        std::vector<int> savedWith;
        savedWith.swap(withSlots);
        pr->body = block({T::End});
        withSlots.swap(savedWith);
        forDepth = savedLoop;
        doDepth = savedDo;
        if (!accept(T::End))
            err(1014);
        if (!accept(endWord))
            err(endWord == T::Sub ? 1016 : endWord == T::Function ? 1015 : 1050);
        // Must run before the outer names are swapped back into pending, or they would be bound to
        // the slots of this procedure.
        finishProc(*pr, true);
        cur = saved;
        redimmed.swap(savedRedimmed);
        pending.swap(savedPending);
        for (IdentExpr *e : savedPending)
            pending.push_back(e);
        // The chunk takes ownership. The returned pointer stays valid, because moving the
        // unique_ptr does not move the Procedure.
        chunk.procs.push_back(std::move(proc));
        return pr;
    }

    void classDecl()
    {
        ++p;
        auto cls = std::make_shared<ClassDef>();
        cls->name = identName();
        cls->lower = cls->name.toLower();
        cls->module = chunk.module;
        cls->chunk = &chunk;
        curClass = cls.get();
        endOfStatement();
        // Finds or creates the entry for a name, so the Get, Let and Set of one property share an
        // entry. The reference points into a vector and is invalid once another member is added.
        auto member = [&](const QString &name) -> ClassMember & {
            QString lower = name.toLower();
            auto it = cls->index.constFind(lower);
            if (it != cls->index.constEnd())
                return cls->members[size_t(*it)];
            cls->index.insert(lower, int(cls->members.size()));
            cls->members.push_back(ClassMember());
            cls->members.back().name = name;
            return cls->members.back();
        };
        while (!at(T::End) || t[p + 1].kind != T::Class) {
            if (at(T::Eof))
                err(1047);
            bool isPublic = true, isDefault = false, sawScope = false;
            // sawScope matters for fields: "Public x" declares one, whereas a bare "x" in a class
            // body is error 1024.
            if (at(T::Public) || at(T::Private)) {
                isPublic = at(T::Public);
                sawScope = true;
                ++p;
                if (atIdent("default")) {
                    if (!isPublic)
                        err(1057);
                    isDefault = true;
                    ++p;
                }
            }
            if (at(T::Sub) || at(T::Function) || atPropertyDecl()) {
                Procedure *pr = procedure(isPublic, isDefault);
                ClassMember &m = member(pr->name);
                // One Private accessor makes the shared entry private: a Public Get with a Private
                // Let gives a member that is not public.
                m.isPublic = m.isPublic && isPublic;
                if (m.field >= 0)
                    err(1041);
                // Each role of a name can be filled once, so a second Get for the same property is
                // error 1041, but a Get and a Let go together. Subs and Functions share the method
                // role.
                switch (pr->kind) {
                case Procedure::PropGet: if (m.get) err(1041); m.get = pr; break;
                case Procedure::PropLet: if (m.let) err(1041); m.let = pr; break;
                case Procedure::PropSet: if (m.set) err(1041); m.set = pr; break;
                default: if (m.method) err(1041); m.method = pr; break;
                }
                // These two names are also kept in init and term. They may not take parameters.
                if (pr->lower == QLatin1String("class_initialize") || pr->lower == QLatin1String("class_terminate")) {
                    if (!pr->params.empty())
                        err(1053);
                    (pr->lower == QLatin1String("class_initialize") ? cls->init : cls->term) = pr;
                }
                if (isDefault) {
                    // Default may be repeated for accessors of one name, such as its Get and its
                    // Let, as both have the same member index. Naming a second member is error
                    // 1052.
                    if (cls->defaultMember >= 0 && cls->defaultMember != cls->index.value(pr->lower))
                        err(1052);
                    cls->defaultMember = cls->index.value(pr->lower);
                }
            } else if (at(T::Dim) || (sawScope && (at(T::Ident) || at(T::Property)))) {
                if (isDefault)
                    err(1058);
                accept(T::Dim);
                do {
                    QString name = identName();
                    if (cls->index.contains(name.toLower()))
                        err(1041);
                    ClassMember &m = member(name);
                    m.isPublic = isPublic;
                    m.field = cls->numFields++;
                    if (accept(T::LParen)) {
                        if (!at(T::RParen)) {
                            do {
                                m.dims.push_back(expr());
                            } while (accept(T::Comma));
                        }
                        expect(T::RParen, 1006);
                        // One null bound marks a field declared as "x()". With an empty dims it
                        // would look the same as a field that is not an array.
                        if (m.dims.empty())
                            m.dims.push_back(nullptr);
                    }
                } while (accept(T::Comma));
            } else if (at(T::Const)) {
                err(1024);
            } else {
                err(1024);
            }
            endOfStatement();
        }
        p += 2;
        finishProc(chunk.top, inProcScope);
        resolveClassPending(cls.get());
        curClass = nullptr;
        chunk.classes.push_back(cls);
    }

    // ------------------------------------------------------------ expressions

    Expr *expr() { NestGuard g(*this); return impExpr(); }

    // Evaluation recurses along the tree, so its height is limited.
    template <class E> E *deepen(E *e, std::initializer_list<const Expr *> kids)
    {
        // Null kids are skipped, so optional operands can be passed as they are. The result is one
        // more than the tallest kid: kids of depth 3 and 5 give 6.
        int d = 0;
        for (const Expr *k : kids)
            if (k)
                d = std::max(d, k->depth);
        e->depth = d + 1;
        if (e->depth > kMaxExprDepth)
            err(28);
        return e;
    }
    // NestGuard does not cover this case: a long chain such as "a + b + c" is parsed by a loop,
    // yet its tree grows one level with each operator.
    static constexpr int kMaxExprDepth = 400;

    // Whether evaluating e could change the variable named lower: by passing
    // it to a procedure (by reference) or by running Eval or Execute here.
    static bool reaches(const Expr *e, const QString &lower)
    {
        if (!e || e->isLiteral())
            return false;
        if (dynamic_cast<const IdentExpr *>(e) || dynamic_cast<const MeExpr *>(e) || dynamic_cast<const NewExpr *>(e))
            return false;
        if (auto *b = dynamic_cast<const BinaryExpr *>(e))
            return reaches(b->l, lower) || reaches(b->r, lower);
        if (auto *u = dynamic_cast<const UnaryExpr *>(e))
            return reaches(u->e, lower);
        if (auto *pe = dynamic_cast<const ParenExpr *>(e))
            return reaches(pe->inner, lower);
        if (auto *m = dynamic_cast<const MemberExpr *>(e))
            return reaches(m->obj, lower);
        if (auto *c = dynamic_cast<const CallExpr *>(e)) {
            if (auto *t = dynamic_cast<const IdentExpr *>(c->target)) {
                if (t->lower == QLatin1String("eval") || t->lower == QLatin1String("execute")
                    || t->lower == QLatin1String("executeglobal"))
                    return true;
            } else if (reaches(c->target, lower)) {
                return true;
            }
            // Parentheses are looked through, so "f((x))" counts as reaching x although it is
            // passed by value. The answer errs towards true: f(x) reaches x, f(y) does not, and
            // f(g(x)) does through the nested call.
            for (const Expr *a : c->args) {
                const Expr *inner = a;
                while (auto *pe = dynamic_cast<const ParenExpr *>(inner))
                    inner = pe->inner;
                if (auto *id = dynamic_cast<const IdentExpr *>(inner); id && id->lower == lower)
                    return true;
                if (reaches(a, lower))
                    return true;
            }
            return false;
        }
        // A node type not listed above counts as reaching the variable. A new type is thus handled
        // cautiously until it gets a case of its own.
        return true;
    }
    // Parentheses only group: an operand in them is the operand itself.
    static Expr *unwrap(Expr *e)
    {
        while (auto *pe = dynamic_cast<ParenExpr *>(e))
            e = pe->inner;
        return e;
    }
    // Records facts about the operands once, at parse time. Parentheses are removed first, so
    // "(1)" still counts as a literal. lQuiet is computed only when the left side is a plain name,
    // and says that working out the right side cannot change that variable: it is set for "x + 1"
    // and not for "x + f(x)".
    Expr *bin(Op op, Expr *a, Expr *b, int line)
    {
        a = unwrap(a);
        b = unwrap(b);
        auto *e = chunk.make<BinaryExpr>(op, a, b);
        deepen(e, {a, b});
        e->line = line;
        e->lLit = a->isLiteral();
        e->rLit = b->isLiteral();
        e->lCmpLit = a->comparesAsLiteral();
        e->rCmpLit = b->comparesAsLiteral();
        if (auto *id = dynamic_cast<IdentExpr *>(a))
            e->lQuiet = !reaches(b, id->lower);
        e->rIdent = dynamic_cast<IdentExpr *>(b) != nullptr;
        return e;
    }

    // Start of the precedence ladder, loosest operator first. Each binary level reads its operands
    // from the next tighter one and loops, so equal operators group from the left: "a - b - c" is
    // (a - b) - c. To change a precedence, change which function a level calls.
    Expr *impExpr()
    {
        Expr *l = eqvExpr();
        while (at(T::Imp)) { int ln = tok().line; ++p; l = bin(Op::Imp, l, eqvExpr(), ln); }
        return l;
    }
    Expr *eqvExpr()
    {
        Expr *l = xorExpr();
        while (at(T::Eqv)) { int ln = tok().line; ++p; l = bin(Op::Eqv, l, xorExpr(), ln); }
        return l;
    }
    Expr *xorExpr()
    {
        Expr *l = orExpr();
        while (at(T::Xor)) { int ln = tok().line; ++p; l = bin(Op::Xor, l, orExpr(), ln); }
        return l;
    }
    Expr *orExpr()
    {
        Expr *l = andExpr();
        while (at(T::Or)) { int ln = tok().line; ++p; l = bin(Op::Or, l, andExpr(), ln); }
        return l;
    }
    Expr *andExpr()
    {
        Expr *l = notExpr();
        while (at(T::And)) { int ln = tok().line; ++p; l = bin(Op::And, l, notExpr(), ln); }
        return l;
    }
    // Sits between And and the comparisons, so "Not a = b" means Not (a = b), while "Not a And b"
    // means (Not a) And b. A row of Nots recurses, hence the guard.
    Expr *notExpr()
    {
        if (at(T::Not)) {
            NestGuard g(*this);
            int ln = tok().line;
            ++p;
            auto *e = chunk.make<UnaryExpr>(Op::Not, notExpr());
            e->line = ln;
            return deepen(e, {e->e});
        }
        return compareExpr();
    }
    // Comparisons chain from the left: "1 < 2 < 3" compares the result of 1 < 2 with 3.
    Expr *compareExpr()
    {
        Expr *l = concatExpr();
        for (;;) {
            Op op;
            switch (tok().kind) {
            case T::Eq: op = Op::Eq; break;
            case T::Ne: op = Op::Ne; break;
            case T::Lt: op = Op::Lt; break;
            case T::Gt: op = Op::Gt; break;
            case T::Le: op = Op::Le; break;
            case T::Ge: op = Op::Ge; break;
            case T::Is: op = Op::Is; break;
            default: return l;
            }
            int ln = tok().line;
            ++p;
            l = bin(op, l, concatExpr(), ln);
        }
    }
    // Binds looser than addition: "a" & 1 + 2 joins "a" with 3.
    Expr *concatExpr()
    {
        Expr *l = addExpr();
        while (at(T::Amp)) { int ln = tok().line; ++p; l = bin(Op::Concat, l, addExpr(), ln); }
        return l;
    }
    Expr *addExpr()
    {
        Expr *l = modExpr();
        while (at(T::Plus) || at(T::Minus)) {
            Op op = at(T::Plus) ? Op::Add : Op::Sub;
            int ln = tok().line;
            ++p;
            l = bin(op, l, modExpr(), ln);
        }
        return l;
    }
    Expr *modExpr()
    {
        Expr *l = idivExpr();
        while (at(T::Mod)) { int ln = tok().line; ++p; l = bin(Op::Mod, l, idivExpr(), ln); }
        return l;
    }
    Expr *idivExpr()
    {
        Expr *l = mulExpr();
        while (at(T::Backslash)) { int ln = tok().line; ++p; l = bin(Op::IDiv, l, mulExpr(), ln); }
        return l;
    }
    Expr *mulExpr()
    {
        Expr *l = unaryExpr();
        while (at(T::Star) || at(T::Slash)) {
            Op op = at(T::Star) ? Op::Mul : Op::Div;
            int ln = tok().line;
            ++p;
            l = bin(op, l, unaryExpr(), ln);
        }
        return l;
    }
    Expr *unaryExpr()
    {
        NestGuard g(*this);
        if (at(T::Minus) && t[p + 1].kind == T::Number) {
            // A minus sign right before a number makes a negative number,
            // which is then the base of a power: -3 ^ 2 is 9.
            int ln = tok().line;
            ++p;
            Variant v = ops::neg(tok().value);
            ++p;
            auto *lit = static_cast<LiteralExpr *>(literal(std::move(v), ln));
            lit->isSigned = true;
            return powExpr(lit);
        }
        if (at(T::Minus)) {
            int ln = tok().line;
            ++p;
            // The operand includes a following power, so "-x ^ 2" negates x ^ 2, unlike the case
            // of a number above.
            Expr *inner = unaryExpr();
            // Negating a numeric literal gives a new literal instead of a node to evaluate: "- -3"
            // first reads -3 and then becomes 3. A literal in parentheses is a ParenExpr and is
            // not folded.
            if (auto *lit = dynamic_cast<LiteralExpr *>(inner); lit && lit->value.isNumeric()) {
                Variant v = ops::neg(lit->value);
                auto *e = chunk.make<LiteralExpr>(v);
                e->line = ln;
                e->isSigned = true;
                return e;
            }
            auto *e = chunk.make<UnaryExpr>(Op::Neg, inner);
            e->line = ln;
            return deepen(e, {inner});
        }
        if (at(T::Plus)) {
            ++p;
            return unaryExpr();
        }
        return powExpr();
    }
    // base is passed when the caller has already consumed a signed number. Powers group from the
    // left: 2 ^ 3 ^ 2 is 8 ^ 2, which is 64.
    Expr *powExpr(Expr *base = nullptr)
    {
        Expr *l = base ? base : postfix(false);
        while (at(T::Caret)) {
            int ln = tok().line;
            ++p;
            Expr *r;
            // postfix() does not read signs, so one sign in front of the exponent is handled here.
            // It covers the next operand alone: 2 ^ -1 ^ 2 is (2 ^ -1) ^ 2.
            if (at(T::Minus) || at(T::Plus)) {
                bool negate = at(T::Minus);
                ++p;
                r = postfix(false);
                if (negate) {
                    Expr *inner = r;
                    r = chunk.make<UnaryExpr>(Op::Neg, inner);
                    r->line = ln;
                    deepen(r, {inner});
                }
            } else {
                r = postfix(false);
            }
            l = bin(Op::Pow, l, r, ln);
        }
        return l;
    }

    Expr *literal(Variant v, int line)
    {
        auto *e = chunk.make<LiteralExpr>(std::move(v));
        e->line = line;
        return e;
    }

    Expr *primary()
    {
        // k refers to the token itself and not to the cursor, so its value and text can still be
        // read after ++p.
        const Token &k = tok();
        int line = k.line;
        switch (k.kind) {
        case T::Number: case T::String: case T::Date: ++p; return literal(k.value, line);
        case T::True: ++p; return literal(Variant(true), line);
        case T::False: ++p; return literal(Variant(false), line);
        case T::Empty: ++p; return literal(Variant(), line);
        case T::Null: ++p; return literal(Variant::null(), line);
        case T::Nothing: ++p; return literal(Variant::nothing(), line);
        case T::Not: {
            // As an operand ("1 <> Not 0 = 0"), Not still takes a whole comparison.
            return notExpr();
        }
        case T::Me: {
            ++p;
            return mk<MeExpr>(line);
        }
        case T::New: {
            ++p;
            auto *e = mk<NewExpr>(line);
            e->name = identName();
            e->lower = e->name.toLower();
            e->chunk = &chunk;
            return e;
        }
        case T::LParen: {
            ++p;
            Expr *inner = expr();
            expect(T::RParen, 1006);
            // The parentheses are kept as a node because callOrAssign() and postfix() treat a
            // parenthesised operand differently; bin() removes them where they merely group.
            auto *e = chunk.make<ParenExpr>(inner);
            e->line = line;
            return deepen(e, {inner});
        }
        case T::Dot: {
            ++p;
            auto *m = mk<MemberExpr>(line);
            // Outside With it fails when it runs (error 505).
            m->withSlot = withSlots.empty() ? -1 : withSlots.back();
            m->name = memberName();
            m->lower = m->name.toLower();
            return m;
        }
        case T::Ident:
        case T::Property: {
            ++p;
            Variant c;
            QString lower = k.text.toLower();
            // A local name declared earlier in the procedure hides the built-in constant.
            // Otherwise the constant becomes a literal at once and no name is queued.
            if (builtinConstant(lower, c) && !cur->localIndex.contains(lower))
                return literal(c, line);
            return ident(k.text, line);
        }
        default:
            err(1023);
        }
    }

    // Primary followed by member accesses and argument lists. In a statement
    // head, "name (x) + 1, 2" means a call whose first argument is "(x) + 1".
    Expr *postfix(bool statementHead)
    {
        Expr *e = primary();
        // Must come after primary(), since an expression in parentheses may have set the flag.
        lastWasArgList = false;
        for (;;) {
            // A dot after a space starts a new operand: "f .x" passes the With member x to f,
            // while "f.x" is a member of f. After a line continuation the dot carries on the chain
            // in spite of the space.
            if (at(T::Dot) && (!tok().spaceBefore || tok().continued)) {
                int line = tok().line;
                ++p;
                auto *m = mk<MemberExpr>(line);
                m->obj = e;
                m->name = memberName();
                m->lower = m->name.toLower();
                deepen(m, {e});
                e = m;
                lastWasArgList = false;
                continue;
            }
            if (at(T::LParen) && !e->isLiteral() && (!dynamic_cast<ParenExpr *>(e) || !statementHead)) {
                if (statementHead) {
                    // Looks past the closing parenthesis to see whether this is the whole argument
                    // list. In "f (x), 2" a comma follows, so f is returned alone and
                    // callOrAssign() reads "(x), 2" as two arguments. In "f(1).g" the dot shows
                    // that the call is part of the head. If no match is found, parsing goes on and
                    // expect() reports the error.
                    size_t close = matchParen(p);
                    if (close) {
                        T after = t[close + 1].kind;
                        bool ok = after == T::Newline || after == T::Colon || after == T::Eof || after == T::Else
                                  || after == T::Eq || after == T::Dot || after == T::LParen;
                        if (!ok)
                            return e;
                    }
                }
                int line = tok().line;
                ++p;
                auto *c = mk<CallExpr>(line);
                // "(f)(x)" and "Call ((f)) (x)" call f itself, with x as written.
                c->target = dynamic_cast<IdentExpr *>(unwrap(e)) ? unwrap(e) : e;
                if (!at(T::RParen))
                    argList(c->args, false);
                expect(T::RParen, 1006);
                deepen(c, {e});
                // The arguments are a vector, which deepen() cannot take, so their depth is added
                // by hand and the limit tested again.
                for (const Expr *a : c->args)
                    if (a)
                        c->depth = std::max(c->depth, a->depth + 1);
                if (c->depth > kMaxExprDepth)
                    err(28);
                e = c;
                lastWasArgList = true;
                continue;
            }
            return e;
        }
    }
};

} // namespace

// Lexes and parses one unit, then registers its module names in m. Registration comes after
// parsing, so a syntax error leaves the module's variable table unchanged. Errors leave as
// ScriptException with the source line filled in, and no chunk is returned.
std::unique_ptr<Chunk> Interp::compile(Module *m, const QString &code, CompileMode mode, Procedure *parentScope,
                                       ClassDef *cls, const DynamicLocals *dyn)
{
    auto chunk = std::make_unique<Chunk>();
    chunk->module = m;
    // The two-character line break is tried first, so it counts as one break and the line numbers
    // stay in step.
    chunk->lines = code.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    try {
        Parser ps(*chunk, lex(code), parentScope, cls, dyn);
        if (mode == CompileMode::Expression)
            ps.expressionOnly();
        else
            ps.program();
        // A new name is added, a Dim over an earlier unit's constant makes a fresh variable, and a
        // name already known is marked as declared. A name listed twice by ReDim is added the
        // first time and found as known the second.
        for (const QString &v : ps.moduleVars) {
            auto known = m->varIndex.constFind(v);
            if (known == m->varIndex.constEnd())
                m->addVar(v, false, true);
            else if (ps.dimsOverConsts.contains(v))
                m->redeclare(v);
            else
                m->varDeclared[size_t(*known)] = 1;
        }
        // The unit's code reads its own constants, even once a later unit
        // declares a variable of that name.
        for (const QString &v : ps.moduleConsts)
            chunk->ownConsts.insert(v, m->addVar(v, true));
    } catch (ScriptException &e) {
        // Line numbers count from 1 and the list from 0. The range test covers errors that carry
        // no usable line.
        if (e.line > 0 && e.line <= chunk->lines.size())
            e.text = chunk->lines[e.line - 1];
        // Rethrows the same object, which was caught by reference, so the caller sees the text
        // just added.
        throw;
    }
    return chunk;
}

} // namespace vbs
