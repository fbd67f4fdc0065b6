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
    const char *code;
    int err;
};

void runExecuteTable(const char *how, const std::vector<ExecuteCase> &cases)
{
    for (const ExecuteCase &c : cases) {
        SCOPED_TRACE(std::string(how) + " " + c.code);
        QString code = QString::fromUtf8(c.code)
                           .replace(QLatin1String("\""), QLatin1String("\"\""))
                           .replace(QLatin1String("\n"), QLatin1String("\" & vbLf & \""));
        Result r = runScript(QStringLiteral("On Error Resume Next\n%1 \"%2\"\nEcho Err.Number & \"|\" & Err.Source")
                                 .arg(QString::fromUtf8(how), code));
        EXPECT_EQ(r.err, 0);
        const std::string source = c.err > 1000 && c.err < 1100 ? "Microsoft VBScript compilation error"
                                                                 : "Microsoft VBScript runtime error";
        EXPECT_EQ(r.out.toStdString(), std::to_string(c.err) + "|" + (c.err ? source : std::string()));
    }
}

} // namespace

TEST(VbsLanguageCorners, HexAndOctalLiteralsBySuffix)
{
    runTable({
        // Up to four hex digits without "&" are a 16-bit Integer; "&" makes a 32-bit Long.
        {"sixteen bits and the suffix", R"(Echo &hffff& & " " & TypeName(&hffff&) & " " & &hfffe& & " " & &H8000 & " " & TypeName(&H8000) & " " & &H8000& & " " & TypeName(&H8000&))",
         "65535 Long 65534 -32768 Integer 32768 Long"},
        {"octal likewise", R"(Echo &O177777& & " " & TypeName(&O177777&) & " " & &O177777 & " " & TypeName(&O177777) & " " & &O100000)",
         "65535 Long -1 Integer -32768"},
        {"vartype by value and suffix", R"(Echo VarType(&HFF) & VarType(&HFF&) & VarType(&H7FFF) & VarType(&HFFFF) & VarType(&H10000) & VarType(&HFFFFFFFF) & " " & &HFFFFFFFF & " " & &H7FFFFFFF)",
         "232233 -1 2147483647"},
        {"a colour constant", "Const Green = &HFF00&\nEcho Green & \" \" & (Green \\ 256) & \" \" & Hex(Green)", "65280 255 FF00"},
        {"suffixed value in arithmetic", "Echo &HFFFF& + 1 & \" \" & TypeName(&HFFFF& + 1) & \" \" & (&HFFFF + 1)", "65536 Long 0"},
        {"too large", "Echo 1\nx = 1e309", "", 1031, 2},
        {"too large negative", "x = -1e309", "", 1031, 1},
        {"just past the largest double", "x = 1.8e308", "", 1031, 1},
    });
    runExecuteTable("Execute", {{"x = 1e309", 1031}, {"x = -1e309", 1031}, {"x = 1.8e308", 1031}, {"x = &HFFFF&", 0}});
}

TEST(VbsLanguageCorners, EmptyAndNullInBitwiseOperators)
{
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
        {"round of a boolean", "Echo TypeName(Round(True)) & Round(True) & \" \" & TypeName(Round(False)) & Round(False)", "Integer-1 Integer0"},
    });
}

TEST(VbsLanguageCorners, CompileErrorNumbers)
{
    const std::vector<ExecuteCase> cases = {
        {"x = 1 2", 1025},          {"x = 1.5.5", 1025},          {"x = (1).5", 1025},
        {"Dim 5", 1010},            {"Sub 5\nEnd Sub", 1010},     {"Const 5 = 1", 1010},
        {"For 5 = 1 To 2\nNext", 1010}, {"ReDim 5", 1010},        {"x = obj.", 1010},
        {"With x\n.\nEnd With", 1010}, {"Function 5\nEnd Function", 1010}, {"Class 5\nEnd Class", 1010},
        {"For Each 5 In x\nNext", 1010}, {"For x.y = 1 To 2\nNext", 1040}, {"Dim x, x", 1041},
        {"x = 1 +", 1002},          {"x = (", 1002},              {"x = 1", 0},
    };
    runExecuteTable("Execute", cases);
    runExecuteTable("ExecuteGlobal", cases);
    // Written in the script itself, the same numbers stop it at the line.
    runTable({
        {"end of statement", "Echo 1\nx = 1.5.5", "", 1025, 2},
        {"identifier after for", "For 5 = 1 To 2\nNext", "", 1010, 1},
        {"lone dot in with", "With host\n.\nEnd With", "", 1010, 2},
        {"identifier after redim", "ReDim 5", "", 1010, 1},
    });
    Result eval = runScript(QStringLiteral("On Error Resume Next\nx = Eval(\"1 2\")\nEcho Err.Number & \" \" & Err.Description"));
    EXPECT_EQ(eval.out.toStdString(), "1025 Expected end of statement");
}

TEST(VbsLanguageCorners, Redeclaration)
{
    runTable({
        {"dim twice in a unit", "Dim x\nDim x", "", 1041, 2},
        {"dim over a const", "Const c = 1\nDim c", "", 1041, 2},
        {"const over a dim", "Dim c\nConst c = 1", "", 1041, 2},
        {"fixed array dimmed again", "Dim a(3)\nDim a(3)", "", 1041, 2},
        {"in a procedure", "Sub S\nConst k = 1\nDim k\nEnd Sub", "", 1041, 3},
        {"dynamic array then redim", "Dim x()\nReDim x(3)\nx(3) = 7\nReDim Preserve x(4)\nEcho UBound(x) & x(3)", "47"},
        {"redim of a fixed array", "Dim a(3)\nReDim a(4)", "", 10, 2},
        // In a later unit a Dim of a declared variable keeps it and its value;
        // a name that was a constant, or becomes one, is a redefinition.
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
         "0 5|1041 1|1041 5|1041 1|0 kept|1041 3"},
    });
    struct UnitCase {
        const char *name;
        QStringList units;
        const char *out;
        int err;
    };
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

TEST(VbsLanguageCorners, PropertyProceduresAndObjects)
{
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
    // Each line prints what it printed, then the error number.
    auto probe = [&classes](const char *lines) {
        std::string code = classes;
        for (const char *p = lines; *p;) {
            const char *e = std::strchr(p, '\n');
            std::string line(p, e ? e : p + std::strlen(p));
            code += line + "\nEcho Err.Number : Err.Clear\n";
            p = e ? e + 1 : p + std::strlen(p);
        }
        return code;
    };
    const std::string letObjects = probe("o.P = dv\no.P = nv\no.Inside dv\nEcho Len(dv)");
    const std::string setOnly = probe("o.S = 5\nSet o.S = 5\no.S = dv\nSet o.S = dv\nx = o.S\nSet o.P = dv\no.G = 1");
    const std::string argCounts = probe("x = o.GA()\nx = o.GA(1, 2)\no.P(1) = 2\no.Bare 1\nEcho o.GA(4)");
    const std::string indexes = probe("x = o.G(0)\nEcho o.F(1)\nx = nv.Z(0)\nv = 5 : x = v(0)\nx = dv(0)\nEcho lv(1)\nEcho dv()");
    runTable({
        // A Property Let gets the object itself: usable as the object or by its default value.
        {"let receives objects", letObjects.c_str(), "let D True|0|let N True|0|let D True|0|2|0"},
        // With only a Property Set, a Let of anything but an object needs one.
        {"set-only and let-only properties", setOnly.c_str(), "424|424|set D|0|set D|0|438|438|438"},
        {"wrong number of arguments", argCounts.c_str(), "450|450|450|450|8|0"},
        // Arguments a member does not take index what it returns; a value
        // that is neither an array nor an object is no collection there,
        // while a plain variable indexed is a type mismatch.
        {"index on what a member returns", indexes.c_str(), "451|2|0|451|13|451|b|0|42|0"},
    });
}

TEST(VbsLanguageCorners, ExecuteAndEvalScopes)
{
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
        {"eval of null", "x = Eval(Null)", "", 94, 1},
        {"getref with a number, null or empty", "On Error Resume Next\nSet r = GetRef(5) : Echo Err.Number : Err.Clear\nSet r = GetRef(Null) : Echo Err.Number : Err.Clear\n"
                                               "Set r = GetRef(Empty) : Echo Err.Number",
         "5|94|5"},
    });
}

TEST(VbsLanguageCorners, RunTimeLibraryDetails)
{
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
         "5|5|5 1033"},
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
