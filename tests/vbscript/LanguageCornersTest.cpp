// Corners of the language that existing scripts run into: literal subtypes,
// Empty and Null in the bitwise operators, compile error numbers (also of
// code given to Execute), redeclaration across units, property procedures
// with objects, the scopes of Execute and Eval, and details of the run-time
// library. Expected results follow the language as documented.
#include "ConformanceRunner.h"

#include <cstring>

using namespace vbstest;

namespace {

// The error number each snippet gives when run through Execute under On
// Error Resume Next (the way scripts check code they build).
struct ExecuteCase {
    // VBScript source as it would stand in a file: it may hold quotes and line breaks, since
    // runExecuteTable escapes both before placing it in a string literal.
    const char *code;
    // Expected Err.Number, with 0 for a snippet that must compile and run. A value from 1001 to
    // 1099 also selects the compilation error source in runExecuteTable.
    int err;
};

// Wraps a snippet in a script that hands it as a string to the statement named by how ("Execute"
// or "ExecuteGlobal"), then compares the number and source left in Err. Compile errors of the
// inner code thus have to arrive as trappable run-time conditions of the outer script.
void runExecuteTable(const char *how, const std::vector<ExecuteCase> &cases)
{
    for (const ExecuteCase &c : cases) {
        SCOPED_TRACE(std::string(how) + " " + c.code);
        // Quotes are doubled before line breaks are replaced. The other way round, the quotes that
        // close and reopen the literal around vbLf would be doubled too. "For 5 = 1 To 2\nNext"
        // ends up as Execute "For 5 = 1 To 2" & vbLf & "Next".
        QString code = QString::fromUtf8(c.code)
                           .replace(QLatin1String("\""), QLatin1String("\"\""))
                           .replace(QLatin1String("\n"), QLatin1String("\" & vbLf & \""));
        // The two-argument form of arg fills both places in one pass, so a percent sign with a
        // digit inside a snippet is not taken for a placeholder.
        Result r = runScript(QStringLiteral("On Error Resume Next\n%1 \"%2\"\nEcho Err.Number & \"|\" & Err.Source")
                                 .arg(QString::fromUtf8(how), code));
        // The outer script must finish normally even when the snippet fails to compile; an error
        // here means that On Error Resume Next did not catch it.
        EXPECT_EQ(r.err, 0);
        const std::string source = c.err > 1000 && c.err < 1100 ? "Microsoft VBScript compilation error"
                                                                 : "Microsoft VBScript runtime error";
        // With no error the source must be empty as well, so a clean snippet is expected to print
        // "0|".
        EXPECT_EQ(r.out.toStdString(), std::to_string(c.err) + "|" + (c.err ? source : std::string()));
    }
}

// The code followed by each line, each line then printing the error number
// it left (clearing it): what a line printed comes before its number.
std::string probe(const std::string &prefix, const char *lines)
{
    std::string code = prefix;
    // Walks the text line by line. A last line without a line break still counts, and a break at
    // the very end adds no extra empty line.
    for (const char *p = lines; *p;) {
        const char *e = std::strchr(p, '\n');
        std::string line(p, e ? e : p + std::strlen(p));
        // The number is echoed after the line has run and is then cleared, so one failure cannot
        // show up again under the next line. The prefix must therefore end in a line break and
        // have On Error Resume Next in force, or the first failing line would end the script. A
        // successful "Echo o.p" gives two fields, its value and then 0.
        code += line + "\nEcho Err.Number : Err.Clear\n";
        // Without a further line break, p moves to the terminating zero, which ends the loop.
        p = e ? e + 1 : p + std::strlen(p);
    }
    return code;
}

} // namespace

// Checks that a literal's type comes from its final value and not from how many digits or which
// suffix it was written with. &HFFFFFFFE& is -2 and so an Integer, while &HFFFF& is 65535 and
// needs a Long.
TEST(VbsLanguageCorners, HexAndOctalLiteralsBySuffix)
{
    // Rows hold a name, a script and its output, then for failing scripts the error number and
    // line. Without the suffix 16-bit values wrap by 65536: &HFFFF is 65535 - 65536 = -1, and
    // &H8001 is 32769 - 65536 = -32767. In the VarType row the digits 222232 are six results side
    // by side; only &H10000 gives 3, a Long. The "too large" row expects no output although Echo 1
    // comes first, because a compile error keeps the whole script from starting.
    runTable({
        // Up to four hex digits without "&" fold to 16 bits; "&" keeps the
        // 32-bit value. The type follows the value, but &H8000 is a Long.
        {"sixteen bits and the suffix", R"(Echo &hffff& & " " & TypeName(&hffff&) & " " & &hfffe& & " " & &H8000 & " " & TypeName(&H8000) & " " & &H8000& & " " & TypeName(&H8000&))",
         "65535 Long 65534 -32768 Long 32768 Long"},
        {"the suffix does not make a long", R"(Echo TypeName(&h10&) & &h10& & " " & TypeName(&hFFF&) & &hFFF& & " " & TypeName(&hFFFFFFFF&) & &hFFFFFFFF& & " " & TypeName(&hFFFFFFFE&) & &hFFFFFFFE& & " " & TypeName(&h10000&) & " " & TypeName(&H8001) & &H8001)",
         "Integer16 Integer4095 Integer-1 Integer-2 Long Integer-32767"},
        {"octal likewise", R"(Echo &O177777& & " " & TypeName(&O177777&) & " " & &O177777 & " " & TypeName(&O177777) & " " & &O100000)",
         "65535 Long -1 Integer -32768"},
        {"vartype by value and suffix", R"(Echo VarType(&HFF) & VarType(&HFF&) & VarType(&H7FFF) & VarType(&HFFFF) & VarType(&H10000) & VarType(&HFFFFFFFF) & " " & &HFFFFFFFF & " " & &H7FFFFFFF)",
         "222232 -1 2147483647"},
        {"a colour constant", "Const Green = &HFF00&\nEcho Green & \" \" & (Green \\ 256) & \" \" & Hex(Green)", "65280 255 FF00"},
        {"suffixed value in arithmetic", "Echo &HFFFF& + 1 & \" \" & TypeName(&HFFFF& + 1) & \" \" & (&HFFFF + 1)", "65536 Long 0"},
        {"too large", "Echo 1\nx = 1e309", "", 1031, 2},
        {"too large negative", "x = -1e309", "", 1031, 1},
        {"just past the largest double", "x = 1.8e308", "", 1031, 1},
    });
    // The same overflow must be reported through Err when the literal sits in executed code. The
    // last snippet is the counterpart that has to pass, so a suffix accepted in a script is
    // accepted here too.
    runExecuteTable("Execute", {{"x = 1e309", 1031}, {"x = -1e309", 1031}, {"x = 1.8e308", 1031}, {"x = &HFFFF&", 0}});
}

// Pins both the value and the type of each result, since a wrong operand width often shows only in
// TypeName.
TEST(VbsLanguageCorners, EmptyAndNullInBitwiseOperators)
{
    // Null gives way where the other operand alone settles every bit: Empty And Null is 0, and
    // Empty Imp Null is -1 because a zero on the left implies anything. Empty Or Null and Null Imp
    // Empty stay Null. A Byte on the left of Imp goes further and yields a number even when bits
    // are open: 255 - 170 = 85. An Integer does not, so CInt(5) Imp Null is Null and only 0 or
    // False gives a known result.
    runTable({
        // Empty takes part as a Long (in arithmetic it is an Integer).
        {"empty with empty", "Echo TypeName(Empty And Empty) & (Empty And Empty) & \" \" & TypeName(Empty Or Empty) & \" \" & TypeName(Empty Xor Empty) & \" \" & "
                             "TypeName(Empty Eqv Empty) & (Empty Eqv Empty) & \" \" & TypeName(Empty Imp Empty) & (Empty Imp Empty) & \" \" & TypeName(Empty + Empty)",
         "Long0 Long Long Long-1 Long-1 Integer"},
        {"not empty", "Dim u\nEcho TypeName(Not Empty) & (Not Empty) & \" \" & TypeName(Not u) & (Not u)", "Long-1 Long-1"},
        {"empty with integers", "Echo TypeName(Empty Or CInt(5)) & (Empty Or CInt(5)) & \" \" & TypeName(CInt(5) Xor Empty) & (CInt(5) Xor Empty) & \" \" & "
                                "TypeName(Empty And CByte(5)) & \" \" & TypeName(True Or Empty) & (True Or Empty)",
         "Long5 Long5 Long Long-1"},
        {"empty with null", "Echo TypeName(Empty And Null) & (Empty And Null) & \" \" & TypeName(Null And Empty) & \" \" & TypeName(Empty Or Null) & \" \" & "
                            "TypeName(Empty Imp Null) & (Empty Imp Null) & \" \" & TypeName(Null Imp Empty)",
         "Long0 Long Null Long-1 Null"},
        {"integers and bytes keep their width", "Echo TypeName(CInt(1) And CInt(3)) & \" \" & TypeName(CByte(1) Or CInt(2)) & \" \" & TypeName(CByte(1) Xor CByte(3)) & \" \" & TypeName(CInt(1) And CLng(1))",
         "Integer Integer Byte Long"},
        // A Byte implying Null is the Byte's complement; Null implying a Byte is known only when it is 255.
        {"byte implies null", "Echo (CByte(170) Imp Null) & \" \" & (CByte(255) Imp Null) & \" \" & (CByte(0) Imp Null) & \" \" & TypeName(CByte(170) Imp Null) & \" \" & "
                              "(Null Imp CByte(255)) & \" \" & IsNull(Null Imp CByte(170))",
         "85 0 255 Byte 255 True"},
        {"other integers implying null", "Echo (CInt(0) Imp Null) & \" \" & IsNull(CInt(5) Imp Null) & \" \" & (False Imp Null) & \" \" & IsNull(True Imp Null)",
         "-1 True True True"},
        {"round of a boolean", "Echo TypeName(Round(True)) & Round(True) & \" \" & TypeName(Round(False)) & Round(False) & \" \" & VarType(Round(True, 0)) & \" \" & VarType(Round(False, 1))",
         "BooleanTrue BooleanFalse 11 11"},
    });
}

// Separates three kinds of syntax failure: 1025 when a complete statement is followed by more
// text, 1010 when a name is required, and 1002 for other malformed input.
TEST(VbsLanguageCorners, CompileErrorNumbers)
{
    // In "x = 1.5.5" the number ends after 1.5 and the rest is left over, hence 1025. A For
    // variable written x.y does start with a name, so it gets 1040 and not 1010. "x = &19" reads
    // as octal, where 9 is no digit. "x = 1" checks that a good snippet leaves 0 and an empty
    // source.
    const std::vector<ExecuteCase> cases = {
        {"x = 1 2", 1025},          {"x = 1.5.5", 1025},          {"x = (1).5", 1025},
        {"Dim 5", 1010},            {"Sub 5\nEnd Sub", 1010},     {"Const 5 = 1", 1010},
        {"For 5 = 1 To 2\nNext", 1010}, {"ReDim 5", 1010},        {"x = obj.", 1010},
        {"With x\n.\nEnd With", 1010}, {"Function 5\nEnd Function", 1010}, {"Class 5\nEnd Class", 1010},
        {"For Each 5 In x\nNext", 1010}, {"For x.y = 1 To 2\nNext", 1040}, {"Dim x, x", 1041},
        {"x = 1 +", 1002},          {"x = (", 1002},              {"x = 1", 0},
        {"x = &19", 1002},          {"Class 5 : End Class", 1010},
    };
    // Both statements get the same list, because the scope in which code runs must not change how
    // its syntax errors are numbered.
    runExecuteTable("Execute", cases);
    runExecuteTable("ExecuteGlobal", cases);
    // Written in the script itself, the same numbers stop it at the line.
    runTable({
        {"end of statement", "Echo 1\nx = 1.5.5", "", 1025, 2},
        {"identifier after for", "For 5 = 1 To 2\nNext", "", 1010, 1},
        {"lone dot in with", "With host\n.\nEnd With", "", 1010, 2},
        {"identifier after redim", "ReDim 5", "", 1010, 1},
        // Execute inside a procedure may declare a class, as it may a procedure.
        {"class name in execute inside a procedure", "Sub T\nExecute \"Class 5 : End Class\"\nEnd Sub\nOn Error Resume Next\nT\nEcho Err.Number", "1010"},
        {"class declared by execute inside a procedure",
         "Sub T\nDim n, o : n = 4\nExecute \"Class K : Public v : End Class : Set o = New K : o.v = n\"\nEcho o.v\nEnd Sub\nT\nSet p = New K\nEcho TypeName(p)", "4|K"},
    });
    // Eval parses an expression, not a statement, yet must give the same numbers for leftover text
    // and for a bad octal digit. The second Echo reads Err.Number before it evaluates "&17", which
    // is valid octal: 1 * 8 + 7 = 15.
    Result eval = runScript(QStringLiteral("On Error Resume Next\nx = Eval(\"1 2\")\nEcho Err.Number & \" \" & Err.Description\n"
                                           "Err.Clear\nx = Eval(\"&19\")\nEcho Err.Number & \" \" & Eval(\"&17\")"));
    EXPECT_EQ(eval.out.toStdString(), "1025 Expected end of statement|1002 15");
}

// Within one unit a repeated name is a compile error at the second declaration. Across units the
// outcome depends on what the name already stands for.
TEST(VbsLanguageCorners, Redeclaration)
{
    // The first five rows expect 1041, reported at the repeated declaration. ReDim on an array
    // with fixed bounds is different: it compiles, and fails with 10 when it runs. In the dynamic
    // array row "47" is the upper bound 4 followed by the kept element 7. In "across units", c
    // still prints 1 after the Dim because the Echo belongs to the constant's own unit, and a
    // refused Const leaves the old value readable.
    runTable({
        {"dim twice in a unit", "Dim x\nDim x", "", 1041, 2},
        {"dim over a const", "Const c = 1\nDim c", "", 1041, 2},
        {"const over a dim", "Dim c\nConst c = 1", "", 1041, 2},
        {"fixed array dimmed again", "Dim a(3)\nDim a(3)", "", 1041, 2},
        {"in a procedure", "Sub S\nConst k = 1\nDim k\nEnd Sub", "", 1041, 3},
        {"dynamic array then redim", "Dim x()\nReDim x(3)\nx(3) = 7\nReDim Preserve x(4)\nEcho UBound(x) & x(3)", "47"},
        {"redim of a fixed array", "Dim a(3)\nReDim a(4)", "", 10, 2},
        // In a later unit a Dim of a declared variable keeps it and its value,
        // and a Dim of a constant makes a new variable (the constant's own
        // unit still reads the constant); a Const over a declared name is a
        // redefinition.
        {"across units", R"(Dim v, f(2)
Const c = 1
v = 5
f(2) = "kept"
On Error Resume Next
ExecuteGlobal "Dim v" : Echo Err.Number & " " & v : Err.Clear
ExecuteGlobal "Dim c" : Echo Err.Number & " " & c : Err.Clear
ExecuteGlobal "Const v = 2" : Echo Err.Number & " " & v : Err.Clear
ExecuteGlobal "Const c = 2" : Echo Err.Number & " " & c : Err.Clear
ExecuteGlobal "Dim f" : Echo Err.Number & " " & f(2) : Err.Clear
ExecuteGlobal "Const n = 3" : ExecuteGlobal "Const n = 3" : Echo Err.Number & " " & n)",
         "0 5|0 1|1041 5|1041 1|0 kept|1041 3"},
    });
    struct UnitCase {
        const char *name;
        // Sources handed to runUnits in order, so a later one meets the names the earlier ones
        // declared.
        QStringList units;
        const char *out;
        // Error number expected from the run as a whole, 0 when every unit succeeds.
        int err;
    };
    // A Const over an earlier unit's variable is refused, whereas a second Dim is accepted and
    // does not reset it: the second row prints the 1 stored by the first unit.
    const std::vector<UnitCase> units = {
        {"const of an earlier unit", {QStringLiteral("Dim x\nx = 1"), QStringLiteral("Const x = 2")}, "", 1041},
        {"dim again in a later unit", {QStringLiteral("Dim x\nx = 1"), QStringLiteral("Dim x\nEcho x")}, "1", 0},
    };
    for (const UnitCase &c : units) {
        SCOPED_TRACE(c.name);
        Result r = runUnits(c.units);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out.toStdString(), std::string(c.out));
    }
}

// Covers which accessor an assignment picks when the value is an object, and which error a call
// gets when its arguments do not match the member.
TEST(VbsLanguageCorners, PropertyProceduresAndObjects)
{
    // D has a plain default value, L a default that returns an array, and N no default at all. C
    // has a Let without a Set, a Set without a Let, and a Get on its own, so each mismatch can be
    // provoked separately. The text ends by turning on On Error Resume Next, which probe relies
    // on.
    const std::string classes = "Class D\nPublic Default Property Get V\nV = 42\nEnd Property\nEnd Class\n"
                                "Class L\nPublic Default Property Get V\nV = Array(\"a\", \"b\")\nEnd Property\nEnd Class\n"
                                "Class N\nPublic Z\nEnd Class\n"
                                "Class C\nPublic Property Let P(x)\nEcho \"let \" & TypeName(x) & \" \" & IsObject(x)\nEnd Property\n"
                                "Public Property Set S(x)\nEcho \"set \" & TypeName(x)\nEnd Property\n"
                                "Public Property Get G\nG = 7\nEnd Property\n"
                                "Public Property Get GA(i)\nGA = i * 2\nEnd Property\n"
                                "Public Function F\nF = Array(1, 2)\nEnd Function\n"
                                "Sub Inside(k)\nP = k\nEnd Sub\nSub Bare\nEnd Sub\nEnd Class\n"
                                "Set o = New C\nSet dv = New D\nSet lv = New L\nSet nv = New N\nOn Error Resume Next\n";
    // The third line assigns P from inside the class, so the object must survive the unqualified
    // route through Inside as well. Len(dv) does use the default value: 42 has two characters.
    const std::string letObjects = probe(classes, "o.P = dv\no.P = nv\no.Inside dv\nEcho Len(dv)");
    // An object assigned without the Set keyword still reaches the Property Set, so the third and
    // fourth lines both print "set D". The last three lines ask for an accessor that does not
    // exist, a Get, a Set and a Let in turn, and expect 438.
    const std::string setOnly = probe(classes, "o.S = 5\nSet o.S = 5\no.S = dv\nSet o.S = dv\nx = o.S\nSet o.P = dv\no.G = 1");
    // Too few arguments, too many, an index on a Let that takes only a value, and an argument to a
    // Sub without parameters all give 450. The closing call with the right count shows the object
    // still works: 4 * 2 = 8.
    const std::string argCounts = probe(classes, "x = o.GA()\nx = o.GA(1, 2)\no.P(1) = 2\no.Bare 1\nEcho o.GA(4)");
    // G and the default of dv return numbers, so an index on them gives 451. F and the default of
    // lv return arrays, so the index picks an element. dv() has parentheses but no index and
    // simply yields 42.
    const std::string indexes = probe(classes, "x = o.G(0)\nEcho o.F(1)\nx = nv.Z(0)\nv = 5 : x = v(0)\nx = dv(0)\nEcho lv(1)\nEcho dv()");
    runTable({
        // A Property Let gets the object itself: usable as the object or by its default value.
        {"let receives objects", letObjects.c_str(), "let D True|0|let N True|0|let D True|0|2|0"},
        // With only a Property Set, a Let of anything but an object needs one.
        {"set-only and let-only properties", setOnly.c_str(), "424|424|set D|0|set D|0|438|438|438"},
        {"wrong number of arguments", argCounts.c_str(), "450|450|450|450|8|0"},
        // Arguments a member does not take index what it returns; a value
        // that is neither an array nor an object is no collection there,
        // a plain field takes no index at all, and a plain variable indexed
        // is a type mismatch.
        {"index on what a member returns", indexes.c_str(), "451|2|0|438|13|451|b|0|42|0"},
    });
}

// Execute and Eval work in the scope of the procedure that calls them, while ExecuteGlobal works
// in the global one. Variables created this way must also be visible to the procedure's own code.
TEST(VbsLanguageCorners, ExecuteAndEvalScopes)
{
    // The body of S mentions v before any Dim for it has run, so the name cannot be tied to the
    // global for good when S is compiled. In the recursive row each level must find its own v
    // after the inner call returns: F(3) builds 3, 2, 1, then the dot, then 1, 2, 3. The empty
    // brackets show that the local did not leak out to the script.
    runTable({
        {"execute dim is a local of the procedure", "Sub S\nExecute \"Dim v\"\nv = 5\nExecute \"Echo v\"\nEcho Eval(\"v + 1\")\nEnd Sub\nS\nEcho \"[\" & v & \"]\"", "5|6|[]"},
        {"it hides a global of that name in the procedure", "Dim g : g = \"global\"\nSub S\nExecute \"Dim g : g = 1\"\nEcho g\ng = 2\nEcho Eval(\"g\")\nEnd Sub\nS\nEcho g",
         "1|2|global"},
        {"declared in one execute, used in the next", "Sub S\nExecute \"Dim a, b\"\nExecute \"a = 1 : b = 2\"\nExecute \"Dim c : c = a + b\"\nEcho Eval(\"a + b + c\")\nEnd Sub\nS", "6"},
        {"execute run by executed code", "Sub S\nDim l : l = 1\nExecute \"Execute \"\"Dim z : z = l + 1\"\"\"\nEcho Eval(\"z\") & z\nExecute \"Execute \"\"z = 7\"\"\"\nEcho z\nEnd Sub\nS\nEcho \"[\" & z & \"]\"",
         "22|7|[]"},
        {"each call has its own", "Function F(n)\nExecute \"Dim v : v = n\"\nIf n > 0 Then F = Eval(\"v\") & F(n - 1) & Eval(\"v\") Else F = \".\"\nEnd Function\nEcho F(3)", "321.123"},
        {"a method's execute sees the fields", "Class K\nPublic f\nSub M\nExecute \"Dim t : t = 3\"\nf = Eval(\"t\") + 1\nEnd Sub\nEnd Class\nSet kk = New K\nkk.M\nEcho kk.f", "4"},
        {"global execute declares globals", "Sub S\nExecuteGlobal \"Dim q : q = 9\"\nEnd Sub\nS\nEcho q", "9"},
        {"eval of null", "x = Eval(Null)\nEcho IsNull(x)", "True"},
        {"getref with a number, null or empty", "On Error Resume Next\nSet r = GetRef(123) : Echo Err.Number : Err.Clear\nSet r = GetRef(Null) : Echo Err.Number : Err.Clear\n"
                                               "Set r = GetRef(Empty) : Echo Err.Number",
         "13|13|13"},
    });
}

// Covers error texts, Null and missing arguments, range limits, number formatting and IsNumeric on
// objects.
TEST(VbsLanguageCorners, RunTimeLibraryDetails)
{
    // A run-time error replaces everything an earlier Err.Raise stored, so after 1 / 0 the help
    // file is empty and the context 0. Mid tells a missing length from an Empty or Null one: left
    // out, it means the rest of the string, "bc"; given, it is expected to fail with 94. A refused
    // SetLocale must leave the locale at 1033. IsNumeric looks through an object to its default
    // value, so "12.5" counts and "twelve" does not.
    runTable({
        {"err after run-time errors", R"(On Error Resume Next
Err.Raise 1000, "src", "desc", "file.hlp", 42
x = 1 / 0
Echo Err.Number & "|" & Err.Description & "|" & Err.Source & "|" & Err.HelpFile & "|" & Err.HelpContext
Err.Clear
x = Array(1)(3) : Echo Err.Description : Err.Clear
x = CInt("z") : Echo Err.Description : Err.Clear
Set n = Nothing : n.Go : Echo Err.Description : Err.Clear
x = CByte(300) : Echo Err.Description : Err.Clear
Err.Raise 507 : Echo Err.Description : Err.Clear
Err.Raise 5020 : Echo Err.Description : Err.Clear
Err.Raise 31999 : Echo Err.Description)",
         "11|Division by zero|Microsoft VBScript runtime error||0|Subscript out of range|Type mismatch|Object required|Overflow|An exception occurred|"
         "Expected ')' in regular expression|Unknown runtime error"},
        {"null and empty arguments", R"(On Error Resume Next
x = Mid("abc", 1, Empty) : Echo Err.Number : Err.Clear
x = Mid("abc", 2, Null) : Echo Err.Number : Err.Clear
Echo Mid("abc", 2, ) & " " & Err.Number
x = Escape(Null) : Echo Err.Number : Err.Clear
x = Unescape(Null) : Echo Err.Number : Err.Clear
x = TimeValue(Null) : Echo Err.Number : Err.Clear
x = DateValue(40000) : Echo Err.Number : Err.Clear
Echo DateValue("7/6/2009 10:00") & " " & TimeValue("7/6/2009 10:00"))",
         "94|94|bc 0|94|94|94|13|7/6/2009 10:00:00 AM"},
        {"byte and locale arguments", R"(On Error Resume Next
x = ChrB(256) : Echo Err.Number : Err.Clear
x = ChrB(-1) : Echo Err.Number : Err.Clear
x = SetLocale(99999) : Echo Err.Number & " " & GetLocale())",
         "6|6|447 1033"},
        {"single precision text", "Echo CSng(0.001 * 0.001) & \" \" & CSng(1.5E-10) & \" \" & CSng(123456789)", "1E-06 1.5E-10 1.234568E+08"},
        {"isnumeric of objects", R"(Class D
Public Default Property Get V
V = "12.5"
End Property
End Class
Class T
Public Default Property Get V
V = "twelve"
End Property
End Class
Class P
End Class
Set dict = CreateObject("Scripting.Dictionary")
Echo IsNumeric(New D) & IsNumeric(New T) & IsNumeric(New P) & IsNumeric(Nothing) & IsNumeric(dict))",
         "TrueFalseFalseFalseFalse"},
    });
}

// The outcome of a comparison depends on the types of its operands and, for text against a number,
// on how the number is written.
TEST(VbsLanguageCorners, ComparisonOperands)
{
    // "abc" = 5 tries to turn the text into a number and fails with 13, while "abc" = -5 is simply
    // False. CSng(0.1) is about 0.1000000015, so it equals 0.1 only if the Double is first rounded
    // to Single. CDbl around it makes both sides Doubles, the difference counts again, and the
    // result is False.
    runTable({
        {"an array against null", "a = Array(1)\nOn Error Resume Next\nx = (a = Null) : Echo Err.Number : Err.Clear\nx = (Null <> a) : Echo Err.Number", "13|13"},
        // A minus sign makes the number no plain literal: text meets it as text.
        {"text against a signed number", "Echo (\"abc\" = -5) & \" \" & (\"abc\" <> -5) & \" \" & (\"abc\" = - 5)", "False True False"},
        {"text against an unsigned number", "x = \"abc\" = 5", "", 13, 1},
        {"single against double at single precision",
         "Echo (CSng(0.001 * 0.001) = 0.000001) & \" \" & (CSng(0.1) = 0.1) & \" \" & (0.1 <= CSng(0.1)) & \" \" & (CSng(0.1) < 0.1) & \" \" & (CDbl(CSng(0.1)) = 0.1)",
         "True True True False False"},
    });
}

// Arrays are stricter than plain variables when declared again in a later unit, and constants can
// be hidden by a later Dim.
TEST(VbsLanguageCorners, RedeclarationAcrossExecuteGlobal)
{
    // The raw strings use the delimiter v because the script itself contains a parenthesis
    // followed by a quote, which would end a plain raw string early. A failed Dim leaves the array
    // as it was, so f keeps its bound of 2. In "Dim a() : ReDim a(5)" the error number stays 13,
    // yet the ReDim behind it still takes effect, as the bound of 5 shows. For ReDim the fixed
    // array is detected before the bounds are converted, so "abc" gives 10 there and 13 on a
    // dynamic array.
    runTable({
        // An array declared again over an earlier unit's array fails when the Dim runs.
        {"arrays again", R"v(Dim a(), f(2), v
a = Array(1)
v = 3
On Error Resume Next
ExecuteGlobal "Dim a()" : Echo Err.Number : Err.Clear
ExecuteGlobal "Dim f(2)" : Echo Err.Number : Err.Clear
ExecuteGlobal "Dim f()" : Echo Err.Number & " " & UBound(f) : Err.Clear
ExecuteGlobal "Dim a() : ReDim a(5)" : Echo Err.Number & " " & UBound(a) : Err.Clear
ExecuteGlobal "Dim v" : Echo Err.Number & " " & v)v",
         "13|13|13 2|13 5|0 3"},
        {"redim of a fixed array with text bounds", "Dim a(2)\nReDim a(\"abc\")", "", 10, 2},
        {"redim of a dynamic array with text bounds", "Dim a()\nReDim a(\"abc\")", "", 13, 2},
    });
    // Over an earlier unit's constant, Dim makes a new variable for the
    // units after it; the constant's own unit still reads the constant.
    Result r = runUnits({QStringLiteral("Const K = 26, KA = 1\nSub ShowK\nEcho K & \" \" & KA\nEnd Sub"),
                         QStringLiteral("Dim K, KA(3)\nEcho IsEmpty(K)\nK = 5\nKA(0) = 11\nEcho Eval(\"K\") & \" \" & KA(0)\nShowK"),
                         QStringLiteral("Echo K & \" \" & KA(0)\nOn Error Resume Next\nExecuteGlobal \"Const K = 1\"\nEcho Err.Number & \" \" & K")});
    EXPECT_EQ(r.err, 0);
    // The second unit prints True, since the new K starts Empty, then its own values 5 and 11.
    // ShowK was compiled with the constants and still prints 26 1. The third unit sees the
    // variables, and its refused Const leaves K at 5.
    EXPECT_EQ(r.out.toStdString(), "True|5 11|26 1|5 11|1041 5");
}

// Covers indexes on class fields and how New resolves a class name.
TEST(VbsLanguageCorners, ClassMembersIndexedAndNew)
{
    // The field p holds 1 before the probes start, so the two 5s in the expected text are error
    // numbers from reading o.p() and o.arr(), not values. The 7 and the 4 are values that were
    // stored and read back.
    const std::string fields = probe("Class C\nPublic p, arr(2)\nEnd Class\nSet o = New C\no.p = 1\nOn Error Resume Next\n",
                                     "x = o.p(0)\nx = o.p(0, 1)\no.p(0) = 5\nx = o.p()\nx = o.arr()\no.p() = 7\nEcho o.p\no.arr(1) = 4\nEcho o.arr(1)");
    // A script class named RegExp does not displace the built-in one: Test works and TypeName
    // reports IRegExp2. An undeclared class under Option Explicit is a run-time error that can be
    // trapped, with the number and text of an undefined variable.
    runTable({
        // A plain field takes no index; empty parentheses read nothing, but
        // may be assigned through.
        {"scalar and array fields", fields.c_str(), "438|438|438|5|5|0|7|0|0|4|0"},
        {"assigning through an element that is nothing", "x = Array(Nothing)\nx(0)(0) = 5", "", 13, 2},
        {"regexp is the engine's own", "Class RegExp\nPublic Pattern\nEnd Class\nSet r = New RegExp\nr.Pattern = \"b+\"\nEcho TypeName(r) & r.Test(\"abbc\")",
         "IRegExp2True"},
        {"new of an undeclared class under option explicit", "Option Explicit\nDim x\nSet x = New Nowhere", "", 500, 3},
        {"its text", "Option Explicit\nDim x\nOn Error Resume Next\nSet x = New Nowhere\nEcho Err.Number & \" \" & Err.Description", "500 Variable is undefined"},
    });
}

// Parentheses around the procedure name must not matter, while those around an argument decide
// whether the callee gets the caller's variable or a copy.
TEST(VbsLanguageCorners, CallsThroughParenthesisedNames)
{
    // f changes its argument and also returns a value, so one script can show both whether the
    // call happened and whether x was reached.
    const std::string f = "Function f(a)\na(0) = 2\nf = 1\nEnd Function\nx = Array(0)\n";
    // The outer pair is the argument list and the inner pair makes x an expression, so f changes a
    // copy and x(0) stays 0.
    const std::string byValue = f + "Call (((f))) ((x))\nEcho x(0)";
    // Here the single pair is only the argument list, so the array itself is passed and x(0)
    // becomes 2.
    const std::string byReference = f + "Call (((f))) (x)\nEcho x(0)";
    const std::string inExpression = f + "y = (f)(x)\nEcho y & \" \" & x(0)";
    runTable({
        {"call with the argument in parentheses", byValue.c_str(), "0"},
        {"call with the argument as it is", byReference.c_str(), "2"},
        {"call in an expression", inExpression.c_str(), "1 2"},
    });
}

// Much of this is about which check comes first when several arguments are bad, because scripts
// can see the difference in Err.Number.
TEST(VbsLanguageCorners, LibraryArgumentsAndUse)
{
    // Mid reports the Null length (94) before the bad start, and Weekday rejects a bad first day
    // even when the date is Null. RGB caps a component at 255 but refuses a negative one: 255 + 0
    // * 256 + 1 * 65536 = 65791. Err.Raise 5 keeps the source, text and help data of the previous
    // raise until Err.Clear, after which the defaults apply. The Rnd row needs a generator from
    // which no number has been drawn: Rnd(0) repeats the current state, 327680 / 16777216 =
    // 0.01953125.
    runTable({
        {"instrrev checks its compare argument first", "On Error Resume Next\nx = InStrRev(\"abc\", \"b\", 2, Null) : Echo Err.Number : Err.Clear\n"
                                                       "x = InStrRev(\"abc\", \"b\", 2, 10) : Echo Err.Number : Err.Clear\nx = InStrRev(\"abc\", \"b\", 9, 10) : Echo Err.Number",
         "94|5|5"},
        {"mid with a null length", "On Error Resume Next\nx = Mid(\"abc\", 0, Null) : Echo Err.Number : Err.Clear\nx = Mid(\"abc\", -3, Null) : Echo Err.Number", "94|94"},
        {"right of null with a negative length", "Echo IsNull(Right(Null, 1))\nx = Right(Null, -1)", "True", 5, 2},
        // As statements, the conversions fail once they have succeeded; their own errors come first.
        {"conversions called as statements", R"v(On Error Resume Next
Call CInt(1) : Echo Err.Number : Err.Clear
CByte 1 : Echo Err.Number : Err.Clear
Call CCur(1) : Echo Err.Number : Err.Clear
Call CDate(1) : Echo Err.Number : Err.Clear
Call CDbl(1) : Echo Err.Number : Err.Clear
CLng(1) : Echo Err.Number : Err.Clear
Call CSng(1) : Echo Err.Number : Err.Clear
Call CInt("z") : Echo Err.Number : Err.Clear
Call CByte(300) : Echo Err.Number : Err.Clear
Call CLng(Null) : Echo Err.Number)v",
         "458|458|458|458|458|458|458|13|6|94"},
        {"sgn of null called as a statement", "Echo IsNull(Sgn(Null))\nCall Sgn(-2)\nCall Sgn(Null)", "True", 94, 3},
        {"rgb components", "Echo RGB(300, 0, 1)\nx = RGB(0, -1, 0)", "65791", 5, 2},
        {"err.raise takes what it is not given from err", R"v(On Error Resume Next
Err.Raise 1, 2, "desc", "hf", 1
Err.Raise 5
Echo Err.Number & "|" & Err.Source & "|" & Err.Description & "|" & Err.HelpFile & "|" & Err.HelpContext
Err.Clear
Err.Raise 5
Echo Err.Number & "|" & Err.Source & "|" & Err.Description & "|" & Err.HelpFile & "|" & Err.HelpContext)v",
         "5|2|desc|hf|1|5|Microsoft VBScript runtime error|Invalid procedure call or argument||0"},
        {"dates with null", R"v(On Error Resume Next
Echo IsNull(DateAdd("q", 1, Null)) & " " & Err.Number
x = DateDiff("d", Date, Date, vbSunday, Null) : Echo Err.Number : Err.Clear
x = DateDiff("d", Null, Date, vbSunday, Null) : Echo Err.Number : Err.Clear
x = Weekday(Null, -1) : Echo Err.Number : Err.Clear
Echo IsNull(Weekday(Null, vbSunday)) & " " & Err.Number
x = Weekday(Null, "a") : Echo Err.Number : Err.Clear
x = MonthName("a", Null) : Echo Err.Number)v",
         "True 0|94|94|5|True 0|13|94"},
        {"rnd of a fresh engine", "x = Rnd(0)\nEcho x & \" \" & TypeName(x)", "0.01953125 Single"},
        {"randomize has no value", "Randomize 0\nCall Randomize(1)\nRandomize\nOn Error Resume Next\nx = Randomize(0) : Echo Err.Number : Err.Clear\nx = Randomize : Echo Err.Number",
         "13|13"},
    });
}

// Covers where a one-line If ends and that constants are settled at compile time.
TEST(VbsLanguageCorners, OneLineIfAndConstants)
{
    // What follows "Else :" on the same line still belongs to the Else branch. With a false
    // condition x becomes 7, and with a true one y stays 1 because the second assignment is
    // skipped.
    runTable({
        {"an empty else", "x = 0\nIf False Then x = 1 Else:\nEcho x", "0"},
        {"an else after a colon", "If False Then x = 1 Else : x = 7\nEcho x\nIf True Then y = 1 Else : y = 7\nEcho y", "7|1"},
        // A Const is declared whether or not its branch runs.
        {"const in a one-line if", "If False Then Const cs = \"str\"\nEcho cs", "str"},
        {"const in an if block", "If False Then\nConst cb = 2\nEnd If\nEcho cb", "2"},
        {"const in a branch of a procedure", "Sub S\nIf False Then Const k = 3\nEcho k\nEnd Sub\nS", "3"},
    });
}
