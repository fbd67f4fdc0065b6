/*
 * Turns script text into a flat token list, with comments, blanks and line continuations left out
 * of it. lex() builds a Lexer over the caller's string and run() looks at the character at pos to
 * pick a branch; each branch or its helper moves pos past what it took, so the order of the
 * branches decides what a character means. Literals get their value here, while names and keywords
 * keep their spelling in text. Bad text ends the pass through compileError, which throws, so no
 * partial list comes back. Otherwise the list ends with a Newline and an Eof.
 */
#include "platform/vbscript/Lexer.h"

#include <QHash>

#include <cmath>
#include <cstdlib>

namespace vbs {

namespace {

using T = TokenKind;

// Keys are in lower case, so a word must be lowered before it is looked up; one not found is an
// ordinary name.
const QHash<QString, T> &keywords()
{
    static const QHash<QString, T> k = {
        {QStringLiteral("and"), T::And}, {QStringLiteral("byref"), T::ByRef}, {QStringLiteral("byval"), T::ByVal},
        {QStringLiteral("call"), T::Call}, {QStringLiteral("case"), T::Case}, {QStringLiteral("class"), T::Class},
        {QStringLiteral("const"), T::Const}, {QStringLiteral("dim"), T::Dim}, {QStringLiteral("do"), T::Do},
        {QStringLiteral("each"), T::Each}, {QStringLiteral("else"), T::Else}, {QStringLiteral("elseif"), T::ElseIf},
        {QStringLiteral("empty"), T::Empty}, {QStringLiteral("end"), T::End}, {QStringLiteral("eqv"), T::Eqv},
        {QStringLiteral("erase"), T::Erase}, {QStringLiteral("exit"), T::Exit}, {QStringLiteral("false"), T::False},
        {QStringLiteral("for"), T::For}, {QStringLiteral("function"), T::Function}, {QStringLiteral("if"), T::If},
        {QStringLiteral("imp"), T::Imp}, {QStringLiteral("in"), T::In}, {QStringLiteral("is"), T::Is},
        {QStringLiteral("loop"), T::Loop}, {QStringLiteral("me"), T::Me}, {QStringLiteral("mod"), T::Mod},
        {QStringLiteral("new"), T::New}, {QStringLiteral("next"), T::Next}, {QStringLiteral("not"), T::Not},
        {QStringLiteral("nothing"), T::Nothing}, {QStringLiteral("null"), T::Null}, {QStringLiteral("on"), T::On},
        {QStringLiteral("option"), T::Option}, {QStringLiteral("or"), T::Or}, {QStringLiteral("private"), T::Private},
        {QStringLiteral("property"), T::Property}, {QStringLiteral("public"), T::Public},
        {QStringLiteral("redim"), T::ReDim}, {QStringLiteral("select"), T::Select}, {QStringLiteral("set"), T::Set},
        {QStringLiteral("sub"), T::Sub}, {QStringLiteral("then"), T::Then}, {QStringLiteral("to"), T::To},
        {QStringLiteral("true"), T::True}, {QStringLiteral("until"), T::Until}, {QStringLiteral("wend"), T::Wend},
        {QStringLiteral("while"), T::While}, {QStringLiteral("with"), T::With}, {QStringLiteral("xor"), T::Xor},
    };
    return k;
}

} // namespace

// Throws and never returns. The error is marked as located because its line and column are already
// set here.
void compileError(int number, int line, int col)
{
    ScriptException e(number);
    e.source = QStringLiteral("Microsoft VBScript compilation error");
    e.line = line;
    e.column = col;
    e.located = true;
    throw e;
}

namespace {

// Holds a reference to the text, so the string must outlive the object. pos and line are not
// reset: one object, one run().
class Lexer {
public:
    explicit Lexer(const QString &s) : src(s) {}
    std::vector<Token> run()
    {
        std::vector<Token> out;
        // Both flags describe what came before the next token; they are copied into it and cleared
        // at once, so they never count for a later one.
        bool space = false, continued = false;
        while (pos < src.size()) {
            QChar c = src[pos];
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QChar(0xA0)) {
                ++pos;
                space = true;
                continue;
            }
            // A continuation yields no token; the next one gets spaceBefore and continued. An
            // underscore that does not end its line falls through to the default case below: error
            // 1032.
            if (c == QLatin1Char('_') && continuation()) {
                space = true;
                continued = true;
                continue;
            }
            Token t;
            t.line = line;
            t.col = pos - lineStart + 1;
            t.spaceBefore = space;
            t.continued = continued;
            space = false;
            continued = false;
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                if (c == QLatin1Char('\r') && pos + 1 < src.size() && src[pos + 1] == QLatin1Char('\n'))
                    ++pos;
                ++pos;
                t.kind = T::Newline;
                out.push_back(t);
                // Called after pos has passed the line end, as lineStart is taken from pos; the
                // Newline token itself keeps the line it closes.
                newLine();
                continue;
            }
            if (c == QLatin1Char('\'')) {
                skipComment();
                continue;
            }
            if (c.isLetter()) {
                int b = pos;
                while (pos < src.size() && (src[pos].isLetterOrNumber() || src[pos] == QLatin1Char('_')))
                    ++pos;
                t.text = src.mid(b, pos - b);
                QString lower = t.text.toLower();
                if (lower == QLatin1String("rem")) {
                    skipComment();
                    continue;
                }
                auto it = keywords().constFind(lower);
                t.kind = it != keywords().constEnd() ? *it : T::Ident;
                out.push_back(t);
                continue;
            }
            // Brackets give an Ident without the keyword lookup, so [End] is a name with the text
            // End. The brackets are left out of the text, and the name must close on its own line.
            if (c == QLatin1Char('[')) {
                int b = ++pos;
                while (pos < src.size() && src[pos] != QLatin1Char(']') && src[pos] != QLatin1Char('\n'))
                    ++pos;
                if (pos >= src.size() || src[pos] != QLatin1Char(']'))
                    compileError(1010, t.line, t.col);
                t.text = src.mid(b, pos - b);
                ++pos;
                t.kind = T::Ident;
                out.push_back(t);
                continue;
            }
            // A dot before a digit starts a number even right after a name:
            // "obj.Method.5" calls obj.Method with 0.5.
            if (c.isDigit() || (c == QLatin1Char('.') && pos + 1 < src.size() && src[pos + 1].isDigit())) {
                number(t);
                out.push_back(t);
                continue;
            }
            if (c == QLatin1Char('&') && radixAhead(out)) {
                radixNumber(t);
                out.push_back(t);
                continue;
            }
            if (c == QLatin1Char('"')) {
                QString s;
                ++pos;
                for (;;) {
                    if (pos >= src.size() || src[pos] == QLatin1Char('\n') || src[pos] == QLatin1Char('\r'))
                        compileError(1033, t.line, t.col);
                    if (src[pos] == QLatin1Char('"')) {
                        // A doubled quote is one quote in the value and does not close the string:
                        // "a""b" gives a"b.
                        if (pos + 1 < src.size() && src[pos + 1] == QLatin1Char('"')) {
                            s += QLatin1Char('"');
                            pos += 2;
                            continue;
                        }
                        ++pos;
                        break;
                    }
                    s += src[pos++];
                }
                t.kind = T::String;
                t.value = Variant(s);
                out.push_back(t);
                continue;
            }
            if (c == QLatin1Char('#')) {
                int b = ++pos;
                // The closing # must come before the line feed; a missing one and text that
                // parseDate refuses give the same error 1032.
                while (pos < src.size() && src[pos] != QLatin1Char('#') && src[pos] != QLatin1Char('\n'))
                    ++pos;
                if (pos >= src.size() || src[pos] != QLatin1Char('#'))
                    compileError(1032, t.line, t.col);
                double d;
                if (!parseDate(src.mid(b, pos - b), d, true))
                    compileError(1032, t.line, t.col);
                ++pos;
                t.kind = T::Date;
                t.value = Variant::date(d);
                out.push_back(t);
                continue;
            }
            ++pos;
            // Only a look ahead: the two-character operators below take n with a second step of
            // pos. At the end of the text it matches none of them.
            QChar n = pos < src.size() ? src[pos] : QChar();
            switch (c.unicode()) {
            case ':': t.kind = T::Colon; break;
            case '(': t.kind = T::LParen; break;
            case ')': t.kind = T::RParen; break;
            case ',': t.kind = T::Comma; break;
            case '.': t.kind = T::Dot; break;
            case '+': t.kind = T::Plus; break;
            case '-': t.kind = T::Minus; break;
            case '*': t.kind = T::Star; break;
            case '/': t.kind = T::Slash; break;
            case '\\': t.kind = T::Backslash; break;
            case '^': t.kind = T::Caret; break;
            case '&': t.kind = T::Amp; break;
            // Both orders of a pair are accepted: =< is Le, => is Ge and, further down, >< is Ne.
            // The two must touch; with a blank between them they become two tokens.
            case '=':
                t.kind = T::Eq;
                if (n == QLatin1Char('<')) { t.kind = T::Le; ++pos; }
                else if (n == QLatin1Char('>')) { t.kind = T::Ge; ++pos; }
                break;
            case '<':
                t.kind = T::Lt;
                if (n == QLatin1Char('>')) { t.kind = T::Ne; ++pos; }
                else if (n == QLatin1Char('=')) { t.kind = T::Le; ++pos; }
                break;
            case '>':
                t.kind = T::Gt;
                if (n == QLatin1Char('=')) { t.kind = T::Ge; ++pos; }
                else if (n == QLatin1Char('<')) { t.kind = T::Ne; ++pos; }
                break;
            default: compileError(1032, t.line, t.col);
            }
            out.push_back(t);
        }
        // Added even when the text already ends with a line end, so the last statement is closed
        // too; empty text gives just these two tokens.
        Token e;
        e.kind = T::Newline;
        e.line = line;
        out.push_back(e);
        e.kind = T::Eof;
        out.push_back(e);
        return out;
    }

private:
    const QString &src;
    int pos = 0;
    int line = 1;
    int lineStart = 0;
    void newLine()
    {
        ++line;
        lineStart = pos;
    }
    // Stops short of the line end, so the next round of run() still yields the Newline that closes
    // the statement.
    void skipComment()
    {
        while (pos < src.size() && src[pos] != QLatin1Char('\n') && src[pos] != QLatin1Char('\r'))
            ++pos;
    }
    // Moves pos only on success, so a false result leaves the underscore to the caller. Spaces and
    // tabs may follow it, and the end of the text counts as a line end.
    bool continuation()
    {
        int p = pos + 1;
        while (p < src.size() && (src[p] == QLatin1Char(' ') || src[p] == QLatin1Char('\t')))
            ++p;
        if (p < src.size() && src[p] != QLatin1Char('\r') && src[p] != QLatin1Char('\n'))
            return false;
        if (p < src.size() && src[p] == QLatin1Char('\r'))
            ++p;
        if (p < src.size() && src[p] == QLatin1Char('\n'))
            ++p;
        pos = p;
        newLine();
        return true;
    }
    // A sign is never part of the number: -5 is a Minus and a Number. Just one dot is taken, so
    // 1.5.3 gives 1.5 and then .3.
    void number(Token &t)
    {
        int b = pos;
        while (pos < src.size() && src[pos].isDigit())
            ++pos;
        bool isFloat = false;
        if (pos < src.size() && src[pos] == QLatin1Char('.')) {
            isFloat = true;
            ++pos;
            while (pos < src.size() && src[pos].isDigit())
                ++pos;
        }
        if (pos < src.size() && (src[pos] == QLatin1Char('e') || src[pos] == QLatin1Char('E'))) {
            // An e counts as an exponent only with a digit after it and its optional sign.
            // Otherwise pos goes back to the e, and the letter test below turns 1e or 1e+ into
            // error 1031.
            int save = pos++;
            if (pos < src.size() && (src[pos] == QLatin1Char('+') || src[pos] == QLatin1Char('-')))
                ++pos;
            if (pos < src.size() && src[pos].isDigit()) {
                isFloat = true;
                while (pos < src.size() && src[pos].isDigit())
                    ++pos;
            } else {
                pos = save;
            }
        }
        QString text = src.mid(b, pos - b);
        if (pos < src.size() && (src[pos].isLetter() || src[pos] == QLatin1Char('_')))
            compileError(1031, t.line, t.col);
        t.kind = T::Number;
        bool ok = false;
        if (!isFloat) {
            // A whole number too long for 64 bits is not an error here; it goes on as a
            // floating-point value.
            qlonglong v = text.toLongLong(&ok);
            if (ok) {
                t.value = Variant::number(v);
                return;
            }
        }
        double d = text.toDouble(&ok);
        if (!ok) {
            // Too small to hold is zero; too large is an error.
            d = std::strtod(text.toLatin1().constData(), nullptr);
            if (std::isinf(d) || std::isnan(d))
                compileError(1031, t.line, t.col);
            if (std::fabs(d) < 2.2250738585072014e-308)
                d = 0;
        }
        t.value = Variant::dbl(d);
    }
    static bool isHex(QChar c) { return c.unicode() < 128 && isxdigit(c.toLatin1()); }
    static bool isOctal(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('7'); }
    // "&H" and "&O" start a number only before a digit of their base ("x" &hi
    // joins x and hi); "&" right before an octal digit is an octal number
    // where an operand is expected.
    bool radixAhead(const std::vector<Token> &out) const
    {
        if (pos + 1 >= src.size())
            return false;
        QChar k = src[pos + 1].toUpper();
        QChar d = pos + 2 < src.size() ? src[pos + 2] : QChar();
        // The base letters are tested before the previous token is looked at, so a &hAB is a name
        // followed by the number 171, not a join.
        if (k == QLatin1Char('H'))
            return isHex(d);
        if (k == QLatin1Char('O'))
            return isOctal(d);
        if (!isOctal(src[pos + 1]))
            return false;
        if (out.empty())
            return true;
        // After a token that can end an operand, & joins: a &1 is a, & and 1. After an operator,
        // an opening parenthesis or a line end, &17 is the number 15.
        switch (out.back().kind) {
        case T::Ident: case T::Number: case T::String: case T::Date: case T::RParen: case T::True: case T::False:
        case T::Empty: case T::Null: case T::Nothing: case T::Me:
            return false;
        default:
            return true;
        }
    }
    // radixAhead must have said yes first, so at least one digit of the base follows the prefix of
    // one or two characters.
    void radixNumber(Token &t)
    {
        QChar k = src[pos + 1].toUpper();
        int base = k == QLatin1Char('H') ? 16 : 8;
        pos += k == QLatin1Char('H') || k == QLatin1Char('O') ? 2 : 1;
        int b = pos;
        while (pos < src.size() && (base == 16 ? isxdigit(src[pos].toLatin1()) && src[pos].unicode() < 128
                                               : (src[pos] >= QLatin1Char('0') && src[pos] <= QLatin1Char('7'))))
            ++pos;
        bool ok = false;
        qulonglong v = src.mid(b, pos - b).toULongLong(&ok, base);
        if (!ok || v > 0xFFFFFFFFull)
            compileError(1031, t.line, t.col);
        // An octal number runs into a digit it cannot hold ("&19").
        if (base == 8 && pos < src.size() && src[pos].isDigit())
            compileError(1002, t.line, t.col);
        // Up to four hex digits' worth folds to 16 bits (&HFFFF is -1); a
        // trailing "&" keeps the 32-bit value (&HFFFF& is 65535). The type
        // follows the value, except that &H8000 is a Long.
        bool suffix = false;
        // An & that touches the digits is taken as the suffix, so &HFF&"x" is a number and a
        // string with no operator between them.
        if (pos < src.size() && src[pos] == QLatin1Char('&')) {
            ++pos;
            suffix = true;
        }
        // The 16-bit cast extends the sign: &HFFFE is 65534 and becomes -2. Above 0xFFFF the 32
        // bits are read as signed, so &HFFFFFFFF is -1 too and is stored through Variant::integer,
        // while &H10000 goes to Variant::lng.
        const int32_t value = !suffix && v <= 0xFFFF ? int32_t(int16_t(uint16_t(v))) : int32_t(uint32_t(v));
        t.kind = T::Number;
        if (value >= -32768 && value <= 32767 && (suffix || v != 0x8000))
            t.value = Variant::integer(int16_t(value));
        else
            t.value = Variant::lng(value);
    }
};

} // namespace

std::vector<Token> lex(const QString &source)
{
    Lexer lx(source);
    return lx.run();
}

} // namespace vbs
