// Tokens of script text.
#pragma once

#include "platform/vbscript/Variant.h"

#include <vector>

namespace vbs {

enum class TokenKind : uint8_t {
    Eof, Newline, Colon, Ident, Number, String, Date,
    LParen, RParen, Comma, Dot, Plus, Minus, Star, Slash, Backslash, Caret, Amp, Eq, Ne, Lt, Gt, Le, Ge,
    // keywords
    And, ByRef, ByVal, Call, Case, Class, Const, Dim, Do, Each, Else, ElseIf, Empty, End, Eqv, Erase, Exit, False,
    For, Function, If, Imp, In, Is, Loop, Me, Mod, New, Next, Not, Nothing, Null, On, Option, Or, Private,
    Property, Public, ReDim, Select, Set, Sub, Then, To, True, Until, Wend, While, With, Xor
};

struct Token {
    TokenKind kind = TokenKind::Eof;
    QString text;
    Variant value;
    int line = 1;
    int col = 1;
    bool spaceBefore = false;
    bool continued = false;   // a line continuation came right before it
};

[[noreturn]] void compileError(int number, int line, int col);
// Splits script text into tokens; raises compile errors (1032, 1033, ...).
std::vector<Token> lex(const QString &source);

} // namespace vbs
