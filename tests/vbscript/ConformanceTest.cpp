// Language conformance table: each snippet runs through the script control
// with a host object whose Echo prints a line; the expected text (lines
// joined with '|') or the expected error number and line come from the
// VBScript language as documented.
#include "ConformanceRunner.h"

using namespace vbstest;

// Pins the subtype as well as the value, since TypeName and VarType expose it to scripts. A whole
// literal takes the narrowest type that fits: 1 is Integer, 40000 is past 32767 and becomes Long,
// and 3000000000 is past 2147483647 and becomes Double.
TEST(VbsConformance, SubtypesAndVarType)
{
    // VarType of an array is 8192 plus the element type, so Array(1), which holds Variants (12),
    // gives 8204. A Single with a Long gives Double, but with an Integer it stays Single. &HFFFF
    // folds to the 16-bit value -1 while &H10000 stays 65536. Currency ends just above
    // 922337203685477, so 922337203685478 raises 6. In the empty row the bars come from the
    // script's own text, not from joined Echo lines.
    runTable({
        {"literal types", "Echo TypeName(1) & \" \" & TypeName(40000) & \" \" & TypeName(3000000000) & \" \" & TypeName(1.5)",
         "Integer Long Double Double"},
        {"special values", "Echo TypeName(\"\") & TypeName(Empty) & TypeName(Null) & TypeName(True) & TypeName(Nothing)",
         "StringEmptyNullBooleanNothing"},
        {"vartype", "Echo VarType(1) & \",\" & VarType(\"a\") & \",\" & VarType(Array(1)) & \",\" & VarType(Null) & \",\" & VarType(#1/1/2000#)",
         "2,8,8204,1,7"},
        {"true is -1", "Echo CInt(True) & \" \" & (True + 0) & \" \" & CStr(True) & \" \" & TypeName(True + 0)", "-1 -1 True Integer"},
        {"empty is 0 and empty string", "Dim e\nEcho e + 1 & \"|\" & e & \"x\" & \"|\" & IsEmpty(e) & \"|\" & Len(e) & \"|\" & TypeName(e + e)",
         "1|x|True|0|Integer"},
        {"conversion subtypes", "Echo TypeName(CByte(200)) & TypeName(CCur(1.5)) & TypeName(CSng(1.5)) & TypeName(CDate(\"1/1/2000\")) & TypeName(CLng(1))",
         "ByteCurrencySingleDateLong"},
        {"hex literals", "Echo &HFF & \" \" & &HFFFF & \" \" & &H10000 & \" \" & TypeName(&HFFFF&)", "255 -1 65536 Long"},
        {"single with long widens to double", "Echo TypeName(CSng(1) + CLng(1)) & TypeName(CSng(1) * CLng(2)) & TypeName(CSng(1) + 1) & TypeName(CSng(1) / CLng(2))",
         "DoubleDoubleSingleDouble"},
        {"currency range", "Echo CCur(922000000000000) & \" \" & CCur(-922000000000000) + 1", "922000000000000 -921999999999999"},
        {"currency overflow", "x = CCur(922337203685478)", "", 6, 1},
        {"string arithmetic result", "Echo TypeName(\"1\" + 1) & \" \" & TypeName(1 + 1) & \" \" & TypeName(1 * 1.5)", "Double Integer Double"},
    });
}

// The two operators differ in when they convert. With + a number on either side forces addition,
// so "1" + 2 is 3 while "1" + "2" is 12, and "a" + 1 fails with 13 because the text is no number.
// With & the operands are turned into text.
TEST(VbsConformance, PlusAndConcat)
{
    // Arithmetic binds tighter than &, so 1 + 2 & 3 + 4 joins "3" and "7". Null spreads through +,
    // but & treats a single Null as empty text and gives Null when both sides are Null. Dates are
    // day counts: March 1 minus February 1 is 29 in the leap year 2024, adding 0.5 moves to noon,
    // and adding 1E+300 days leaves the date range and raises 6.
    runTable({
        {"string plus string", "Echo \"1\" + \"2\"", "12"},
        {"string plus number", "Echo \"1\" + 2", "3"},
        {"number plus decimal string", "Echo 1 + \"2.5\"", "3.5"},
        {"non-numeric string plus number", "Echo \"a\" + 1", "", 13, 1},
        {"concat converts", "Echo \"a\" & 1 & True", "a1True"},
        {"concat precedence", "Echo 1 + 2 & 3 + 4", "37"},
        {"null in concat", "Echo Null & \"x\"", "x"},
        {"null propagation", "Echo IsNull(Null + 1) & IsNull(\"a\" & Null) & IsNull(Null & Null)", "TrueFalseTrue"},
        {"empty plus string", "Dim e\nEcho e + \"s\"", "s"},
        {"date plus number", "Echo #1/31/2024# + 1", "2/1/2024"},
        {"date minus date", "Echo #3/1/2024# - #2/1/2024#", "29"},
        {"date plus fraction stays a date", "Echo #3/1/2024# + 0.5 & \" \" & TypeName(#3/1/2024# + 1.5) & \" \" & TypeName(#3/1/2024# - 1)", "3/1/2024 12:00:00 PM Date Date"},
        {"date out of range", "x = #1/1/2000# + 1E+300", "", 6, 1},
    });
}

// A comparison depends on how its operands are written as well as on their values. A number in a
// variable sorts below a string in a variable, so 9 < "10" holds by type. A numeric literal
// instead makes the comparison numeric, which is why s = 10 is True for the text "10".
TEST(VbsConformance, Comparisons)
{
    // Results are joined without separators, so StrComp's 1, 0 and -1 read "10-1". Default text
    // order is by character code, putting "B" (66) before "a" (97). Empty equals both 0 and ""
    // because it takes the kind of the other operand. True is -1 and so lies below False. Is
    // compares identity, so a fresh New C is not a, and non-objects raise 424.
    runTable({
        {"number below string", "Dim s, n\ns = \"10\"\nn = 9\nEcho (s > n) & (n < s)", "TrueTrue"},
        {"string against numeric literal", "Dim s\ns = \"10\"\nEcho (s = 10) & (s > 9)", "TrueTrue"},
        {"binary compare by default", "Echo (\"B\" < \"a\") & (\"abc\" < \"abd\") & (\"a\" = \"A\")", "TrueTrueFalse"},
        {"strcomp", "Echo StrComp(\"a\", \"A\") & StrComp(\"a\", \"A\", 1) & StrComp(\"a\", \"b\")", "10-1"},
        {"empty comparisons", "Dim e\nEcho (e = 0) & (e = \"\") & (e < 1)", "TrueTrueTrue"},
        {"null comparison", "Echo IsNull(Null = Null) & IsNull(1 < Null)", "TrueTrue"},
        {"boolean numeric", "Echo (True = -1) & (False = 0) & (True < False)", "TrueTrueTrue"},
        {"is operator", "Class C\nEnd Class\nDim a, b\nSet a = New C\nSet b = a\nEcho (a Is b) & (a Is Nothing) & (New C Is a)", "TrueFalseFalse"},
        {"is needs objects", "Echo 1 Is 2", "", 424, 1},
    });
}

// Conversions round first and check the range afterwards: CInt(32767.4) becomes 32767 and passes,
// while CInt(32768) raises 6. Arithmetic on literals widens instead of failing, so 32767 + 1 is a
// Long and 2147483647 + 1 a Double. Text that is no number gives 13, not an overflow.
TEST(VbsConformance, OverflowAndRounding)
{
    runTable({
        {"cint in range", "Echo CInt(32767.4) & \" \" & CInt(-32768)", "32767 -32768"},
        {"cint overflow", "x = 1\nx = CInt(32768)", "", 6, 2},
        {"clng overflow", "x = CLng(2147483648)", "", 6, 1},
        {"cbyte overflow", "x = CByte(256)", "", 6, 1},
        {"cbyte negative", "x = CByte(-1)", "", 6, 1},
        {"integer arithmetic widens", "Echo 32767 + 1 & \" \" & TypeName(32767 + 1) & \" \" & TypeName(2147483647 + 1)", "32768 Long Double"},
        {"cint of text", "x = CInt(\"abc\")", "", 13, 1},
        {"bankers cint", "Echo CInt(0.5) & CInt(1.5) & CInt(2.5) & CInt(-2.5)", "022-2"},
        {"bankers clng", "Echo CLng(3.5) & \" \" & CLng(4.5) & \" \" & CLng(\"6.5\")", "4 4 6"},
        {"round", "Echo Round(2.5) & \" \" & Round(3.5) & \" \" & Round(1.25, 1) & \" \" & Round(-1.5) & \" \" & Round(2.567, 2)",
         "2 4 1.2 -2 2.57"},
        {"integer division and mod", "Echo 7 \\ 2 & \" \" & -7 \\ 2 & \" \" & 7 Mod 3 & \" \" & -7 Mod 3 & \" \" & 5.5 \\ 1", "3 -3 1 -1 6"},
        {"division by zero", "x = 1\nx = 5 / 0", "", 11, 2},
        {"integer division by zero", "x = 5 \\ 0", "", 11, 1},
        {"mod by zero", "x = 5 Mod 0", "", 11, 1},
        {"zero over zero", "x = 0 / 0", "", 6, 1},
    });
}

// Each expression is chosen so that a wrong grouping changes the printed result. For 2 + 3 * 4 ^ 2
// the steps are 16, 48, 50. Powers group from the left, so 2 ^ 3 ^ 2 is 8 ^ 2 = 64 and not 2 ^ 9 =
// 512.
TEST(VbsConformance, OperatorPrecedence)
{
    runTable({
        {"power before multiply", "Echo 2 + 3 * 4 ^ 2", "50"},
        {"negation of a number is its sign", "x = 2\nEcho -2 ^ 2 & \" \" & -x ^ 2 & \" \" & -3^2 & \" \" & 2 * -3 ^ 2", "4 -4 9 18"},
        {"power left to right", "Echo 2 ^ 3 ^ 2", "64"},
        {"multiply before integer division", "Echo 10 / 4 & \" \" & 10 \\ 4 * 2", "2.5 1"},
        {"mod before plus", "Echo 5 Mod 3 + 1 & \" \" & 2 * 3 Mod 4", "3 2"},
        {"not after comparison", "Echo Not 1 = 2", "True"},
        {"logical table", "Echo (True And False) & (True Or False) & (True Xor True) & (False Eqv False) & (True Imp False)",
         "FalseTrueFalseTrueFalse"},
        {"bitwise", "Echo (6 And 3) & \" \" & (6 Or 3) & \" \" & (6 Xor 3) & \" \" & (Not 0) & \" \" & (12 Eqv 10) & \" \" & (12 Imp 10)",
         "2 7 5 -1 -7 -5"},
        {"and before or", "Echo True Or True And False", "True"},
        {"null logic", "Echo IsNull(Null And True) & (Null And False) & (Null Or True) & IsNull(Not Null)", "TrueFalseTrueTrue"},
        {"unary minus twice", "Echo - -3 & \" \" & 2 * -3", "3 -6"},
    });
}

// Positions count from 1. A start of 0 or a negative length raises 5, whereas a start past the end
// is allowed and yields empty text from Mid or 0 from InStr. Asc works in the ANSI code page,
// giving 128 for the euro sign, while AscW gives its Unicode value 8364.
TEST(VbsConformance, Strings)
{
    // Hex uses the width of the value: -1 prints four digits, -32769 needs a Long and prints
    // eight. In s & Change(s) & s the first s is read as "old" before Change overwrites it by
    // reference, and the last is read afterwards, giving old!new. The temporary t & t is
    // abcdefabcdef, so Mid from 5 for 4 is "efab" and t itself must stay intact. Twenty doublings
    // of 1000 characters would pass a billion, so 14 has to stop the loop on its third line.
    runTable({
        {"left right mid", "Echo Len(\"hello\") & Left(\"hello\", 2) & Right(\"hello\", 2) & Mid(\"hello\", 2, 3) & Mid(\"hello\", 4)",
         "5heloelllo"},
        {"instr", "Echo InStr(\"hello\", \"l\") & InStr(4, \"hello\", \"l\") & InStr(\"hello\", \"z\") & InStr(\"Hello\", \"h\") & InStr(1, \"Hello\", \"h\", 1)",
         "34001"},
        {"instr edge", "Echo InStr(\"abc\", \"\") & InStr(5, \"abc\", \"a\") & IsNull(InStr(Null, \"a\"))", "10True"},
        {"instrrev", "Echo InStrRev(\"hello\", \"l\") & InStrRev(\"a.b.c\", \".\", 3) & InStrRev(\"abc\", \"x\")", "420"},
        {"replace", "Echo Replace(\"aaa\", \"a\", \"b\", 2) & \"|\" & Replace(\"aAa\", \"a\", \"x\", 1, -1, 1) & \"|\" & Replace(\"abcabc\", \"b\", \"\", 1, 1)",
         "bb|xxx|acabc"},
        {"split and join", "a = Split(\"a,,b\", \",\")\nEcho UBound(a) & \"[\" & a(1) & \"]\" & Join(a, \"-\")", "2[]a--b"},
        {"split empty", "Echo UBound(Split(\"\")) & \" \" & Split(\"a b c\", \" \", 2)(1)", "-1 b c"},
        {"split text compare", "Echo Join(Split(\"aXbxc\", \"x\", -1, 1), \",\")", "a,b,c"},
        {"trims", "Echo \"[\" & Trim(\"  x  \") & \"][\" & LTrim(\"  x \") & \"][\" & RTrim(\" x  \") & \"]\"", "[x][x ][ x]"},
        {"case and builders", "Echo UCase(\"abc\") & LCase(\"DEF\") & Space(2) & String(3, \"x\") & String(2, 65) & StrReverse(\"abc\")",
         "ABCdef  xxxAAcba"},
        {"asc and chr", "Echo Asc(\"A\") & \" \" & AscW(\"\u20ac\") & \" \" & Asc(\"\u20ac\") & \" \" & Chr(65) & ChrW(8364) & Len(Chr(0)) & (Chr(128) = ChrW(8364))",
         "65 8364 128 A\u20ac1True"},
        {"hex and oct", "Echo Hex(255) & \" \" & Hex(-1) & \" \" & Oct(8) & \" \" & Hex(65536) & \" \" & Hex(-32769)", "FF FFFF 10 10000 FFFF7FFF"},
        {"escape", "Echo Escape(\"a b+c/\u00e9\u20ac\") & \" \" & Unescape(\"%41%u20AC%zz\")", "a%20b+c/%E9%u20AC A\u20ac%zz"},
        {"negative left", "x = Left(\"abc\", -1)", "", 5, 1},
        {"mid from zero", "x = Mid(\"abc\", 0)", "", 5, 1},
        {"asc of empty", "x = Asc(\"\")", "", 5, 1},
        {"chr out of range", "x = Chr(256)", "", 5, 1},
        {"one-based positions", "s = \"abc\"\nEcho Mid(s, 1, 1) & Mid(s, 3, 1) & \"[\" & Mid(s, 4, 1) & \"]\"", "ac[]"},
        {"len of number", "Echo Len(12345) & IsNull(Len(Null))", "5True"},
        {"cutting a temporary leaves variables alone", "t = \"abcdef\"\nu = Mid(t, 2)\nv = Left(t & \"x\", 3)\nw = Right(t, 2)\nx = Mid(t & t, 5, 4)\nEcho t & \" \" & u & \" \" & v & \" \" & w & \" \" & x",
         "abcdef bcdef abc ef efab"},
        {"the left operand is read before the right one changes it",
         "Function Change(v)\nv = \"new\"\nChange = \"!\"\nEnd Function\nFunction F()\nDim s\ns = \"old\"\nF = s & Change(s) & s\nEnd Function\nEcho F()\n"
         "Function Bump()\ng = \"changed\"\nBump = \"+\"\nEnd Function\nSub Show(p)\nEcho p & Bump() & p\nEnd Sub\ng = \"orig\"\nShow g",
         "old!new|orig+changed"},
        {"string too long", "s = Space(1000)\nFor i = 1 To 20\ns = s & s\nNext", "", 14, 3},
    });
}

// Covers the text and number forms that scripts see. A Double prints with at most 15 significant
// digits, which hides the binary error in 0.1 + 0.2 and cuts 1 / 3 to fifteen threes.
TEST(VbsConformance, Conversions)
{
    // Int goes down to the next lower whole number and Fix cuts toward zero, so -1.5 gives -2 and
    // -1. Currency keeps four decimals, turning 1.23456 into 1.2346. CBool accepts numeric text
    // and the word true but rejects "yes" with 13. IsNumeric is True for Empty, yet False for Null
    // and for "". CStr refuses Null with 94, although & would accept it.
    runTable({
        {"double to string", "Echo CDbl(\"1.5\") + 1 & \" \" & CStr(0.1 + 0.2) & \" \" & CStr(1E+20) & \" \" & 1 / 3 & \" \" & 1E-07",
         "2.5 0.3 1E+20 0.333333333333333 1E-07"},
        {"cbool", "Echo CBool(\"true\") & CBool(0) & CBool(\"1\") & CBool(-5)", "TrueFalseTrueTrue"},
        {"cbool of text", "x = CBool(\"yes\")", "", 13, 1},
        {"int and fix", "Echo Int(-1.5) & \" \" & Fix(-1.5) & \" \" & Int(1.9) & \" \" & Abs(-3) & \" \" & Sgn(-2) & Sgn(0)", "-2 -1 1 3 -10"},
        {"isnumeric", "Echo IsNumeric(\"12\") & IsNumeric(\" 1e3 \") & IsNumeric(\"abc\") & IsNumeric(Empty) & IsNumeric(Null) & IsNumeric(\"\")",
         "TrueTrueFalseTrueFalseFalse"},
        {"type tests", "Echo IsDate(\"1/1/2020\") & IsDate(\"hello\") & IsArray(Array()) & IsObject(Nothing) & IsEmpty(\"\")",
         "TrueFalseTrueTrueFalse"},
        {"currency", "Echo CCur(1.23456) & \" \" & TypeName(CCur(1) + 1)", "1.2346 Currency"},
        {"cstr of null", "x = CStr(Null)", "", 94, 1},
        {"cdate", "Echo CDate(\"2024-02-10\") - CDate(\"2024-02-01\") & \" \" & CDate(\"Feb 3, 2024\")", "9 2/3/2024"},
    });
}

// The number in a Dim is the highest index, not the element count: Dim a(3) has elements 0 to 3,
// and index 3 on Dim a(2) raises 9. Arrays are values, so after b = a a write to b(0) leaves a(0)
// unchanged.
TEST(VbsConformance, Arrays)
{
    // A fixed array cannot be resized (10), and an array declared with empty parentheses has no
    // bounds until ReDim (9). Erase on a fixed array empties the elements and keeps the bound.
    // Preserve may change the last dimension while the earlier one and its contents stay. In the
    // last row Shrink resizes the array while its own subscript is being worked out, so the
    // element must be fetched from storage that still exists after the call.
    runTable({
        {"fixed array", "Dim a(3)\na(0) = \"x\"\nEcho UBound(a) & LBound(a) & a(0) & IsEmpty(a(1))", "30xTrue"},
        {"redim preserve", "Dim a()\nReDim a(2)\na(2) = 5\nReDim Preserve a(4)\nEcho UBound(a) & a(2)", "45"},
        {"redim clears", "ReDim a(1)\na(0) = 1\nReDim a(3)\nEcho IsEmpty(a(0))", "True"},
        {"two dimensions", "Dim m(2, 3)\nm(1, 2) = 7\nEcho UBound(m, 1) & UBound(m, 2) & m(1, 2)", "237"},
        {"preserve keeps leading dimensions", "ReDim m(1, 1)\nm(1, 1) = 4\nReDim Preserve m(1, 3)\nEcho m(1, 1) & UBound(m, 2)", "43"},
        {"subscript out of range", "Dim a(2)\nx = a(3)", "", 9, 2},
        {"fixed array redim", "Dim a(2)\nReDim a(5)", "", 10, 2},
        {"value semantics", "a = Array(1, 2)\nb = a\nb(0) = 9\nEcho a(0) & b(0)", "19"},
        {"filter", "Echo Join(Filter(Array(\"apple\", \"bob\", \"grape\"), \"ap\"), \",\") & \"|\" & Join(Filter(Array(\"a\", \"b\"), \"a\", False))",
         "apple,grape|b"},
        {"empty array", "a = Array()\nEcho UBound(a)", "-1"},
        {"undimensioned array", "Dim a()\nx = UBound(a)", "", 9, 2},
        {"erase", "Dim a(2)\na(1) = 5\nErase a\nEcho IsEmpty(a(1)) & UBound(a)", "True2"},
        {"array in array", "a = Array(Array(1, 2), 3)\nEcho a(0)(1) & UBound(a(0))", "21"},
        {"for each over array", "For Each x In Array(1, \"b\", 3)\ns = s & x\nNext\nEcho s", "1b3"},
        {"ubound of non array", "x = UBound(5)", "", 13, 1},
        {"index that replaces the array", "Function Shrink()\nReDim a(0)\nShrink = 0\nEnd Function\nReDim a(5)\na(3) = 7\nx = a(Shrink())\nEcho IsEmpty(x) & UBound(a)",
         "True0"},
    });
}

// The counter of a finished For loop holds the first value past the limit: 10 To 1 Step -3 visits
// 10, 7, 4, 1 and leaves -2. A loop that is never entered still assigns the start value, so 1 To 0
// leaves 1.
TEST(VbsConformance, Loops)
{
    // Next adds the step to whatever the variable holds, so a body that adds 4 goes 1, 5, 6, 10,
    // 11 and ends after two passes. Exit For leaves just the inner loop, giving one count per
    // outer pass, while Exit Do jumps out through an enclosed While. Misplaced or unclosed blocks
    // are compile errors: the loop without Next contains an Echo but must print nothing. Their
    // line is left at 0 and so is not compared.
    runTable({
        {"for with negative step", "For i = 10 To 1 Step -3\ns = s & i & \",\"\nNext\nEcho s & i", "10,7,4,1,-2"},
        {"for not entered", "For i = 1 To 0\nEcho \"never\"\nNext\nEcho i", "1"},
        {"for with fraction step", "For x = 0 To 1 Step 0.25\nn = n + 1\nNext\nEcho n", "5"},
        {"exit for", "For i = 1 To 10\nIf i = 3 Then Exit For\nNext\nEcho i", "3"},
        {"nested exit for", "For i = 1 To 3\nFor j = 1 To 3\nIf j = 2 Then Exit For\nn = n + 1\nNext\nNext\nEcho n", "3"},
        {"do while", "i = 0\nDo While i < 3\ni = i + 1\nLoop\nEcho i", "3"},
        {"loop until", "i = 0\nDo\ni = i + 1\nLoop Until i >= 5\nEcho i", "5"},
        {"do until", "i = 10\nDo Until i < 5\ni = i - 2\nLoop\nEcho i", "4"},
        {"loop while runs once", "i = 0\nDo\ni = i + 1\nLoop While i < 0\nEcho i", "1"},
        {"exit do", "Do\nn = n + 1\nIf n = 4 Then Exit Do\nLoop\nEcho n", "4"},
        {"while wend", "While i < 3\ni = i + 1\nWend\nEcho i", "3"},
        {"exit do passes through while", "Do\nWhile True\nn = n + 1\nIf n = 2 Then Exit Do\nWend\nLoop\nEcho n", "2"},
        {"exit do outside do", "While True\nExit Do\nWend", "", 1039},
        {"loop counter written in body", "For i = 1 To 10\ni = i + 4\nn = n + 1\nNext\nEcho n & \" \" & i", "2 11"},
        {"colon separated loop", "For i = 1 To 3 : s = s & i : Next : Echo s", "123"},
        {"exit for outside loop", "Exit For", "", 1039},
        {"next without for", "Next", "", 1055},
        {"for without next", "For i = 1 To 3\nEcho i", "", 1020},
    });
}

// Covers block and one-line forms of If. In the one-line form every statement after Else, up to
// the end of the line, belongs to the Else part, and with x = 1 both "b" and "c" are printed. A
// Null condition takes the Else branch and raises no error.
TEST(VbsConformance, Conditionals)
{
    // Select Case runs the first arm that matches. The five values give low for 1, range for 4,
    // other for 9, big for 20 and text for "x". The arm for "x" stands before Is > 10, so the text
    // is matched before it would be compared with a number. The blocks with a missing Then or End
    // If contain an Echo, and the empty expected output shows that nothing ran.
    runTable({
        {"block if", "x = 5\nIf x > 3 Then\nEcho \"big\"\nElseIf x > 1 Then\nEcho \"mid\"\nElse\nEcho \"small\"\nEnd If", "big"},
        {"elseif", "x = 2\nIf x > 3 Then\nEcho \"big\"\nElseIf x > 1 Then\nEcho \"mid\"\nElse\nEcho \"small\"\nEnd If", "mid"},
        {"one-line if else", "x = 1\nIf x = 2 Then Echo \"a\" Else Echo \"b\" : Echo \"c\"", "b|c"},
        {"one-line if with several statements", "If True Then Echo \"a\" : Echo \"b\"\nEcho \"c\"", "a|b|c"},
        {"null condition is false", "If Null Then Echo \"y\" Else Echo \"n\"", "n"},
        {"select case forms", "For Each v In Array(1, 4, 9, 20, \"x\")\nSelect Case v\nCase 1, 2\nEcho \"low\"\nCase 3 To 5\nEcho \"range\"\n"
                              "Case \"x\"\nEcho \"text\"\nCase Is > 10\nEcho \"big\"\nCase Else\nEcho \"other\"\nEnd Select\nNext",
         "low|range|other|big|text"},
        {"select on strings", "Select Case \"b\"\nCase \"a\"\nEcho 1\nCase \"b\", \"c\"\nEcho 2\nEnd Select", "2"},
        {"missing end if", "If True Then\nEcho 1", "", 1014},
        {"missing then", "If True\nEcho 1\nEnd If", "", 1017},
    });
}

// Parameters are by reference unless marked ByVal, so a callee can change the caller's variable.
// Parentheses around a lone argument turn it into an expression and pass a copy: Inc (x) leaves 1,
// then Call Inc(x) gives 2 and Inc x gives 3.
TEST(VbsConformance, Procedures)
{
    // In Show (1) + 2, 3 the parentheses open the first argument rather than an argument list, so
    // Show receives 3 and 3. Array elements are passed by reference too: Swap gives 2 and 1, and
    // with (a(0)) copied only the second element changes, giving "22". Grow holds a reference to
    // arr(2) while it shrinks arr to one element, so its later write to v must not land in
    // released storage. Calling an undefined name with an argument is a run-time 13.
    runTable({
        {"byref and byval", "Sub Inc(ByRef a, ByVal b)\na = a + 1\nb = b + 1\nEnd Sub\nx = 1\ny = 1\nInc x, y\nEcho x & y", "21"},
        {"parentheses pass by value", "Sub Inc(a)\na = a + 1\nEnd Sub\nx = 1\nInc (x)\nEcho x\nCall Inc(x)\nEcho x\nInc x\nEcho x", "1|2|3"},
        {"call with parenthesised first argument", "Sub Show(a, b)\nEcho a & \",\" & b\nEnd Sub\nShow (1) + 2, 3", "3,3"},
        {"function result", "Function Sq(n)\nSq = n * n\nEnd Function\nEcho Sq(7) & TypeName(Sq(2))", "49Integer"},
        {"function without value", "Function F()\nEnd Function\nEcho IsEmpty(F())", "True"},
        {"exit function keeps value", "Function F(n)\nF = 1\nIf n > 0 Then Exit Function\nF = 2\nEnd Function\nEcho F(1) & F(0)", "12"},
        {"recursion", "Function Fib(n)\nIf n < 2 Then\nFib = n\nElse\nFib = Fib(n - 1) + Fib(n - 2)\nEnd If\nEnd Function\nEcho Fib(15)", "610"},
        {"wrong argument count", "Sub S(a)\nEnd Sub\nS 1, 2", "", 450, 3},
        {"exit sub", "Sub S()\nEcho 1\nExit Sub\nEcho 2\nEnd Sub\nS", "1"},
        {"locals are separate", "x = 1\nSub S()\nDim x\nx = 5\nEnd Sub\nS\nEcho x", "1"},
        {"globals from procedures", "x = 1\nSub S()\nx = 5\nEnd Sub\nS\nEcho x", "5"},
        {"procedure defined later", "Echo Later(2)\nFunction Later(v)\nLater = v * 3\nEnd Function", "6"},
        {"array element argument", "Sub S(v)\nEcho v\nEnd Sub\na = Array(7, 8)\nS a(1)", "8"},
        {"array elements by reference", "Sub Swap(x, y)\nDim t\nt = x\nx = y\ny = t\nEnd Sub\na = Array(1, 2)\nSwap a(0), a(1)\nEcho a(0) & a(1)\nSwap (a(0)), a(1)\nEcho a(0) & a(1)",
         "21|22"},
        {"element argument without parentheses is by reference", "Sub Inc(v)\nv = v + 1\nEnd Sub\nFunction Id(v)\nId = v\nEnd Function\na = Array(1, 5)\nInc a(0)\nInc a(1) : Echo a(0) & a(1)\nInc Id(a(0))\nInc (a(0))\nEcho a(0)",
         "26|2"},
        {"element argument survives a resize", "Sub Grow(v)\nReDim Preserve arr(0)\nv = 5\nEnd Sub\nReDim arr(3)\nGrow arr(2)\nEcho UBound(arr)", "0"},
        {"call undefined", "Undefined 1", "", 13, 1},
        {"private and public", "Private Function P()\nP = 1\nEnd Function\nPublic Sub Q()\nEcho P()\nEnd Sub\nQ", "1"},
        {"const", "Const A = 5, B = \"x\"\nEcho A & B\nSub S()\nConst L = 2\nEcho A * L\nEnd Sub\nS", "5x|10"},
        {"const assignment", "Const A = 5\nA = 6", "", 501, 2},
        {"getref", "Function Twice(v)\nTwice = v * 2\nEnd Function\nSet f = GetRef(\"Twice\")\nEcho f(21)", "42"},
    });
}

// Covers class members, object lifetime and default members. Class_Terminate prints a line, which
// makes the moment of release part of the expected output.
TEST(VbsConformance, Classes)
{
    const char *cls = "Class Counter\n"
                      "  Private m\n"
                      "  Public Name\n"
                      "  Public Items(2)\n"
                      "  Private Sub Class_Initialize()\n    m = 10\n  End Sub\n"
                      "  Private Sub Class_Terminate()\n    Echo \"bye \" & Name\n  End Sub\n"
                      "  Public Default Property Get Value()\n    Value = m\n  End Property\n"
                      "  Public Property Let Value(v)\n    m = v\n  End Property\n"
                      "  Public Function Add(n)\n    m = m + n\n    Set Add = Me\n  End Function\n"
                      "  Public Sub Bump()\n    Add 1\n  End Sub\n"
                      "End Class\n";
    // Puts the class prelude in front of a body. The lambda returns a bare pointer because Case
    // stores its code as const char * and does not own the text.
    auto with = [cls](const char *body) {
        // Static storage keeps the joined text alive after the lambda returns, until runTable has
        // read it.
        static std::vector<std::string> keep;
        keep.push_back(std::string(cls) + body);
        return keep.back().c_str();
    };
    // The last "bye " comes from a global object released by sc.Reset() in runUnits, which runs
    // before the lines are joined. That is why it appears even after a failed statement such as
    // c.m. Setting c to Nothing releases it earlier, so "bye a" comes before "after". Without Set
    // an object yields its default value: x = c stores 10 and x + c is 20. An object with no
    // default raises 438, Nothing raises 91, and a member call on Nothing raises 424.
    runTable({
        {"initialize and property get", with("Set c = New Counter\nEcho c.Value"), "10|bye "},
        {"property let", with("Set c = New Counter\nc.Value = 3\nEcho c.Value"), "3|bye "},
        {"default property", with("Set c = New Counter\nx = c\nEcho x + c"), "20|bye "},
        {"method chaining with me", with("Set c = New Counter\nEcho c.Add(1).Add(2).Value"), "13|bye "},
        {"method calls method", with("Set c = New Counter\nc.Bump\nEcho c"), "11|bye "},
        {"public field and array field", with("Set c = New Counter\nc.Name = \"n\"\nc.Items(1) = 5\nEcho c.Name & c.Items(1) & UBound(c.Items)\nc.Name = \"\""),
         "n52|bye "},
        {"terminate on release", with("Set c = New Counter\nc.Name = \"a\"\nSet c = Nothing\nEcho \"after\""), "bye a|after"},
        {"private member", with("Set c = New Counter\nx = c.m"), "bye ", 438, 26},
        {"unknown member", with("Set c = New Counter\nc.Nope"), "bye ", 438, 26},
        {"typename", with("Set c = New Counter\nEcho TypeName(c) & IsObject(c)\nSet c = Nothing"), "CounterTrue|bye "},
        {"set required", "Set x = 5", "", 424, 1},
        {"object without default as value", "Class C\nEnd Class\nDim o\nSet o = New C\nx = o", "", 438, 5},
        {"member on nothing", "Dim o\nSet o = Nothing\no.Go", "", 424, 3},
        {"nothing as value", "x = Nothing", "", 91, 1},
        {"undefined class", "Set x = New Missing", "", 506, 1},
        {"property set", "Class H\nPrivate o\nProperty Set Obj(v)\nSet o = v\nEnd Property\nProperty Get Obj()\nSet Obj = o\nEnd Property\nEnd Class\n"
                         "Set hv = New H\nSet hv.Obj = New H\nEcho TypeName(hv.Obj)",
         "H"},
        {"byref through methods", "Class K\nSub Twice(v)\nv = v * 2\nEnd Sub\nEnd Class\nSet kv = New K\nx = 4\nkv.Twice x\nEcho x", "8"},
        {"default member of an object in a field", "Class F\nPublic D\nEnd Class\nSet fv = New F\nSet fv.D = CreateObject(\"Scripting.Dictionary\")\nfv.D(\"k\") = 3\n"
                                                   "With fv\n.D(\"j\") = 4\nEnd With\nEcho fv.D(\"k\") & fv.D(\"j\") & fv.D.Count",
         "342"},
        {"with block", "Class P\nPublic A, B\nEnd Class\nSet pv = New P\nWith pv\n.A = 1\n.B = .A + 1\nEnd With\nEcho pv.A & pv.B", "12"},
    });
}

// Under Resume Next execution continues with the next statement of the procedure that has the
// handler. Bad has none, so its remaining Echo is skipped and the caller goes on after the call
// with Err still 11. On Error GoTo 0 clears Err and lets the next error end the script.
TEST(VbsConformance, ErrorHandling)
{
    runTable({
        {"resume next", "On Error Resume Next\nx = 1 / 0\nEcho Err.Number & \" \" & Err.Description\nErr.Clear\nEcho Err.Number",
         "11 Division by zero|0"},
        {"goto 0 restores", "On Error Resume Next\nx = 1 / 0\nOn Error GoTo 0\nEcho Err.Number\nx = 1 / 0", "0", 11, 5},
        {"raise custom", "On Error Resume Next\nErr.Raise vbObjectError + 1, \"mine\", \"custom text\"\nEcho Err.Number - vbObjectError & \" \" & Err.Source & \" \" & Err.Description",
         "1 mine custom text"},
        {"raise with help file and context", "On Error Resume Next\nErr.Raise 1000, \"s\", \"d\", \"h.chm\", 7\nEcho Err.HelpFile & \" \" & Err.HelpContext\nx = 1 / 0\nEcho Err.Number & \"[\" & Err.HelpFile & \"]\" & Err.HelpContext",
         "h.chm 7|11[]0"},
        {"raise standard text", "On Error Resume Next\nErr.Raise 13\nEcho Err.Description", "Type mismatch"},
        {"raise unhandled", "Echo 1\nErr.Raise 9999, \"src\", \"boom\"", "1", 9999, 2},
        {"error in callee continues in caller", "Sub Bad()\nx = 1 / 0\nEcho \"not here\"\nEnd Sub\nOn Error Resume Next\nBad\nEcho \"after \" & Err.Number",
         "after 11"},
        {"resume next in callee", "Sub S()\nOn Error Resume Next\nx = 1 / 0\nEcho \"in \" & Err.Number\nEnd Sub\nS\nEcho \"out\"", "in 11|out"},
        {"exit sub clears err", "Sub S()\nOn Error Resume Next\nx = 1 / 0\nExit Sub\nEnd Sub\nOn Error Resume Next\nS\nEcho Err.Number", "0"},
        {"exit function clears err", "Function F()\nOn Error Resume Next\nx = 1 / 0\nF = Err.Number\nExit Function\nEnd Function\nOn Error Resume Next\nEcho F() & \" \" & Err.Number", "11 0"},
        {"error line inside procedure", "Sub S()\nDim a\n\na = 1 / 0\nEnd Sub\nS", "", 11, 4},
        {"object required has the bare text in Err", "On Error Resume Next\nDim o\no.x = 1\nEcho Err.Number & \" \" & Err.Description", "424 Object required"},
        {"undefined variable has the bare text in Err", "Option Explicit\nOn Error Resume Next\nx = 1\nEcho Err.Number & \" \" & Err.Description", "500 Variable is undefined"},
        {"err number default property", "On Error Resume Next\nx = CInt(\"z\")\nEcho Err", "13"},
        {"undefined variable with option explicit", "Option Explicit\nDim a\na = 1\nb = 2", "", 500, 4},
        {"redim declares in a procedure", "Option Explicit\nDim g()\nSub S()\nReDim b(2)\nb(0) = 1\nReDim g(1)\ng(1) = b(0) + 1\nEnd Sub\nS\nEcho UBound(g) & g(1)", "12"},
        {"option explicit reads", "Option Explicit\nEcho c", "", 500, 2},
    });
}

// Execute runs text in the scope of its caller, and ExecuteGlobal runs it at module level. Eval
// takes an expression, so "x = 5" is a comparison there and an assignment in Execute.
TEST(VbsConformance, DynamicCode)
{
    // A Sub defined through Execute inside a procedure becomes global and does not see that
    // procedure's locals: Eval reads the local X, while Proc2 prints the global one. A Dim run by
    // Execute adds a local that lasts until the procedure ends, so v is Empty at module level
    // afterwards. Calling S twice shows that each call can declare w anew. Text that does not
    // parse raises 1002, and a number instead of text raises 13.
    runTable({
        {"execute at module level", "Execute \"x = 5\"\nEcho x", "5"},
        {"execute sees locals", "Function F()\nDim a\na = 2\nExecute \"a = a * 10\"\nF = a\nEnd Function\nEcho F()", "20"},
        {"executeglobal defines", "ExecuteGlobal \"Function G(x) : G = x + 1 : End Function\"\nEcho G(1)", "2"},
        {"eval compares", "x = 5\nEcho Eval(\"x = 5\") & Eval(\"x * 2\")", "True10"},
        {"eval in procedure", "Function F(a)\nF = Eval(\"a + 1\")\nEnd Function\nEcho F(41)", "42"},
        {"procedure defined by execute in a procedure has global scope",
         "Dim X\nX = \"Global\"\nSub Proc1\nDim X\nX = \"Local\"\nExecute \"Sub Proc2: Echo X: End Sub\"\nEcho Eval(\"X\")\nProc2\nEnd Sub\nProc1", "Local|Global"},
        {"execute syntax error", "Execute \"x = (\"", "", 1002, 1},
        {"eval syntax error", "x = Eval(\"1 +\")", "", 1002, 1},
        {"execute needs text", "Execute 123", "", 13, 1},
        {"execute declares for the rest of the procedure",
         "Sub S()\nExecute \"Dim v : v = 20\"\nEcho v\nExecute \"v = v + 1\"\nEcho Eval(\"v\")\nEnd Sub\nS\nEcho IsEmpty(v)", "20|21|True"},
        {"execute declares a name the procedure does not use", "Sub S()\nExecute \"Dim w : w = 3\"\nEcho Eval(\"w * 2\")\nEnd Sub\nS\nS", "6|6"},
    });
}

// Covers the lexical rules: continuation with an underscore, comments with an apostrophe or Rem,
// colons between statements, names that ignore case, and brackets that allow a space in a name.
TEST(VbsConformance, Syntax)
{
    // Each syntax error has its own number: 1033 for an open string, 1006 for a missing closing
    // parenthesis and 1023 for a missing expression. Item and Add must be accepted as member names
    // after a dot. A carriage return followed by a line feed ends one line.
    runTable({
        {"line continuation", "x = 1 + _\n    2\nEcho x", "3"},
        {"comments", "Echo 1 ' a comment\nRem another\nEcho 2 : Rem trailing", "1|2"},
        {"colons", "a = 1 : b = 2 : Echo a + b", "3"},
        {"case insensitive names", "DIM Foo\nfoo = 3\nECHO FOO", "3"},
        {"bracketed identifier", "[my var] = 4\nEcho [my var]", "4"},
        {"call keyword forms", "Sub S(a)\nEcho a\nEnd Sub\nCall S(1)\nS 2\nS(3)", "1|2|3"},
        {"unterminated string", "Echo \"abc", "", 1033, 1},
        {"missing paren", "x = (1 + 2", "", 1006, 1},
        {"expected expression", "x = ", "", 1023, 1},
        {"keyword member names", "Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"k\", 1\nEcho d.Item(\"k\")", "1"},
        {"crlf line ends", "x = 1\r\nEcho x\r\n", "1"},
    });
}

// The built-in constants are printed in joined groups: vbYes, vbNo, vbOK and vbCancel are 6, 7, 1
// and 2 and read "6712". The comparisons are in parentheses because & binds tighter than = and
// would otherwise join the pieces first.
TEST(VbsConformance, Constants)
{
    // vbObjectError is the bit pattern 80040000 read as a signed 32-bit number: 2147745792 minus
    // 4294967296 is -2147221504. vbNullString has length 0, while vbNullChar is one character with
    // code 0.
    runTable({
        {"text constants", "Echo Len(vbCrLf) & (vbCrLf = vbCr & vbLf) & (vbTab = Chr(9)) & (vbNewLine = vbCrLf) & Len(vbNullString) & Asc(vbNullChar)",
         "2TrueTrueTrue00"},
        {"numeric constants", "Echo vbYes & vbNo & vbOK & vbCancel & \" \" & vbYesNo & \" \" & vbTextCompare & vbBinaryCompare & \" \" & vbSunday & vbSaturday & \" \" & vbString & \" \" & vbArray",
         "6712 4 10 17 8 8192"},
        {"object error base", "Echo vbObjectError & \" \" & Hex(vbObjectError) & \" \" & (vbTrue = True)", "-2147221504 80040000 True"},
    });
}

// Floating results are reduced to forms that print the same each time: Exp(1) * 1000 is cut to
// 2718, and Atn(1) * 4 shows pi in 15 digits. Arguments outside a function's domain, such as
// Sqr(-1) and Log(0), raise 5.
TEST(VbsConformance, MathFunctions)
{
    // A negative argument to Rnd fixes the seed. It comes before Randomize 5 because Randomize
    // alone does not restart the sequence: with the same state and the same seed, a and b must
    // agree. Rnd(0) returns the last number again, so two calls in a row are equal.
    runTable({
        {"basic math", "Echo Sqr(16) & \" \" & Int(Exp(1) * 1000) & \" \" & Log(1) & \" \" & Atn(1) * 4 & \" \" & Round(Sin(0) + Cos(0) + Tan(0))",
         "4 2718 0 3.14159265358979 1"},
        {"sqr negative", "x = Sqr(-1)", "", 5, 1},
        {"log zero", "x = Log(0)", "", 5, 1},
        {"rnd repeat", "x = Rnd(-1)\nRandomize 5\na = Rnd\nx = Rnd(-1)\nRandomize 5\nb = Rnd\nEcho (a = b) & (a >= 0 And a < 1) & (Rnd(0) = Rnd(0))", "TrueTrueTrue"},
        {"rnd sequence", "x = Rnd(-3)\na = Rnd\nx = Rnd(-3)\nEcho (a = Rnd) & (TypeName(a))", "TrueSingle"},
    });
}

// DateSerial carries parts that are out of range: February 30, 2024 becomes March 1, month 13 is
// January of the next year, and day 0 is the last day of the month before. DateAdd by months stops
// at the month's end instead, so January 31 plus one month is February 29.
TEST(VbsConformance, DatesAndTimes)
{
    // DateDiff counts boundaries crossed and not full periods, so December 31 to January 1 is one
    // year. A date value of 0 is December 30, 1899 and prints just its time, while TimeSerial(24,
    // 0, 0) reaches day 1 and prints as 12/31/1899. On other days a midnight time is left out.
    // Weekday counts from Sunday unless told otherwise: Monday is 2 by default and 1 with
    // vbMonday.
    runTable({
        {"dateserial rolls over", "Echo DateSerial(2024, 2, 30) & \" \" & DateSerial(2023, 13, 1) & \" \" & DateSerial(2024, 3, 0)", "3/1/2024 1/1/2024 2/29/2024"},
        {"parts", "d = #3/15/2024 14:30:05#\nEcho Year(d) & \"-\" & Month(d) & \"-\" & Day(d) & \" \" & Hour(d) & \":\" & Minute(d) & \":\" & Second(d)", "2024-3-15 14:30:5"},
        {"weekday names", "Echo Weekday(#1/15/2024#) & WeekdayName(2) & MonthName(1, True) & Weekday(#1/15/2024#, vbMonday)", "2MondayJan1"},
        {"dateadd month end", "Echo DateAdd(\"m\", 1, #1/31/2024#) & \" \" & DateAdd(\"d\", -1, #3/1/2024#) & \" \" & DateAdd(\"h\", 3, #1/1/2024 23:00#)",
         "2/29/2024 2/29/2024 1/2/2024 2:00:00 AM"},
        {"datediff", "Echo DateDiff(\"d\", #1/1/2024#, #3/1/2024#) & \" \" & DateDiff(\"yyyy\", #12/31/2023#, #1/1/2024#) & \" \" & DateDiff(\"m\", #1/31/2024#, #2/1/2024#) & \" \" & DateDiff(\"n\", #1/1/2024 10:00#, #1/1/2024 11:30#)",
         "60 1 1 90"},
        {"datepart", "Echo DatePart(\"q\", #5/1/2024#) & \" \" & DatePart(\"y\", #2/1/2024#) & \" \" & DatePart(\"w\", #1/14/2024#)", "2 32 1"},
        {"timeserial", "Echo TimeSerial(14, 30, 0) & \" \" & TimeSerial(0, 90, 0)", "2:30:00 PM 1:30:00 AM"},
        {"day zero shows only the time", "Echo TimeSerial(0, 0, 0) & \"|\" & CDate(0) & \"|\" & TimeValue(\"00:00\") & \"|\" & TimeSerial(24, 0, 0)",
         "12:00:00 AM|12:00:00 AM|12:00:00 AM|12/31/1899"},
        {"date literal with time", "Echo #1/15/2024 14:30:05#", "1/15/2024 2:30:05 PM"},
        {"formatdatetime", "d = #1/15/2024 14:05:09#\nEcho FormatDateTime(d, vbLongDate) & \"|\" & FormatDateTime(d, vbShortDate) & \"|\" & FormatDateTime(d, vbLongTime) & \"|\" & FormatDateTime(d, vbShortTime)",
         "Monday, January 15, 2024|1/15/2024|2:05:09 PM|14:05"},
        {"datevalue and timevalue", "Echo DateValue(\"March 5, 2024\") & \" \" & TimeValue(\"3:04:05 PM\")", "3/5/2024 3:04:05 PM"},
        {"now types", "Echo TypeName(Now) & TypeName(Date) & TypeName(Time) & TypeName(Timer) & (Int(Now) = Date)", "DateDateDateSingleTrue"},
        {"bad date", "x = CDate(\"not a date\")", "", 13, 1},
    });
}

// The Format functions default to two decimals, digit grouping and a leading zero. Their optional
// arguments are, in order, the digits, the leading zero, parentheses for negatives, and grouping,
// with -1 for on and 0 for off.
TEST(VbsConformance, Formatting)
{
    // FormatNumber(0.5, 2, 0) drops the leading zero and gives .50, and FormatNumber(1234.5, 1, ,
    // , 0) skips two arguments to switch off grouping. With parentheses on, -5 prints as (5).
    // FormatPercent multiplies by 100 first, so 0.256 becomes 25.60%.
    runTable({
        {"formatnumber", "Echo FormatNumber(1234567.891) & \"|\" & FormatNumber(0.6, 0) & \"|\" & FormatNumber(-1234.5, 1) & \"|\" & FormatNumber(0.5, 2, 0) & \"|\" & FormatNumber(1234.5, 1, , , 0)",
         "1,234,567.89|1|-1,234.5|.50|1234.5"},
        {"formatnumber parentheses", "Echo FormatNumber(-5, 0, , -1)", "(5)"},
        {"formatpercent", "Echo FormatPercent(0.256) & \" \" & FormatPercent(1, 0)", "25.60% 100%"},
        {"formatcurrency", "Echo FormatCurrency(1234.5) & \" \" & FormatCurrency(3, 0)", "$1,234.50 $3"},
    });
}

// Covers matching, match collections and replacement. FirstIndex counts from 0, unlike the string
// functions: in "a12 b3 c" the match b3 is at 4. Without Global, Execute returns one match and
// Replace changes the first one alone.
TEST(VbsConformance, RegExpObject)
{
    runTable({
        {"test and ignorecase", "Set r = New RegExp\nr.Pattern = \"^ab+c$\"\nEcho r.Test(\"abbc\") & r.Test(\"ABC\")\nr.IgnoreCase = True\nEcho r.Test(\"ABC\")",
         "TrueFalse|True"},
        {"execute matches", "Set r = New RegExp\nr.Pattern = \"(\\w)(\\d+)\"\nr.Global = True\nSet ms = r.Execute(\"a12 b3 c\")\nEcho ms.Count\n"
                            "For Each m In ms\nEcho m.Value & \"@\" & m.FirstIndex & \"/\" & m.Length & \" \" & m.SubMatches(0) & m.SubMatches.Item(1)\nNext\nEcho ms(1)",
         "2|a12@0/3 a12|b3@4/2 b3|b3"},
        {"non global executes once", "Set r = New RegExp\nr.Pattern = \"\\d\"\nEcho r.Execute(\"1 2 3\").Count & r.Replace(\"1 2 3\", \"x\")", "1x 2 3"},
        {"replace groups", "Set r = New RegExp\nr.Pattern = \"(\\w+)@(\\w+)\"\nr.Global = True\nEcho r.Replace(\"me@host you@there\", \"$2 at $1 [$&] $$\")",
         "host at me [me@host] $ there at you [you@there] $"},
        {"multiline", "Set r = New RegExp\nr.Pattern = \"^b\"\nEcho r.Test(\"a\" & vbLf & \"b\")\nr.Multiline = True\nEcho r.Test(\"a\" & vbLf & \"b\")", "False|True"},
        {"anchors", "Set r = New RegExp\nr.Pattern = \"a$\"\nEcho r.Test(\"a\" & vbLf) & r.Test(\"xa\")\nr.Pattern = \"[$]\\$\"\nEcho r.Test(\"$$\")\n"
                    "r.Pattern = \"^\\w+$\"\nr.Global = True\nr.Multiline = True\nEcho r.Execute(\"ab\" & vbCrLf & \"cd\" & vbCr & \"ef\").Count",
         "FalseTrue|True|3"},
        {"unmatched group is empty", "Set r = New RegExp\nr.Pattern = \"a(x)?\"\nEcho IsEmpty(r.Execute(\"a\")(0).SubMatches(0))", "True"},
        {"bad pattern", "Set r = New RegExp\nr.Pattern = \"(\"\nx = r.Test(\"a\")", "", 5017, 3},
    });
}

// Keys are told apart by type as well as value, so 1 and "1" differ. Reading a missing key through
// the default member adds it with an Empty item, which raises Count to 1. Remove on a missing key
// raises 32811, and Add on a present one raises 457.
TEST(VbsConformance, DictionaryObject)
{
    // The first row joins Count 2, item 5, item 2, the keys a,b and the items 5,2 into
    // "252a,b5,2". A renamed key keeps its place, so iteration after the rename gives z1b2. A
    // dictionary stored in itself forms a reference cycle, and the closing RemoveAll breaks it.
    // CompareMode is set before the first Add so that "KEY" finds "Key".
    runTable({
        {"add item count", "Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"a\", 1\nd(\"b\") = 2\nd.Item(\"a\") = 5\nEcho d.Count & d(\"a\") & d.Item(\"b\") & Join(d.Keys, \",\") & Join(d.Items, \",\")",
         "252a,b5,2"},
        {"exists and remove", "Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add 1, \"x\"\nEcho d.Exists(1) & d.Exists(\"1\")\nd.Remove 1\nEcho d.Count",
         "TrueFalse|0"},
        {"duplicate key", "Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"a\", 1\nd.Add \"a\", 2", "", 457, 3},
        {"remove missing", "Set d = CreateObject(\"Scripting.Dictionary\")\nd.Remove \"zz\"", "", 32811, 2},
        {"reading a missing key adds it", "Set d = CreateObject(\"Scripting.Dictionary\")\nx = d(\"k\")\nEcho d.Count & IsEmpty(x)", "1True"},
        {"text compare mode", "Set d = CreateObject(\"Scripting.Dictionary\")\nd.CompareMode = vbTextCompare\nd.Add \"Key\", 1\nEcho d.Exists(\"KEY\")", "True"},
        {"for each keys and key rename", "Set d = CreateObject(\"Scripting.Dictionary\")\nd.Add \"a\", 1\nd.Add \"b\", 2\nd.Key(\"a\") = \"z\"\nFor Each k In d\ns = s & k & d(k)\nNext\nEcho s\nd.RemoveAll\nEcho d.Count",
         "z1b2|0"},
        {"nested dictionaries", "Set d = CreateObject(\"Scripting.Dictionary\")\nSet d(\"a\") = CreateObject(\"Scripting.Dictionary\")\nd(\"a\")(\"b\") = 1\n"
                                "d.Item(\"a\")(\"c\") = 2\nEcho d(\"a\")(\"b\") & d(\"a\")(\"c\") & d(\"a\").Count\nd(\"a\").RemoveAll",
         "122"},
        {"objects as items", "Set d = CreateObject(\"Scripting.Dictionary\")\nSet d(\"self\") = d\nEcho TypeName(d(\"self\"))\nd.RemoveAll", "Dictionary"},
        {"other objects cannot be created", "Set x = CreateObject(\"WScript.Shell\")", "", 429, 1},
        {"getobject", "Set x = GetObject(\"x\")", "", 429, 1},
    });
}

// Collects statement forms where the boundary between tokens or blocks is easy to get wrong. Among
// them, End If, End Sub and End Class may follow a statement on the same line without a colon.
TEST(VbsConformance, StatementForms)
{
    // In "x" &hi the letter i is no hex digit, so & is the join operator and hi a variable. &o8
    // splits the same way, since 8 is no octal digit. A bare &10 is octal and gives 8. Procedures
    // declared inside a block exist even if the block never runs. Property is an ordinary name
    // outside a class, but a Property Get declaration there is error 1048. A member dot outside
    // With compiles and fails with 505 when reached.
    runTable({
        {"&h and &o need a digit of their base", "hi = \"y\"\no8 = \"z\"\nx = \"x\" &hi\nEcho x & (\"a\" &o8)", "xyaz"},
        {"number literals", "Echo 1e-400 & \" \" & &10 & \" \" & TypeName(&17&) & \" \" & &17& & \" \" & TypeName(&10)", "0 8 Integer 15 Integer"},
        {"hex literal types", "Echo TypeName(&h10&) & TypeName(&h10) & \" \" & (\"a\" & &h10)", "IntegerInteger a16"},
        {"end if after else statements", "x = 0\nIf False Then\nx = 1\nElse x = 3:End If\nEcho x", "3"},
        {"end if after else and colon", "If False Then\nx = 1\nElse:x = 3 End If\nEcho x", "3"},
        {"end if after a statement", "If True Then\nx = 3 End If\nEcho x", "3"},
        {"end sub after a statement", "Dim x\nSub S\nx = 1 End Sub\nS\nEcho x", "1"},
        {"end class after a field", "Class Box\nPublic x End Class\nSet c = New Box\nc.x = 2\nEcho c.x", "2"},
        {"one-line if with an empty else", "x = 0\nIf False Then x = 1 Else\nEcho x", "0"},
        {"then with a colon stays one line", "If False Then :\nEcho \"after\"", "after"},
        {"sub declared inside an if block", "If True Then\nSub S\nEcho \"s\"\nEnd Sub\nEnd If\nS", "s"},
        {"function declared inside a block that never runs", "If False Then\nFunction F()\nF = 2\nEnd Function\nEnd If\nEcho F()", "2"},
        {"const declared inside an if block", "If True Then\nConst K = 4\nEnd If\nEcho K", "4"},
        {"line continuation before a member dot", "Class Chain\nPublic V\nFunction Ret()\nSet Ret = Me\nEnd Function\nEnd Class\nSet o = New Chain\no.V = 7\nSet r = o.Ret() _\n    .Ret()\nEcho r.V", "7"},
        {"property as a variable and a parameter", "Property = 1\nSub S(property)\nEcho property + 1\nEnd Sub\nS Property", "2"},
        {"property as a function name", "Function Property(x)\nProperty = x * 2\nEnd Function\nEcho Property(4)", "8"},
        {"property as a class name", "Class Property\nPublic V\nEnd Class\nSet p = New Property\nEcho TypeName(p)", "Property"},
        {"property declaration outside a class", "Property Get X\nEnd Property", "", 1048, 1},
        {"me in global code compiles", "x = 1\nIf False Then Set m = Me\nEcho x", "1"},
        {"parenthesised callee", "a = Array(5, 6)\ny = (a)(1)\nEcho y", "6"},
        {"call through a parenthesised reference", "Sub Show(v)\nEcho v\nEnd Sub\nSet s = GetRef(\"Show\")\nCall (s) (3)", "3"},
        {"member dot outside with", "On Error Resume Next\n.prop = 1\nEcho Err.Number & \" \" & Err.Description", "505 Invalid or unqualified reference"},
        {"member dot outside with unhandled", "x = .prop", "", 505, 1},
    });
}

// When the head of a block fails under Resume Next, the next statement is the first one inside the
// block. A failing If or ElseIf condition therefore runs its Then part: with 1/0 as the condition,
// x ends up True.
TEST(VbsConformance, ResumeInBlockHeads)
{
    // A failing For bound runs the body once with i still Empty, which explains the two spaces in
    // the expected text, and Next then raises 92. For Each behaves alike and ends with 451. A
    // failing Do While test enters the body on every pass, so the row needs Exit Do, while a
    // failing test after Loop has the code behind the loop as its next statement and leaves it. A
    // failing Select Case test runs no arm, not even Case Else.
    runTable({
        {"error in an if condition goes into the then part", "On Error Resume Next\nx = False\nIf 1/0 Then x = True\nEcho x & \" \" & Err.Number", "True 11"},
        {"error in an elseif condition", "On Error Resume Next\nIf False Then\nEcho 1\nElseIf 1/0 Then\nEcho 2\nElse\nEcho 3\nEnd If", "2"},
        {"error in a for bound", "On Error Resume Next\nFor i = 1 To 1/0\nn = n + 1\nNext\nEcho n & \" \" & i & \" \" & Err.Number", "1  92"},
        {"for each over empty", "On Error Resume Next\nFor Each x In Empty\nn = n + 1\nEcho Err.Number\nNext\nEcho n", "451|1"},
        // The body runs once with the variable untouched; Next then finds no collection.
        {"for each over a failing expression", "On Error Resume Next\nx = \"kept\"\nFor Each x In 1/0\nn = n + 1\nEcho Err.Number\nNext\nEcho n & \" \" & x & \" \" & Err.Number",
         "11|1 kept 451"},
        {"select case test with only case else", "On Error Resume Next\nSelect Case 1/0\nCase Else\nEcho \"else\"\nEnd Select\nEcho Err.Number", "11"},
        {"select case test runs no case", "On Error Resume Next\nSelect Case 1/0\nCase 1\nEcho \"one\"\nCase Else\nEcho \"else\"\nEnd Select\nEcho Err.Number", "11"},
        {"with object", "On Error Resume Next\nWith 1/0\nEcho \"in\"\nEnd With\nEcho Err.Number", "in|11"},
        {"do while test", "On Error Resume Next\nDo While 1/0\nn = n + 1\nIf n = 3 Then Exit Do\nLoop\nEcho n & \" \" & Err.Number", "3 11"},
        {"loop until test leaves the loop", "On Error Resume Next\nDo\nn = n + 1\nLoop Until 1/0\nEcho n", "1"},
        {"without resume next the head fails", "If 1/0 Then x = 1", "", 11, 1},
    });
}

// Separates the ways built-ins treat odd arguments. Split, Replace and InStrRev reject Null with
// 94, Mid and Weekday pass it through, and the Format functions give 13. An option outside its
// allowed values, such as compare mode 10 or a count of -42, raises 5.
TEST(VbsConformance, BuiltinArguments)
{
    // CByte(True) is 255 although CByte(-1) overflows. Hex rounds 2147483647.49 down before the
    // range check and so still fits a Long. The byte functions count two bytes per character:
    // "abc" has 6 bytes and "b" starts at byte 3. SetLocale returns the previous id, which lets
    // the script restore it, and locale 1031 uses a decimal comma for printing and for reading
    // "2,5". A replacement of True is converted to "-1" and not to a word.
    runTable({
        {"split of null", "x = Split(Null)", "", 94, 1},
        {"split count below -1", "x = Split(\"a b\", \" \", -42)", "", 5, 1},
        {"split compare out of range", "x = Split(\"a b\", \" \", -1, 5)", "", 5, 1},
        {"instr compare out of range", "x = InStr(1, \"a\", \"b\", 10)", "", 5, 1},
        {"join with a null element", "x = Join(Array(1, Null))", "", 13, 1},
        {"instrrev of null", "x = InStrRev(Null, \"a\")", "", 94, 1},
        {"replace of null", "x = Replace(Null, \"a\", \"b\")", "", 94, 1},
        {"mid of null", "Echo IsNull(Mid(Null, 1)) & IsNull(Mid(Null, 2, 1))", "TrueTrue"},
        {"date functions with null", "On Error Resume Next\nx = DateSerial(Null, 1, 1) : Echo Err.Number : Err.Clear\n"
                                     "x = TimeSerial(1, Null, 1) : Echo Err.Number : Err.Clear\nx = DateAdd(\"d\", 1, Null) : Echo Err.Number & IsNull(x) : Err.Clear\n"
                                     "x = Weekday(Null) : Echo Err.Number & IsNull(x) : Err.Clear\nx = DateValue(Null) : Echo Err.Number",
         "94|94|0True|0True|94"},
        {"format functions with null", "On Error Resume Next\nx = FormatNumber(Null) : Echo Err.Number : Err.Clear\nx = FormatCurrency(Null) : Echo Err.Number : Err.Clear\n"
                                       "x = FormatPercent(Null) : Echo Err.Number : Err.Clear\nx = FormatDateTime(Null) : Echo Err.Number",
         "13|13|13|13"},
        {"createobject regexp in any case", "Set r = CreateObject(\"vbscript.RegExp\")\nr.Pattern = \"b+\"\nEcho TypeName(r) & r.Test(\"abbc\")", "IRegExp2True"},
        {"assign into an array held in an array", "x = Array(Array(1, 2), 3)\nx(0)(1) = 5\nEcho x(0)(1) & x(0)(0)", "51"},
        {"assign three levels down", "x = Array(Array(Array(0)))\nx(0)(0)(0) = 9\nEcho x(0)(0)(0)", "9"},
        {"isnumeric and isdate of objects", "Set d = CreateObject(\"Scripting.Dictionary\")\nEcho IsNumeric(d) & IsNumeric(Nothing) & IsDate(d) & IsDate(Nothing)", "FalseFalseFalseFalse"},
        {"cbyte of booleans", "Echo CByte(True) & \" \" & CByte(False)", "255 0"},
        {"hex just below the long limit", "Echo Hex(2147483647.49) & \" \" & CLng(2147483646.5)", "7FFFFFFF 2147483646"},
        {"byte functions", "s = \"abc\"\nEcho LenB(s) & \" \" & AscB(s) & \" \" & LenB(LeftB(s, 2)) & \" \" & InStrB(s, \"b\") & \" \" & MidB(s, 3, 2) & RightB(s, 4) & \" \" & AscB(ChrB(65))",
         "6 97 2 3 bbc 65"},
        {"message box constants", "Echo vbMsgBoxHelpButton & \" \" & vbMsgBoxSetForeground & \" \" & vbMsgBoxRight & \" \" & vbMsgBoxRtlReading", "16384 65536 524288 1048576"},
        {"setlocale", "old = SetLocale(1031)\nEcho old & \" \" & GetLocale() & \" \" & CStr(1.5) & \" \" & FormatNumber(1234.5, 1) & \" \" & CDbl(\"2,5\") * 2 & \" \" & #1/15/2024#\n"
                      "SetLocale \"en-gb\"\nEcho GetLocale() & \" \" & #1/15/2024#\nSetLocale old\nEcho CStr(1.5) & \" \" & #1/15/2024#",
         "1033 1031 1,5 1.234,5 5 15.01.2024|2057 15/01/2024|1.5 1/15/2024"},
        {"setlocale unknown", "SetLocale 99999", "", 447, 1},
        {"regexp replacement converted without names", "Set r = New RegExp\nr.Pattern = \"a\"\nEcho r.Replace(\"xax\", True) & r.Replace(\"xax\", 5)", "x-1xx5x"},
    });
}

// Err.Raise normalises the number it gets. 65536 is refused and becomes 5, &h800A000B is reduced
// to its low word 11, and &h8007000E is reported as 7. Numbers built on vbObjectError stay as they
// are.
TEST(VbsConformance, ErrAndOperators)
{
    // A string against a Boolean is compared as text, so "-1" is not equal to True while "True"
    // is. In 1 <> Not 0 = 0 the Not covers 0 = 0, leaving 1 <> False. December 29, 1899 is -1, and
    // adding 0.75 gives -0.25, which denotes 6 AM on December 30, hence -6 hours to midnight.
    // Below zero the fraction still counts forward within its day, so -1.5 and -0.5 are both noon,
    // 1440 minutes apart. December 31, 2024 is week 53 here, not week 1 as in ISO 8601.
    runTable({
        {"raise above 16 bits", "On Error Resume Next\nErr.Raise &h10000&\nEcho Err.Number", "5"},
        {"raise of a system hresult", "On Error Resume Next\nErr.Raise &h8007000E&\nEcho Err.Number & \" \" & Err.Description", "7 Unknown runtime error"},
        {"raise of an engine hresult", "On Error Resume Next\nErr.Raise &h800A000B&\nEcho Err.Number & \" \" & Err.Description", "11 Division by zero"},
        {"raise keeps object errors", "On Error Resume Next\nErr.Raise vbObjectError + 5\nEcho Err.Number - vbObjectError", "5"},
        {"strings against booleans", "Echo (\"-1\" = True) & (\"0\" = False) & (\"True\" = True)", "FalseFalseTrue"},
        {"not inside a comparison", "Echo 1 <> Not 0 = 0", "True"},
        {"text literal against a number literal", "x = \"abc\" = 5", "", 13, 1},
        {"datediff across day zero with a time", "Echo DateDiff(\"h\", DateSerial(1899, 12, 29) + TimeSerial(18, 0, 0), DateSerial(1899, 12, 30)) & \" \" & "
                                                 "DateDiff(\"n\", -1.5, -0.5) & \" \" & DateDiff(\"d\", -1.75, 0)",
         "-6 1440 1"},
        {"datepart week rules", "Echo DatePart(\"ww\", #1/10/2021#, vbSunday, vbFirstJan1) & \" \" & DatePart(\"ww\", #1/10/2021#, vbSunday, vbFirstFullWeek) & \" \" & "
                                "DatePart(\"ww\", #1/4/2021#, vbMonday, vbFirstFourDays) & \" \" & DatePart(\"ww\", #1/1/2021#, vbMonday, vbFirstFourDays) & \" \" & "
                                "DatePart(\"ww\", #12/31/2024#, vbMonday, vbFirstFourDays)",
         "3 2 1 53 53"},
    });
}

// Logical operators work on bits and keep the narrowest subtype that fits both operands: two Bytes
// stay a Byte, two Booleans a Boolean, and a Byte with a Long becomes a Long. Strings are
// converted first, including the words "True" and "#TRUE#".
TEST(VbsConformance, LogicalOperatorSubtypes)
{
    // For the bytes 12 and 10, Eqv inverts 6 within eight bits and gives 249, Imp is 243 Or 10 =
    // 251, and Not 12 is 243. Null gives way where the other operand alone decides: False And Null
    // is False, and False Imp Null is True. "#TRUE#" And 1 is -1 And 1 = 1. The raw strings
    // contain real line breaks, which serve as the script's line ends, so re-wrapping them would
    // change the scripts.
    runTable({
        {"bytes stay bytes", R"(b = CByte(12) : c = CByte(10)
Echo TypeName(b And c) & " " & TypeName(b Or c) & " " & TypeName(b Xor c) & " " & TypeName(b Eqv c) & " " & TypeName(b Imp c) & " " & TypeName(Not b)
Echo (b And c) & " " & (b Or c) & " " & (b Xor c) & " " & (b Eqv c) & " " & (b Imp c) & " " & (Not b))",
         "Byte Byte Byte Byte Byte Byte|8 14 6 249 251 243"},
        {"byte widens with other integers", R"(Echo TypeName(CByte(1) And 1) & " " & TypeName(CByte(1) Or CLng(1)) & " " & TypeName(Empty And Empty) & " " & TypeName(True And True))",
         "Integer Long Long Boolean"},
        {"null rules with booleans", R"(Echo IsNull(True And Null) & " " & (False And Null) & " " & (Null Or True) & " " & IsNull(Null Or False) & " " & IsNull(True Xor Null) & " " & IsNull(Null Eqv True)
Echo (False Imp Null) & " " & IsNull(True Imp Null) & " " & (Null Imp True) & " " & IsNull(Null Imp False) & " " & IsNull(Not Null))",
         "True False True True True True|True True True True True"},
        // All bits of a byte set is 255: the Null cannot change the result.
        {"null rules with bytes", R"(Echo (CByte(0) And Null) & " " & (CByte(255) Or Null) & " " & (Null Imp CByte(255)) & " " & (CByte(0) Imp Null)
Echo IsNull(CByte(1) And Null) & " " & IsNull(CByte(254) Or Null) & " " & IsNull(Null Imp CByte(1)))",
         "0 255 255 255|True True True"},
        {"boolean words as operands", R"(Echo (Not "True") & " " & (Not "#FALSE#") & " " & ("#TRUE#" And 1) & " " & ("true" Or 0) & " " & ("6" And 3)
If "#TRUE#" Then Echo CBool("#FALSE#") & " " & CBool(" #true# "))",
         "False True 1 -1 2|False True"},
        {"a word that is no boolean", R"(x = Not "maybe")", "", 13, 1},
    });
}

// A bare name used as a statement is a call. If the variable holds an object its default member
// runs, an object without one raises 438, and a number or string raises 13.
TEST(VbsConformance, NamesCalledAsStatements)
{
    // Inside a function its own name normally reads or sets the result, but as a bare statement it
    // calls the function again. In the last row n climbs to 3 through two nested calls, and each
    // level then stores F = n, so 3 is printed. An undefined name fails when it is reached, which
    // is why "1" is printed first.
    runTable({
        {"default sub", "Class C\nPublic Default Sub Run\nEcho \"ran\"\nEnd Sub\nEnd Class\nSet o = New C\no\nEcho \"after\"", "ran|after"},
        {"default function", "Class C\nPublic Default Function F\nEcho \"f\"\nEnd Function\nEnd Class\nSub T\nDim o\nSet o = New C\no\nEnd Sub\nT", "f"},
        {"object without a default", "Class C\nEnd Class\nSet o = New C\no", "", 438, 4},
        {"number in a variable", "x = 5\nx", "", 13, 2},
        {"local variable", "Sub T\nDim s\ns = \"a\"\ns\nEnd Sub\nT", "", 13, 4},
        {"undefined sub", "Echo 1\nNoSuchSub\nEcho 2", "1", 13, 2},
        {"resumes after the failed call", "On Error Resume Next\nx = 1\nx\nEcho Err.Number", "13"},
        {"function result slot still recurses", "Dim n\nFunction F\nn = n + 1\nIf n < 3 Then F\nF = n\nEnd Function\nEcho F", "3"},
    });
}

// Constants are known before the unit starts to run, so they can be read above their declaration
// and from a Sub called above it. Declaring one name as both variable and constant within a unit
// raises 1041 on the second declaration.
TEST(VbsConformance, ConstAndDimRules)
{
    // The rule also holds for executed text: "Echo k : Const k = 2" prints 2. ExecuteGlobal leaves
    // g defined for the module, so 3 is printed twice, once by the executed text and once after
    // it. A Dim executed inside F makes a local variable, so x is still Empty outside.
    runTable({
        {"constant used above its declaration", "Echo c & \" \" & m\nConst c = 5, m = -2", "5 -2"},
        {"constant used in a sub called above it", "Sub S\nEcho c\nEnd Sub\nS\nConst c = \"x\"", "x"},
        {"constant above its declaration in executed code", "Sub S\nExecute \"Echo k : Const k = 2\"\nEnd Sub\nS\nExecuteGlobal \"Echo g : Const g = 3\"\nEcho g", "2|3|3"},
        {"dim over a constant", "Const c = 1\nDim c", "", 1041, 2},
        {"constant over a dim", "Dim c\nConst c = 1", "", 1041, 2},
        {"constant twice", "Const c = 1\nConst c = 2", "", 1041, 2},
        {"execute dim inside a function is local", "Function F\nExecute \"Dim x\"\nx = 3\nF = x\nEnd Function\nEcho F & \"[\" & x & \"]\"", "3[]"},
    });
}

// Covers Null in more built-ins and the effect of the locale on conversion. Text made of digits is
// taken as a locale id, so "1031" works like the number, while text that is neither an id nor a
// known tag raises 5.
TEST(VbsConformance, BuiltinsWithNullAndLocales)
{
    // CSng(0.1) widened to Double shows the rounding of the narrower type, 0.100000001490116,
    // while the Single itself prints 0.1. Under fr-fr "3/4/2020" is April 3, but the literal
    // #3/4/2020# stays March 4, even in text compiled by Execute after the locale changed. Under
    // en-US "13/4/2020" has no month 13, so the parts are swapped and the month is 4.
    runTable({
        {"join of null", "x = Join(Null)", "", 94, 1},
        {"escape, unescape and timevalue of null", "On Error Resume Next\nx = Escape(Null) : Echo Err.Number : Err.Clear\nx = Unescape(Null) : Echo Err.Number : Err.Clear\n"
                                                  "x = TimeValue(Null) : Echo Err.Number",
         "94|94|94"},
        {"eval of null", "Echo IsNull(Eval(Null))", "True"},
        {"single precision", "Echo CDbl(CSng(0.1)) & \" \" & CSng(0.1) & \" \" & TypeName(CSng(1.5))", "0.100000001490116 0.1 Single"},
        {"locale id as text", "old = SetLocale(\"1031\")\nEcho old & \" \" & GetLocale() & \" \" & CStr(1.5)", "1033 1031 1,5"},
        {"locale text neither id nor tag", "SetLocale \"xx-yy\"", "", 5, 1},
        // Text dates follow the locale's day/month order; #literals# never do.
        {"day first under fr-FR", "SetLocale \"fr-fr\"\nd = DateValue(\"3/4/2020\")\nEcho Day(d) & \" \" & Month(d) & \" \" & Month(CDate(\"13/4/2020\")) & \" \" & Month(#3/4/2020#)\n"
                                  "Execute \"Echo Day(#3/4/2020#)\"",
         "3 4 4 3|4"},
        {"month first under en-US", "d = DateValue(\"3/4/2020\")\nEcho Day(d) & \" \" & Month(d) & \" \" & Month(DateValue(\"13/4/2020\"))", "4 3 4"},
    });
}

// The subtype of a literal follows its value and not the way it is written, so &H10000& and
// &O200000 are both Long 65536, and &HFFFFFFFF is Integer -1.
TEST(VbsConformance, NumberLiteralSubtypes)
{
    // -32768 is a Long because the literal 32768 is already a Long before the minus applies.
    // Literals too large for a Double, or hex wider than 32 bits, raise 1031 at compile time: the
    // Echo before 1e309 prints nothing.
    runTable({
        // Four hex digits' worth folds to 16 bits unless a trailing "&" keeps
        // it; the type follows the value (&H8000 alone is a Long).
        {"hex and octal by value", R"(Echo TypeName(&H7FFF&) & " " & TypeName(&H8000) & &H8000 & " " & TypeName(&HFFFF&) & &HFFFF& & " " & TypeName(&H10000&) & &H10000&
Echo TypeName(&HFFFFFFFF) & &HFFFFFFFF & " " & TypeName(&O177777&) & &O177777& & " " & TypeName(&O200000) & &O200000 & " " & TypeName(&17&) & &17&)",
         "Integer Long-32768 Long65535 Long65536|Integer-1 Long65535 Long65536 Integer15"},
        {"decimal by value", "Echo TypeName(32767) & \" \" & TypeName(32768) & \" \" & TypeName(2147483647) & \" \" & TypeName(2147483648) & \" \" & TypeName(-32768)",
         "Integer Long Long Double Long"},
        {"number too large", "Echo 1\nx = 1e309", "", 1031, 2},
        {"exponent far too large", "x = 1.5E+400 + 1", "", 1031, 1},
        {"hex wider than 32 bits", "x = &H100000000", "", 1031, 1},
        {"largest double", "Echo TypeName(1.7976931348623157E+308)", "Double"},
    });
}

// Looks closer at loop heads that fail under Resume Next. The body runs once with the loop never
// set up, so Next replaces the first error with 92.
TEST(VbsConformance, LoopHeadsUnderResumeNext)
{
    runTable({
        // The variable is assigned once start, limit and step are all known.
        {"error in the limit", "On Error Resume Next\ni = 7\nFor i = 1 To 1/0\nn = n + 1\nNext\nEcho n & \" \" & i & \" \" & Err.Number", "1 7 92"},
        {"error in the step", "On Error Resume Next\ni = 7\nFor i = 1 To 3 Step 1/0\nn = n + 1\nNext\nEcho n & \" \" & i & \" \" & Err.Number", "1 7 92"},
        {"error in the start", "On Error Resume Next\ni = 7\nFor i = 1/0 To 3\nn = n + 1\nNext\nEcho n & \" \" & i & \" \" & Err.Number", "1 7 92"},
        {"ubound of empty", "On Error Resume Next\ni = \"s\"\nFor i = 0 To UBound(Empty)\nn = n + 1\nEcho Err.Number\nNext\nEcho n & \" \" & i & \" \" & Err.Number", "13|1 s 92"},
        {"exit for in the resumed body", "On Error Resume Next\nFor i = 0 To UBound(Empty)\nExit For\nNext\nEcho \"[\" & i & \"] \" & Err.Number", "[] 13"},
        {"inner loop fails, outer goes on", "On Error Resume Next\nFor i = 1 To 2\nFor j = 1 To Null\nm = m + 1\nNext\nNext\nEcho m & \" \" & i & \" \" & Err.Number", "2 3 92"},
        {"do until head enters the body", "On Error Resume Next\nDo Until 1/0\nn = n + 1\nIf n = 3 Then Exit Do\nLoop\nEcho n & \" \" & Err.Number", "3 11"},
        {"loop while tail leaves the loop", "On Error Resume Next\nDo\nn = n + 1\nLoop While 1/0\nEcho n & \" \" & Err.Number", "1 11"},
        {"case expression runs its own arm", "On Error Resume Next\nSelect Case 2\nCase 1/0\nEcho \"arm 1\"\nCase 2\nEcho \"arm 2\"\nEnd Select\nEcho Err.Number", "arm 1|11"},
        {"error inside a case list", "On Error Resume Next\nSelect Case 2\nCase 1, 1/0, 3\nEcho \"arm 1\"\nCase 2\nEcho \"arm 2\"\nEnd Select\nEcho Err.Number", "arm 1|11"},
        {"for without resume next", "i = 7\nFor i = 1 To UBound(Empty)\nNext", "", 13, 2},
    });
}

// Pairs syntax error numbers with numbers that begin with a dot. Compile errors stop the whole
// unit, so in "Echo 1 Echo 2" not even the valid first line prints.
TEST(VbsConformance, CompileErrorNumbersAndNumberMembers)
{
    // A leftover token after a complete statement is 1025, a missing name 1010, and a line that
    // cannot start a statement 1024. Because .5 is a number, o.M.5, 2 calls M with 0.5 and 2 and
    // prints 2.5. This works for call statements without parentheses only: in an expression, or
    // after Call, F.5 and S.5 are 1025. Inside With, .V is a member and .5 a number, so .V * 2
    // prints 1.
    runTable({
        {"two expressions", "x = 1 2", "", 1025, 1},
        {"two statements on a line", "Echo 1\nEcho 1 Echo 2", "", 1025, 2},
        {"dim of a number", "Dim 5", "", 1010, 1},
        {"dim list ends in a comma", "Dim x,", "", 1010, 1},
        {"dot without a name", "x = a.", "", 1010, 1},
        {"no statement", "Echo 1\n= 5", "", 1024, 2},
        {"end if without if", "End If", "", 1024, 1},
        // A dot before a digit starts a number: "S.5" is S called with 0.5.
        {"sub name then a number", "Sub S(v)\nEcho \"got \" & v\nEnd Sub\nS.5", "got 0.5"},
        {"method then a number", "Class C\nSub M(v, w)\nEcho v + w\nEnd Sub\nEnd Class\nSet o = New C\no.M.5, 2", "2.5"},
        {"number after a call in an expression", "Function F(v)\nF = v\nEnd Function\nx = F.5", "", 1025, 4},
        {"number after an index", "a = Array(1)\nx = a(0).5", "", 1025, 2},
        {"call needs parentheses", "Sub S(v)\nEnd Sub\nCall S.5", "", 1025, 3},
        {"with member and a fraction", "Class C\nPublic V\nEnd Class\nSet o = New C\nWith o\n.V = .5\nEcho .V * 2\nEnd With", "1"},
    });
}

// Shows what a Property Let receives when the right side is an object, both from outside the class
// and from one of its own methods.
TEST(VbsConformance, PropertyAssignments)
{
    const char *classes = "Class D\nPublic Default Property Get V\nV = \"dv\"\nEnd Property\nEnd Class\n"
                          "Class N\nEnd Class\n"
                          "Class C\nPublic Property Let P(x)\nEcho TypeName(x) & \" \" & x\nEnd Property\n"
                          "Public Property Let Q(i, x)\nEcho i & TypeName(x)\nEnd Property\n"
                          "Sub Inside(k)\nP = k\nEnd Sub\n"
                          "Public Property Get Arr\nArr = Array(4, 5)\nEnd Property\nEnd Class\n"
                          "Set o = New C\n";
    // Returns the joined script by value, so the caller has to keep the string for as long as its
    // characters are in use.
    auto with = [classes](const char *code) { return std::string(classes) + code; };
    // These strings are named locals because the table takes their c_str() pointers, which must
    // stay valid until runTable returns.
    const std::string letDefault = with("Set k = New D\no.P = k");
    // With an index, Q gets 1 as i and the assigned value as its last parameter. It prints the
    // subtype String, because k was replaced by its default "dv".
    const std::string letIndexed = with("Set k = New D\no.Q(1) = k");
    // Here the assignment is the unqualified P = k inside a method, which must go through the
    // Property Let just as o.P = k does.
    const std::string letInside = with("Set k = New D\no.Inside k");
    const std::string letNoDefault = with("Set k = New N\no.P = k");
    // Nothing has no default value to fetch, so the assignment fails with 91 before P can print.
    const std::string letNothing = with("On Error Resume Next\no.P = Nothing\nEcho Err.Number");
    // Set needs a Property Set. P has a Let alone, so the result is 438.
    const std::string setOnLet = with("On Error Resume Next\nSet o.P = o\nEcho Err.Number");
    // Arr takes no parameters, so the (1) indexes the array it returns: element 1 is 5 and the
    // upper bound is 1, printed as "51".
    const std::string arrayIndexed = with("Echo o.Arr(1) & UBound(o.Arr)");
    // Needs no prelude, since the class name must be unknown. Resume Next lets the script print
    // the bare text from Err.
    const std::string newUnknown = "On Error Resume Next\nSet x = New Nowhere\nEcho Err.Number & \" \" & Err.Description";
    // Successful Lets print from inside P or Q, failed ones print Err.Number or end with an error
    // and its line.
    runTable({
        // Without Set an object is passed by its default value.
        {"let with an object that has a default", letDefault.c_str(), "D dv"},
        {"indexed let with an object", letIndexed.c_str(), "1String"},
        {"let from inside the class", letInside.c_str(), "D dv"},
        // The object arrives; only reading its value there fails.
        {"let with an object without a default", letNoDefault.c_str(), "", 438, 10},
        {"let with nothing", letNothing.c_str(), "91"},
        {"set on a let-only property", setOnLet.c_str(), "438"},
        {"array property indexed in place", arrayIndexed.c_str(), "51"},
        {"new of an unknown class", newUnknown.c_str(), "506 Class not defined"},
    });
}

// Declaring a name twice in the same scope of one unit raises 1041 on the line of the second
// declaration, whatever mix of variable, fixed array and dynamic array is used.
TEST(VbsConformance, DimTwice)
{
    // The Sub with two Dims is never called, so its error must come from compiling. ReDim after
    // Dim resizes and does not redeclare, and two procedures may each have their own a. Code run
    // by ExecuteGlobal is a unit of its own, so its Dim c is accepted and keeps the existing value
    // 3.
    runTable({
        {"fixed array twice", "Dim a(3)\nDim a(3)", "", 1041, 2},
        {"dynamic array twice", "Dim a()\nDim a()", "", 1041, 2},
        {"array after a variable", "Dim a, b\nDim a(2)", "", 1041, 2},
        {"public then dim", "Public x\nDim x", "", 1041, 2},
        {"twice in a procedure", "Sub S\nDim a(2)\nDim a(2)\nEnd Sub", "", 1041, 3},
        {"redim after dim is no redeclaration", "Dim x\nReDim x(2)\nReDim x(3)\nEcho UBound(x)", "3"},
        {"same name in two procedures", "Sub S\nDim a(1)\nEnd Sub\nSub T\nDim a(2)\nEnd Sub\nDim a\nEcho \"ok\"", "ok"},
        {"dim again in executed global code keeps the value", "Dim c\nc = 3\nExecuteGlobal \"Dim c\"\nEcho c", "3"},
        // A later unit's Dim makes a new variable; the constant's unit keeps its constant.
        {"dim over a constant of executed code", "On Error Resume Next\nExecuteGlobal \"Const c = 1 : Function C1 : C1 = c : End Function\"\n"
                                                 "ExecuteGlobal \"Dim c\"\nEcho Err.Number & \" [\" & c & \"] \" & C1()", "0 [] 1"},
    });
}

// Checks names shared between units added one after another to the same control. It has its own
// loop because runTable passes a single piece of code per case.
TEST(VbsConformance, DimOverAnotherUnitsConstant)
{
    // The units are added in order and share one module. The output of all units is joined with
    // bars, and the error line is not compared here.
    struct UnitCase {
        const char *name;
        QStringList units;
        const char *out;
        int err;
    };
    // In the first case the second unit's Dim makes a new variable that already hides the constant
    // above the Dim line, so IsEmpty(c) is True. After c = 5 the unit prints 5, while ShowC,
    // compiled in the first unit, still prints its constant 1. Dim over an existing variable keeps
    // its value 2.
    const std::vector<UnitCase> cases = {
        {"dim over a constant", {QStringLiteral("Const c = 1\nSub ShowC\nEcho c\nEnd Sub"), QStringLiteral("Echo IsEmpty(c)\nDim c\nc = 5\nEcho c\nShowC")},
         "True|5|1", 0},
        {"dim over a variable", {QStringLiteral("Dim v\nv = 2"), QStringLiteral("Dim v\nEcho v")}, "2", 0},
        {"constant of one unit read in the next", {QStringLiteral("Const c = 4"), QStringLiteral("Echo c * 2")}, "8", 0},
    };
    // Each case starts from a fresh control inside runUnits, so names do not leak from one case to
    // the next.
    for (const UnitCase &c : cases) {
        // Adds the case name to failure messages, since the checks below share the same source
        // lines for all cases.
        SCOPED_TRACE(c.name);
        // runUnits stops at the first unit that throws, so later units of that case do not run and
        // the output holds what was printed until then.
        Result r = runUnits(c.units);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.toStdString(), std::string(c.out));
    }
}

// Shows the order in which arguments are checked. Mid looks at its start before it looks for a
// Null text, so Mid(Null, 0) raises 5 while Mid(Null, 1) returns Null.
TEST(VbsConformance, BuiltinsWithNullAndOddArguments)
{
    // A wrong argument count for a built-in is found at run time, so "1" is printed before 450.
    // GetRef separates a wrong type (13) from an unknown name (5). DateValue refuses the number
    // 40000.75, but accepts the same value as a Date and drops the time, leaving 40000. Round
    // keeps the subtype of its argument, except that Empty becomes Integer and text becomes
    // Double; "2.5" rounds to the even 2.
    runTable({
        {"mid of null is null", "Echo IsNull(Mid(Null, 1)) & \" \" & IsNull(Mid(Null, 1, 2))", "True True"},
        {"mid checks its numbers before null", "x = Mid(Null, 0)", "", 5, 1},
        {"mid with a null start", "x = Mid(\"abc\", Null)", "", 94, 1},
        {"mid with one argument", "Echo 1\nx = Mid(\"abc\")", "1", 450, 2},
        {"filter of null", "x = Filter(Null, \"a\")", "", 94, 1},
        {"filter of a text", "x = Filter(\"abc\", \"a\")", "", 13, 1},
        {"eval of nothing to evaluate", "Echo TypeName(Eval(Empty)) & \" \" & TypeName(Eval(\"\")) & \" \" & Eval(\"1 + 1\")", "Empty Empty 2"},
        {"getref errors", "On Error Resume Next\nSet r = GetRef(Null) : Echo Err.Number : Err.Clear\nSet r = GetRef(\"nosuch\") : Echo Err.Number : Err.Clear\n"
                          "Set r = GetRef(5) : Echo Err.Number",
         "13|5|13"},
        {"datevalue of a number", "On Error Resume Next\nd = DateValue(40000.75) : Echo Err.Number : Err.Clear\nd = DateValue(CDate(40000.75))\nEcho TypeName(d) & \" \" & d & \" \" & CDbl(d)",
         "13|Date 7/6/2009 40000"},
        {"round keeps or widens the subtype", "Echo TypeName(Round(True)) & Round(True) & \" \" & TypeName(Round(Empty)) & \" \" & TypeName(Round(\"2.5\")) & Round(\"2.5\") & \" \" & "
                                             "TypeName(Round(CByte(3))) & \" \" & TypeName(Round(CSng(1.5))) & \" \" & TypeName(Round(CCur(1.25), 1))",
         "BooleanTrue Integer Double2 Byte Single Currency"},
    });
}

// Checks all five Err fields together, since Raise, Clear and a run-time error must each leave
// them consistent.
TEST(VbsConformance, ErrFields)
{
    // After Clear the numbers are 0 and the three texts empty, which prints as 0||||0. Raise 9
    // gives no texts, so description and source are filled in as for a real run-time error.
    // Writing HelpFile and HelpContext directly works without any error being raised.
    runTable({
        {"after a run-time error", "On Error Resume Next\nx = 1/0\nEcho Err.Number & \"|\" & Err.Source & \"|\" & Err.Description & \"|\" & Err.HelpFile & \"|\" & Err.HelpContext",
         "11|Microsoft VBScript runtime error|Division by zero||0"},
        {"raise with every field", "On Error Resume Next\nErr.Raise 1000, \"src\", \"desc\", \"file.hlp\", 42\n"
                                   "Echo Err.Number & \"|\" & Err.Source & \"|\" & Err.Description & \"|\" & Err.HelpFile & \"|\" & Err.HelpContext\n"
                                   "Err.Clear\nEcho Err.Number & \"|\" & Err.Source & \"|\" & Err.Description & \"|\" & Err.HelpFile & \"|\" & Err.HelpContext",
         "1000|src|desc|file.hlp|42|0||||0"},
        {"fields written directly", "Err.HelpFile = \"x.chm\"\nErr.HelpContext = 7\nEcho Err.HelpFile & Err.HelpContext", "x.chm7"},
        {"a known number fills the description", "On Error Resume Next\nErr.Raise 9\nEcho Err.Description & \"|\" & Err.Source", "Subscript out of range|Microsoft VBScript runtime error"},
    });
}

// SetLocale(0) selects the system locale, expected here to be 1033, and returns the previous id. A
// refused id leaves the locale as it was, which the final GetLocale confirms.
TEST(VbsConformance, LocaleIdsAndByteFunctions)
{
    // Strings may hold an odd number of bytes, and Len counts whole characters: ChrB(65) has
    // length 0 and three bytes have length 1. The last three bytes of "abc" are 0, 99, 0, so AscB
    // gives 0. Joined bytes pair up low byte first: 65 and 66 form &H4241, which is 16961. A
    // length beyond the text is cut to its 6 bytes, and a negative one raises 5. ChrB outside 0 to
    // 255 raises 6.
    runTable({
        {"locale zero keeps the system one", "x = SetLocale(0)\nEcho x & \" \" & GetLocale()", "1033 1033"},
        {"unknown locale ids", "On Error Resume Next\nSetLocale 12345 : Echo Err.Number : Err.Clear\nSetLocale -1 : Echo Err.Number : Err.Clear\n"
                               "SetLocale \"\" : Echo Err.Number : Err.Clear\nEcho GetLocale()",
         "5|5|5|1033"},
        {"numeric id as text then back", "x = SetLocale(\"1036\")\nEcho GetLocale() & \" \" & CStr(2.5)\nSetLocale x\nEcho CStr(2.5)", "1036 2,5|2.5"},
        {"chrb outside a byte", "On Error Resume Next\nx = ChrB(256) : Echo Err.Number : Err.Clear\nx = ChrB(-1) : Echo Err.Number : Err.Clear\nx = ChrB(255)\nEcho LenB(x) & \" \" & AscB(x)",
         "6|6|1 255"},
        {"byte functions with null and odd lengths", "Echo IsNull(LeftB(Null, 1)) & IsNull(LenB(Null)) & \" \" & LenB(RightB(\"abc\", 100)) & \" \" & LenB(LeftB(\"abc\", 3))", "TrueTrue 6 3"},
        // Odd byte counts are kept; the next byte fills the lone one.
        {"odd byte counts", "Echo LenB(ChrB(65)) & \" \" & LenB(LeftB(\"abc\", 3)) & \" \" & LenB(RightB(\"abc\", 3)) & \" \" & AscB(RightB(\"abc\", 3)) & \" \" & LenB(MidB(\"abc\", 2, 3)) & \" \" & LenB(\"a\" & ChrB(66)) & \" \" & Len(ChrB(65)) & Len(LeftB(\"abc\", 3))", "1 3 3 0 3 3 01"},
        {"bytes joined into characters", "For i = 65 To 68\ns = s & ChrB(i)\nNext\nEcho LenB(s) & \" \" & (s = ChrW(&H4241) & ChrW(&H4443)) & \" \" & AscW(ChrB(65) & ChrB(66)) & \" \" & InStrB(s, ChrB(67)) & \" \" & LenB(s & Null)", "4 True 16961 3 4"},
        {"negative byte length", "x = LeftB(\"abc\", -1)", "", 5, 1},
    });
}
