/*
 * Implements the values of the script engine: conversions, arrays, operators, and the reading and
 * writing of numbers and dates. An arithmetic operator first derives a common kind from both
 * operand types, computes in 64-bit integers or doubles, and then picks the result type, widening
 * integers that do not fit. Conversions raise a ScriptException for values they cannot represent.
 * Dropped objects go through a queue per thread, so long chains are released in a loop. The script
 * locale is also per thread and steers number parsing, number output and dates alike.
 */
#include "platform/vbscript/Variant.h"

#include <QDate>
#include <algorithm>
#include <QHash>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vbs {

namespace {
// Built on first use and shared afterwards. A number without a row gets the general text from
// errorText, so a new error needs an entry here to have its own message.
const QHash<int32_t, QString> &errorTexts()
{
    static const QHash<int32_t, QString> texts = {
        {3, QStringLiteral("Return without GoSub")},
        {5, QStringLiteral("Invalid procedure call or argument")},
        {6, QStringLiteral("Overflow")},
        {7, QStringLiteral("Out of memory")},
        {9, QStringLiteral("Subscript out of range")},
        {10, QStringLiteral("This array is fixed or temporarily locked")},
        {11, QStringLiteral("Division by zero")},
        {13, QStringLiteral("Type mismatch")},
        {14, QStringLiteral("Out of string space")},
        {17, QStringLiteral("Can't perform requested operation")},
        {28, QStringLiteral("Out of stack space")},
        {35, QStringLiteral("Sub or Function not defined")},
        {48, QStringLiteral("Error in loading DLL")},
        {51, QStringLiteral("Internal error")},
        {52, QStringLiteral("Bad file name or number")},
        {53, QStringLiteral("File not found")},
        {70, QStringLiteral("Permission denied")},
        {76, QStringLiteral("Path not found")},
        {91, QStringLiteral("Object variable not set")},
        {92, QStringLiteral("For loop not initialized")},
        {94, QStringLiteral("Invalid use of Null")},
        {322, QStringLiteral("Can't create necessary temporary file")},
        {424, QStringLiteral("Object required")},
        {429, QStringLiteral("ActiveX component can't create object")},
        {432, QStringLiteral("File name or class name not found during Automation operation")},
        {430, QStringLiteral("Class doesn't support Automation")},
        {438, QStringLiteral("Object doesn't support this property or method")},
        {440, QStringLiteral("Automation error")},
        {445, QStringLiteral("Object doesn't support this action")},
        {446, QStringLiteral("Object doesn't support named arguments")},
        {447, QStringLiteral("Object doesn't support current locale setting")},
        {448, QStringLiteral("Named argument not found")},
        {449, QStringLiteral("Argument not optional")},
        {450, QStringLiteral("Wrong number of arguments or invalid property assignment")},
        {451, QStringLiteral("Object not a collection")},
        {457, QStringLiteral("This key is already associated with an element of this collection")},
        {458, QStringLiteral("Variable uses an Automation type not supported in VBScript")},
        {462, QStringLiteral("The remote server machine does not exist or is unavailable")},
        {481, QStringLiteral("Invalid picture")},
        {500, QStringLiteral("Variable is undefined")},
        {501, QStringLiteral("Illegal assignment")},
        {502, QStringLiteral("Object not safe for scripting")},
        {503, QStringLiteral("Object not safe for initializing")},
        {504, QStringLiteral("Object not safe for creating")},
        {505, QStringLiteral("Invalid or unqualified reference")},
        {506, QStringLiteral("Class not defined")},
        {507, QStringLiteral("An exception occurred")},
        {1001, QStringLiteral("Out of memory")},
        {1002, QStringLiteral("Syntax error")},
        {1003, QStringLiteral("Expected ':'")},
        {1005, QStringLiteral("Expected '('")},
        {1006, QStringLiteral("Expected ')'")},
        {1010, QStringLiteral("Expected identifier")},
        {1011, QStringLiteral("Expected '='")},
        {1012, QStringLiteral("Expected 'If'")},
        {1013, QStringLiteral("Expected 'To'")},
        {1014, QStringLiteral("Expected 'End'")},
        {1015, QStringLiteral("Expected 'Function'")},
        {1016, QStringLiteral("Expected 'Sub'")},
        {1017, QStringLiteral("Expected 'Then'")},
        {1018, QStringLiteral("Expected 'Wend'")},
        {1019, QStringLiteral("Expected 'Loop'")},
        {1020, QStringLiteral("Expected 'Next'")},
        {1021, QStringLiteral("Expected 'Case'")},
        {1022, QStringLiteral("Expected 'Select'")},
        {1023, QStringLiteral("Expected expression")},
        {1024, QStringLiteral("Expected statement")},
        {1025, QStringLiteral("Expected end of statement")},
        {1026, QStringLiteral("Expected integer constant")},
        {1027, QStringLiteral("Expected 'While' or 'Until'")},
        {1028, QStringLiteral("Expected 'While', 'Until' or end of statement")},
        {1029, QStringLiteral("Expected 'With'")},
        {1030, QStringLiteral("Identifier too long")},
        {1031, QStringLiteral("Invalid number")},
        {1032, QStringLiteral("Invalid character")},
        {1033, QStringLiteral("Unterminated string constant")},
        {1037, QStringLiteral("Invalid use of 'Me' keyword")},
        {1038, QStringLiteral("'loop' without 'do'")},
        {1039, QStringLiteral("Invalid 'exit' statement")},
        {1040, QStringLiteral("Invalid 'for' loop control variable")},
        {1041, QStringLiteral("Name redefined")},
        {1042, QStringLiteral("Must be first statement on the line")},
        {1044, QStringLiteral("Cannot use parentheses when calling a Sub")},
        {1045, QStringLiteral("Expected literal constant")},
        {1046, QStringLiteral("Expected 'In'")},
        {1047, QStringLiteral("Expected 'Class'")},
        {1048, QStringLiteral("Must be defined inside a Class")},
        {1049, QStringLiteral("Expected Let or Set or Get in property declaration")},
        {1050, QStringLiteral("Expected 'Property'")},
        {1051, QStringLiteral("Number of arguments must be consistent across the Get, Let and Set of a property")},
        {1052, QStringLiteral("Cannot have multiple default property/method in a Class")},
        {1053, QStringLiteral("Class initialize or terminate do not have arguments")},
        {1054, QStringLiteral("Property set or let must have at least one argument")},
        {1055, QStringLiteral("Unexpected 'Next'")},
        {1057, QStringLiteral("'Default' must come with 'Public'")},
        {1058, QStringLiteral("'Default' is allowed only on Property Get")},
        {5008, QStringLiteral("Illegal assignment")},
        {5016, QStringLiteral("Regular Expression object expected")},
        {5017, QStringLiteral("Syntax error in regular expression")},
        {5018, QStringLiteral("Unexpected quantifier")},
        {5019, QStringLiteral("Expected ']' in regular expression")},
        {5020, QStringLiteral("Expected ')' in regular expression")},
        {5021, QStringLiteral("Invalid range in character set")},
        {5030, QStringLiteral("Script ran longer than the allowed time")},
        {32811, QStringLiteral("Element not found")},
    };
    return texts;
}

// Julian day of 30 December 1899, which is date value 0. Adding it to a whole date value gives the
// day QDate works with: value 2 is 1 January 1900.
constexpr int64_t kVariantJulian18991230 = 2415019;
const char *const kMonths[] = {"January", "February", "March", "April", "May", "June", "July",
                               "August", "September", "October", "November", "December"};

// These types take part in integer arithmetic; Empty does so as 0, see intValue.
inline bool isIntLike(VT t)
{
    return t == VT::Integer || t == VT::Long || t == VT::Byte || t == VT::Boolean || t == VT::Empty;
}
// Rank 0 is Byte, 1 is Integer and 2 is Long. Boolean and Empty calculate as Integer, and the
// higher rank of the two operands is where the result starts.
inline int intRank(VT t)
{
    switch (t) {
    case VT::Byte: return 0;
    case VT::Empty:
    case VT::Boolean:
    case VT::Integer: return 1;
    default: return 2;
    }
}
// Tries the type of the given rank and widens until the value fits, so integer arithmetic does not
// overflow. Two Bytes 200 + 100 give the Integer 300, Integer 32767 + 1 gives the Long 32768, and
// a result beyond 32 bits becomes a Double.
inline Variant intResult(int64_t r, int rank)
{
    if (rank == 0 && r >= 0 && r <= 255)
        return Variant::byte(uint8_t(r));
    if (rank <= 1 && r >= -32768 && r <= 32767)
        return Variant::integer(int16_t(r));
    if (r >= std::numeric_limits<int32_t>::min() && r <= std::numeric_limits<int32_t>::max())
        return Variant::lng(int32_t(r));
    return Variant::dbl(double(r));
}
inline int64_t intValue(const Variant &v) { return v.type() == VT::Empty ? 0 : v.rawInt(); }

// Scaled by 10000, a Currency fills the whole 64-bit range (2^63 is exact as a double).
inline bool currencyFits(double scaled) { return scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0; }

// The kind in which an operator computes, which is not always the type of its result.
enum class Arith { Int, Single, Double, Currency, Date, Null };

// The order of the tests is the rule. Null wins even over an object or array, Date wins over
// String, and String wins over Currency, so "5" with a Currency works in Double.
Arith arithKind(const Variant &a, const Variant &b)
{
    VT x = a.type(), y = b.type();
    if (x == VT::Null || y == VT::Null)
        return Arith::Null;
    if (isIntLike(x) && isIntLike(y))
        return Arith::Int;
    auto bad = [](VT t) { return t == VT::Object || t == VT::Array || t == VT::Error; };
    if (bad(x) || bad(y))
        raise(ErrTypeMismatch);
    if (x == VT::Date || y == VT::Date)
        return Arith::Date;
    if (x == VT::Double || y == VT::Double || x == VT::String || y == VT::String)
        return Arith::Double;
    if (x == VT::Currency || y == VT::Currency)
        return Arith::Currency;
    // A Single cannot hold every Long, so the pair works in Double.
    if (x == VT::Long || y == VT::Long)
        return Arith::Double;
    // What is left is a Single with another Single or with an integer type of at most 16 bits,
    // which a float holds exactly.
    return Arith::Single;
}

// Turns a double into the result type of kind k. A Single that is too large widens to Double,
// while Date, Currency and Double raise an overflow.
Variant floatResult(double r, Arith k)
{
    if (k == Arith::Single) {
        if (std::fabs(r) <= double(std::numeric_limits<float>::max()))
            return Variant::sng(float(r));
        return Variant::dbl(r);
    }
    if (k == Arith::Date) {
        // The range runs from 1 January 100 up to, but not including, the day after 31 December
        // 9999. Writing the test in negated form also refuses NaN.
        if (!(r >= -657434.0 && r < 2958466.0))
            raise(ErrOverflow);
        return Variant::date(r);
    }
    if (k == Arith::Currency) {
        // Currency is stored as a count of ten-thousandths, so 2.5 becomes 25000 and finer
        // decimals are rounded away here.
        double s = std::nearbyint(r * 10000.0);
        if (!currencyFits(s))
            raise(ErrOverflow);
        return Variant::currency(int64_t(s));
    }
    if (!std::isfinite(r))
        raise(ErrOverflow);
    return Variant::dbl(r);
}

// Removes spaces and tabs but leaves line breaks, so a text that ends in a newline is not read as
// a number.
QString stripped(const QString &s)
{
    int b = 0, e = s.size();
    while (b < e && (s[b] == QLatin1Char(' ') || s[b] == QLatin1Char('\t')))
        ++b;
    while (e > b && (s[e - 1] == QLatin1Char(' ') || s[e - 1] == QLatin1Char('\t')))
        --e;
    return s.mid(b, e - b);
}
} // namespace

QString errorText(int32_t number)
{
    auto it = errorTexts().constFind(number);
    if (it != errorTexts().constEnd())
        return *it;
    return QStringLiteral("Unknown runtime error");
}

// Inside the initialisers the names mean the parameters, not the members. An empty description is
// replaced by the standard text for the number.
ScriptException::ScriptException(int32_t number, QString description, QString source)
    : number(number), description(description.isEmpty() ? errorText(number) : std::move(description)),
      source(std::move(source))
{
}

void raise(int32_t number, const QString &description) { throw ScriptException(number, description); }

// The name is kept apart from the description; ScriptControl::report joins the two when it stores
// the error.
void raiseNamed(int32_t number, const QString &name)
{
    ScriptException e(number);
    e.name = name;
    throw e;
}

namespace {
// Objects waiting for release on this thread, whether a drain is under way, and how many nested
// scopes are open.
struct ReleaseState {
    std::vector<ObjectPtr> pending;
    bool draining = false;
    int nested = 0;
};
thread_local ReleaseState releaseState;
constexpr int kMaxNestedReleases = 16;
} // namespace

// Takes the last reference to an object. The first call drains the queue, and calls made by
// destructors meanwhile only add to it, so a chain of many thousand linked objects does not use a
// stack level per object.
void ReleaseQueue::release(ObjectPtr &&last) noexcept
{
    ReleaseState &st = releaseState;
    if (st.draining) {
        st.pending.push_back(std::move(last));
        return;
    }
    st.draining = true;
    // Entries below base belong to an outer drain that a NestedScope has suspended. This drain
    // leaves them in place.
    const size_t base = st.pending.size();
    {
        ObjectPtr first = std::move(last);
        first.reset();
    }
    // Children were queued in the order they were let go of; reversing each
    // batch and taking from the back walks them depth first, in order.
    std::reverse(st.pending.begin() + long(base), st.pending.end());
    while (st.pending.size() > base) {
        ObjectPtr next = std::move(st.pending.back());
        st.pending.pop_back();
        // Children queued by the next object land above mark. If A drops B and C, the reversed
        // batch is C, B; B is taken, and a D that it drops is released before C.
        const size_t mark = st.pending.size();
        next.reset();
        std::reverse(st.pending.begin() + long(mark), st.pending.end());
    }
    st.draining = false;
}

// Inside the scope a release is carried out before the call returns, instead of waiting for the
// outer drain. After 16 nested scopes the flag is left on, so further releases are queued and the
// recursion stays bounded.
ReleaseQueue::NestedScope::NestedScope() noexcept : m_saved(releaseState.draining), m_opened(false)
{
    ReleaseState &st = releaseState;
    if (st.draining && st.nested < kMaxNestedReleases) {
        st.draining = false;
        ++st.nested;
        m_opened = true;
    }
}

ReleaseQueue::NestedScope::~NestedScope()
{
    ReleaseState &st = releaseState;
    if (m_opened)
        --st.nested;
    // The outer drain goes on with the flag it had, whether or not this scope was opened.
    st.draining = m_saved;
}

// Gives a last reference to the release queue and merely drops a shared one. The pointer itself is
// destroyed by hand because it lives in raw storage.
void Variant::destroyRef() noexcept
{
    ObjectPtr &p = h.ptr();
    if (p.use_count() == 1)
        ReleaseQueue::release(std::move(p));
    p.~ObjectPtr();
}

// Replaces a value that holds a reference. The new value may lie inside the object being dropped,
// as in node = node.next, so it is moved to tmp first. The old reference ends with the function,
// when this variant is complete again and code run by the release can read it.
void Variant::assignOverRef(Variant &&o) noexcept
{
    Variant tmp(std::move(o));
    Variant old(std::move(*this));
    h.ptr().~ObjectPtr();
    t = tmp.t;
    n = tmp.n;
    if (tmp.isHeavy())
        moveHeavy(std::move(tmp));
}

Object::~Object() = default;
int Object::findMember(const QString &) const { return -1; }
Variant Object::invoke(Interp &, int, Call, std::vector<Variant> &) { raise(ErrNoMember); }

// A left-out argument travels as an Error value with this code.
Variant Variant::missing() { return error(int32_t(0x80020004u)); }

// Picks the narrowest of Integer, Long and Double: 40000 becomes a Long. Doubles stop being exact
// for whole numbers beyond 2^53.
Variant Variant::number(int64_t i)
{
    if (i >= -32768 && i <= 32767)
        return integer(int16_t(i));
    if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max())
        return lng(int32_t(i));
    return dbl(double(i));
}

Variant::Variant(ObjectPtr o) : t(VT::Object)
{
    n.i = 0;
    new (h.bytes) ObjectPtr(std::move(o));
    // A pointer to an array must carry the Array type, as arrayData and the operators go by the
    // type alone. A null pointer stays an Object.
    if (h.ptr() && h.ptr()->isArray())
        t = VT::Array;
}

// Shares the given array rather than copying it; arrayForWrite separates the owners later if one
// of them writes.
Variant Variant::array(std::shared_ptr<ArrayData> a)
{
    Variant v;
    v.t = VT::Array;
    new (v.h.bytes) ObjectPtr(std::move(a));
    return v;
}

Variant Variant::stringList(const QStringList &l)
{
    std::vector<Variant> items;
    items.reserve(size_t(l.size()));
    for (const QString &s : l)
        items.emplace_back(s);
    return array(ArrayData::make(std::move(items)));
}

// Judges the type and not the content: the text "12" and Empty both count as not numeric.
bool Variant::isNumeric() const
{
    switch (t) {
    case VT::Integer: case VT::Long: case VT::Single: case VT::Double: case VT::Currency:
    case VT::Byte: case VT::Boolean: case VT::Date:
        return true;
    default:
        return false;
    }
}

ArrayData *Variant::arrayData() const { return t == VT::Array ? static_cast<ArrayData *>(h.ptr().get()) : nullptr; }
std::shared_ptr<ArrayData> Variant::arrayPtr() const
{
    return t == VT::Array ? std::static_pointer_cast<ArrayData>(h.ptr()) : nullptr;
}

// Copies on write. With two variants sharing an array, the one that writes gets its own copy and
// the other keeps the old elements. Pointers fetched earlier through arrayData may then refer to
// the array left behind, so fetch them again after this call.
ArrayData *Variant::arrayForWrite()
{
    if (t != VT::Array)
        return nullptr;
    if (h.ptr().use_count() > 1) {
        auto copy = std::make_shared<ArrayData>();
        auto *src = static_cast<ArrayData *>(h.ptr().get());
        // The lock count is not carried over, as it belongs to the array that was locked.
        copy->data = src->data;
        copy->ub = src->ub;
        copy->fixedSize = src->fixedSize;
        h.ptr() = copy;
    }
    return static_cast<ArrayData *>(h.ptr().get());
}

// Reads a number the way the script locale writes it. On failure it returns false and leaves out
// untouched, whereas isInt, if given, is reset at the start.
bool Variant::parseNumber(const QString &in, double &out, bool *isInt)
{
    QString s = stripped(in);
    if (isInt)
        *isInt = false;
    if (s.isEmpty())
        return false;
    int i = 0;
    bool negative = false;
    if (s[0] == QLatin1Char('+') || s[0] == QLatin1Char('-')) {
        negative = s[0] == QLatin1Char('-');
        ++i;
        while (i < s.size() && s[i] == QLatin1Char(' '))
            ++i;
    }
    if (i + 1 < s.size() && s[i] == QLatin1Char('&')) {
        QChar k = s[i + 1].toUpper();
        int base = k == QLatin1Char('H') ? 16 : k == QLatin1Char('O') ? 8 : 0;
        if (base == 0)
            return false;
        bool ok = false;
        qulonglong v = s.mid(i + 2).toULongLong(&ok, base);
        if (!ok || v > 0xFFFFFFFFull)
            return false;
        // Hexadecimal and octal numbers wrap like the 16-bit or 32-bit type they fit. &H7FFF is
        // 32767, &H8000 is -32768, &HFFFF is -1, &H10000 is 65536, and &HFFFFFFFF is -1 again.
        int64_t r = v > 0xFFFF && v <= 0xFFFFFFFF ? int64_t(int32_t(uint32_t(v))) : int64_t(v);
        if (v <= 0xFFFF && v > 0x7FFF)
            r = int16_t(uint16_t(v));
        out = double(negative ? -r : r);
        if (isInt)
            *isInt = true;
        return true;
    }
    // Collects the number in plain form, with a dot and an 'e', so the final conversion does not
    // depend on the locale.
    QByteArray digits;
    bool sawDigit = false, sawDot = false, sawExp = false;
    for (; i < s.size(); ++i) {
        QChar c = s[i];
        // isDigit also accepts the digits of other scripts, so the second test limits the input to
        // 0 to 9.
        if (c.isDigit() && c.unicode() < 128) {
            digits += char(c.unicode());
            sawDigit = true;
        } else if (c == scriptLocale().group && !sawDot && !sawExp && sawDigit) {
            // Group separators are skipped wherever they follow a digit before the decimal sign;
            // their spacing is not checked. In locale 1033 "1,2,3" reads as 123.
            continue;
        } else if (c == scriptLocale().decimal && !sawDot && !sawExp) {
            digits += '.';
            sawDot = true;
        } else if ((c == QLatin1Char('e') || c == QLatin1Char('E') || c == QLatin1Char('d') || c == QLatin1Char('D'))
                   && sawDigit && !sawExp) {
            digits += 'e';
            sawExp = true;
            if (i + 1 < s.size() && (s[i + 1] == QLatin1Char('+') || s[i + 1] == QLatin1Char('-')))
                digits += char(s[++i].unicode());
            // An exponent needs at least one digit, so "1e" and "1e+" are refused.
            if (i + 1 >= s.size() || !s[i + 1].isDigit())
                return false;
        } else {
            return false;
        }
    }
    if (!sawDigit)
        return false;
    bool ok = false;
    double v = digits.toDouble(&ok);
    if (!ok)
        return false;
    out = negative ? -v : v;
    // Tells how the number was written, not its value: "1.0" does not count as an integer.
    if (isInt)
        *isInt = !sawDot && !sawExp;
    return true;
}

QString Variant::toString() const
{
    switch (t) {
    case VT::Empty: return QString();
    case VT::Null: raise(ErrInvalidNull);
    case VT::Boolean: return n.i ? QStringLiteral("True") : QStringLiteral("False");
    case VT::Integer: case VT::Long: case VT::Byte: return QString::number(n.i);
    case VT::Double: return localizedNumber(formatDouble(n.d, 15));
    // Seven digits hide the noise of a Single kept as a double: 0.1 is stored as about 0.100000001
    // and still prints as 0.1.
    case VT::Single: return localizedNumber(formatDouble(n.d, 7));
    case VT::Currency: return localizedNumber(currencyToString(n.cy));
    case VT::Date: return formatDate(n.d);
    case VT::String: return h.str();
    case VT::Error: return QStringLiteral("Error %1").arg(n.i);
    default: raise(ErrTypeMismatch);
    }
}

// Empty counts as 0, a text has to parse as a number in the script locale, and Null raises its own
// error rather than a type mismatch.
double Variant::toDouble() const
{
    switch (t) {
    case VT::Empty: return 0;
    case VT::Null: raise(ErrInvalidNull);
    case VT::Boolean: case VT::Integer: case VT::Long: case VT::Byte: return n.i;
    case VT::Double: case VT::Single: case VT::Date: return n.d;
    case VT::Currency: return double(n.cy) / 10000.0;
    case VT::String: {
        double d;
        if (parseNumber(h.str(), d))
            return d;
        raise(ErrTypeMismatch);
    }
    default: raise(ErrTypeMismatch);
    }
}

int32_t Variant::toLong() const
{
    if (t == VT::Integer || t == VT::Long || t == VT::Byte || t == VT::Boolean)
        return n.i;
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. The negated range test also
    // catches NaN before the cast.
    double d = bankersRound(toDouble());
    if (!(d >= -2147483648.0 && d <= 2147483647.0))
        raise(ErrOverflow);
    return int32_t(d);
}

int16_t Variant::toInteger() const
{
    int32_t v;
    if (isIntegral()) {
        v = n.i;
    } else {
        double d = bankersRound(toDouble());
        // The range is checked on the double, as casting a value that does not fit an int32_t
        // would be undefined. The second check below is for integral values such as the Long
        // 40000.
        if (!(d >= -32768.0 && d <= 32767.0))
            raise(ErrOverflow);
        v = int32_t(d);
    }
    if (v < -32768 || v > 32767)
        raise(ErrOverflow);
    return int16_t(v);
}

// A text may be a Boolean word, with or without the # signs and in any case, or a number. The
// words are English in each locale; other text is a type mismatch.
bool Variant::toBool() const
{
    switch (t) {
    case VT::Empty: return false;
    case VT::Null: raise(ErrInvalidNull);
    case VT::Boolean: case VT::Integer: case VT::Long: case VT::Byte: return n.i != 0;
    case VT::Double: case VT::Single: case VT::Date: return n.d != 0;
    case VT::Currency: return n.cy != 0;
    case VT::String: {
        QString x = stripped(h.str());
        if (x.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || x.compare(QLatin1String("#TRUE#"), Qt::CaseInsensitive) == 0)
            return true;
        if (x.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || x.compare(QLatin1String("#FALSE#"), Qt::CaseInsensitive) == 0)
            return false;
        double d;
        if (parseNumber(x, d))
            return d != 0;
        raise(ErrTypeMismatch);
    }
    default: raise(ErrTypeMismatch);
    }
}

double Variant::toDate() const
{
    switch (t) {
    case VT::Date: return n.d;
    case VT::String: {
        double d;
        // A text is tried as a date before it is tried as a number. In locale 1033 "1.5" therefore
        // means 5 January of the current year, while "42" is no date and becomes day 42.
        if (parseDate(h.str(), d))
            return d;
        if (parseNumber(h.str(), d))
            return d;
        raise(ErrTypeMismatch);
    }
    default: {
        double d = toDouble();
        if (d < -657434.0 || d >= 2958466.0)
            raise(ErrOverflow);
        return d;
    }
    }
}

int64_t Variant::toCurrency() const
{
    if (t == VT::Currency)
        return n.cy;
    // Works in ten-thousandths as floatResult does, and checks the range before casting.
    double d = std::nearbyint(toDouble() * 10000.0);
    if (!currencyFits(d))
        raise(ErrOverflow);
    return int64_t(d);
}

// Any value that is not an array gives an empty list. Elements are converted in storage order, and
// one that has no text form, such as Null, raises an error.
QStringList Variant::toStringList() const
{
    QStringList out;
    if (ArrayData *a = arrayData()) {
        for (const Variant &v : a->data)
            out << v.toString();
    }
    return out;
}

// Maps a subscript list to a position in data. Lower bounds are 0 and the first subscript varies
// fastest: with upper bounds (2, 3), the element (1, 2) lies at 1 + 2 * 3 = 7.
size_t ArrayData::offset(const Variant *idx, int count) const
{
    if (count != int(ub.size()))
        raise(ErrSubscript);
    size_t off = 0, mul = 1;
    for (int k = 0; k < count; ++k) {
        // Subscripts are converted like other numbers, so "1" is accepted and 1.5 rounds to 2.
        int32_t i = idx[k].toLong();
        if (i < 0 || i > ub[size_t(k)])
            raise(ErrSubscript);
        off += size_t(i) * mul;
        mul *= size_t(ub[size_t(k)]) + 1;
    }
    // A dynamic array not yet sized has no dimensions: no subscript list,
    // the empty one included, reaches an element of it.
    if (off >= data.size())
        raise(ErrSubscript);
    return off;
}

// All checks come before the first change, so an array whose resize is refused keeps its shape and
// content.
void ArrayData::resize(const std::vector<int32_t> &bounds, bool preserve)
{
    if (locks > 0)
        raise(ErrArrayLocked);
    size_t total = 1;
    for (int32_t b : bounds) {
        // An upper bound of -1 is allowed and stands for a dimension without elements.
        if (b < -1)
            raise(ErrSubscript);
        // The cast turns -1 into a huge number, so the sign test keeps that bound from being
        // refused here.
        if (size_t(b) >= kMaxArrayElements && b >= 0)
            raise(7);
        total *= size_t(b + 1);
        // The product is tested after each factor, before a further dimension can multiply it.
        if (total > kMaxArrayElements)
            raise(7);
    }
    if (preserve && !ub.empty()) {
        if (bounds.size() != ub.size())
            raise(ErrSubscript);
        // With preserve only the last bound may differ. It varies slowest, so changing it adds or
        // cuts elements at the end: going from (1, 2) to (1, 3) grows 6 elements to 8, and the
        // first 6 keep their offsets.
        for (size_t k = 0; k + 1 < bounds.size(); ++k)
            if (bounds[k] != ub[k])
                raise(ErrSubscript);
    }
    // Elements that go are released after the array is whole again: their
    // release may run script code that uses it.
    std::vector<Variant> dropped;
    if (preserve && !ub.empty()) {
        if (total < data.size()) {
            // The tail is moved out first, so the resize below destroys emptied variants and
            // triggers no release.
            dropped.assign(std::make_move_iterator(data.begin() + long(total)), std::make_move_iterator(data.end()));
        }
        data.resize(total);
    } else {
        dropped.swap(data);
        data.assign(total, Variant());
    }
    ub = bounds;
}

std::shared_ptr<ArrayData> ArrayData::make(std::vector<Variant> items)
{
    auto a = std::make_shared<ArrayData>();
    // The bound is taken before items is moved away. An empty list gets the upper bound -1.
    a->ub = {int32_t(items.size()) - 1};
    a->data = std::move(items);
    return a;
}

// ---------------------------------------------------------------- operators

namespace ops {

// Two texts are joined, so "1" + "2" is "12", but a text with a number is added as a Double: "1" +
// 2 is 3. A text with Empty gives the text itself.
Variant add(const Variant &a, const Variant &b)
{
    if (a.type() == VT::String && b.type() == VT::String) {
        checkStringLength(a.rawString().size() + b.rawString().size());
        return Variant(a.rawString() + b.rawString());
    }
    if ((a.type() == VT::String && b.type() == VT::Empty) || (a.type() == VT::Empty && b.type() == VT::String))
        return Variant(a.type() == VT::String ? a.rawString() : b.rawString());
    switch (arithKind(a, b)) {
    case Arith::Null: return Variant::null();
    case Arith::Int: return intResult(intValue(a) + intValue(b), std::max(intRank(a.type()), intRank(b.type())));
    case Arith::Currency:
        // Without a Single involved, the sum is made on the scaled integers and stays exact to
        // four decimals. A Single goes through double and is rounded afterwards.
        if (a.type() != VT::Single && b.type() != VT::Single) {
            int64_t r;
            if (__builtin_add_overflow(a.toCurrency(), b.toCurrency(), &r))
                raise(ErrOverflow);
            return Variant::currency(r);
        }
        return floatResult(a.toDouble() + b.toDouble(), Arith::Currency);
    case Arith::Date: return floatResult(a.toDouble() + b.toDouble(), Arith::Date);
    case Arith::Single: return floatResult(a.toDouble() + b.toDouble(), Arith::Single);
    case Arith::Double: break;
    }
    return floatResult(a.toDouble() + b.toDouble(), Arith::Double);
}

Variant sub(const Variant &a, const Variant &b)
{
    Arith k = arithKind(a, b);
    switch (k) {
    case Arith::Null: return Variant::null();
    case Arith::Int: return intResult(intValue(a) - intValue(b), std::max(intRank(a.type()), intRank(b.type())));
    case Arith::Date:
        // The difference of two dates is a plain number of days; a date minus a number is a date
        // again.
        if (a.type() == VT::Date && b.type() == VT::Date)
            return floatResult(a.toDouble() - b.toDouble(), Arith::Double);
        return floatResult(a.toDouble() - b.toDouble(), Arith::Date);
    default: return floatResult(a.toDouble() - b.toDouble(), k);
    }
}

Variant mul(const Variant &a, const Variant &b)
{
    Arith k = arithKind(a, b);
    switch (k) {
    case Arith::Null: return Variant::null();
    // The product of two 32-bit values fits in 64 bits, so intResult sees the true result: Integer
    // 200 * 200 becomes the Long 40000.
    case Arith::Int: return intResult(intValue(a) * intValue(b), std::max(intRank(a.type()), intRank(b.type())));
    case Arith::Date: return floatResult(a.toDouble() * b.toDouble(), Arith::Double);
    default: return floatResult(a.toDouble() * b.toDouble(), k);
    }
}

// Integers and dates divide to a Double, so 6 / 3 is the Double 2.
Variant div(const Variant &a, const Variant &b)
{
    Arith k = arithKind(a, b);
    if (k == Arith::Null)
        return Variant::null();
    double x = a.toDouble(), y = b.toDouble();
    if (y == 0) {
        // Zero divided by zero is reported as an overflow; any other number divided by zero is a
        // division by zero.
        if (x == 0)
            raise(ErrOverflow);
        raise(ErrDivZero);
    }
    if (k == Arith::Single && a.type() != VT::Single && b.type() != VT::Single)
        k = Arith::Double;
    if (k == Arith::Int || k == Arith::Date)
        k = Arith::Double;
    return floatResult(x / y, k);
}

// True when neither operand is wider than 16 bits, in which case a result may be an Integer.
// Strings and floating-point numbers count as wide.
static bool intNarrow(const Variant &a, const Variant &b)
{
    auto small = [](VT t) { return t == VT::Integer || t == VT::Byte || t == VT::Boolean || t == VT::Empty; };
    return small(a.type()) && small(b.type());
}

Variant idiv(const Variant &a, const Variant &b)
{
    if (a.isNull() || b.isNull())
        return Variant::null();
    int64_t x = a.toLong(), y = b.toLong();
    if (y == 0)
        raise(ErrDivZero);
    int64_t r = x / y;
    return intNarrow(a, b) ? intResult(r, 1) : intResult(r, 2);
}

Variant mod(const Variant &a, const Variant &b)
{
    if (a.isNull() || b.isNull())
        return Variant::null();
    int64_t x = a.toLong(), y = b.toLong();
    if (y == 0)
        raise(ErrDivZero);
    // The remainder takes the sign of the left operand: -7 Mod 3 is -1.
    int64_t r = x % y;
    return intNarrow(a, b) ? intResult(r, 1) : intResult(r, 2);
}

Variant pow(const Variant &a, const Variant &b)
{
    if (a.isNull() || b.isNull())
        return Variant::null();
    double x = a.toDouble(), y = b.toDouble();
    // A negative base needs a whole exponent, and zero cannot be raised to a negative one. The
    // result is a Double even for whole operands: 2 ^ 3 is the Double 8.
    if ((x < 0 && y != std::floor(y)) || (x == 0 && y < 0))
        raise(ErrInvalidCall);
    double r = std::pow(x, y);
    if (!std::isfinite(r))
        raise(ErrOverflow);
    return Variant::dbl(r);
}

Variant neg(const Variant &a)
{
    switch (a.type()) {
    case VT::Null: return a;
    case VT::Empty: return Variant::integer(0);
    // Negating in 64 bits keeps the lowest value correct: -(-32768) becomes the Long 32768. A Byte
    // starts at rank 1 because its type has no negative values.
    case VT::Boolean: case VT::Integer: case VT::Byte: return intResult(-int64_t(a.rawInt()), 1);
    case VT::Long: return intResult(-int64_t(a.rawInt()), 2);
    case VT::Single: return Variant::sng(float(-a.rawDouble()));
    case VT::Date: return Variant::date(-a.rawDouble());
    case VT::Currency: return Variant::currency(-a.rawCurrency());
    default: return Variant::dbl(-a.toDouble());
    }
}

// Null joined with Null stays Null, but a single Null acts as an empty text.
Variant concat(const Variant &a, const Variant &b)
{
    if (a.isNull() && b.isNull())
        return Variant::null();
    if (b.isNull())
        return a.isString() ? a : Variant(a.toString());
    // After an odd byte the next text is shifted by one byte.
    if (a.oddBytes()) {
        // Joins on the byte level. A left side holding the single byte 41 and a right side "B",
        // bytes 42 00, give 41 42 00: one full character and an odd byte at the end.
        QByteArray x = bytesOf(a);
        x += bytesOf(b);
        checkStringLength(x.size() / 2);
        return fromBytes(x);
    }
    QString x = a.isNull() ? QString() : a.toString();
    QString y = b.toString();
    checkStringLength(x.size() + y.size());
    x += y;
    // With a left side of whole characters nothing shifts, so only the odd end of the right side
    // has to be carried over.
    return b.oddBytes() ? Variant::oddByteString(std::move(x)) : Variant(std::move(x));
}

// Writes each character as two bytes, low byte first. An odd text ends in half a character, so its
// last high byte is dropped.
QByteArray bytesOf(const QString &s, bool odd)
{
    QByteArray b;
    b.reserve(s.size() * 2);
    for (QChar c : s) {
        b += char(c.unicode() & 0xFF);
        b += char(c.unicode() >> 8);
    }
    if (odd && !b.isEmpty())
        b.chop(1);
    return b;
}

QByteArray bytesOf(const Variant &v) { return bytesOf(v.toString(), v.oddBytes()); }

// The inverse of bytesOf. A single byte left at the end becomes a character with a zero high byte
// and the text is marked odd, so converting back yields the same bytes.
Variant fromBytes(const QByteArray &b)
{
    QString s;
    s.reserve(b.size() / 2 + 1);
    qsizetype i = 0;
    for (; i + 1 < b.size(); i += 2)
        s += QChar(char16_t(uchar(b[i]) | (uchar(b[i + 1]) << 8)));
    if (i < b.size()) {
        s += QChar(char16_t(uchar(b[i])));
        return Variant::oddByteString(std::move(s));
    }
    return Variant(std::move(s));
}

namespace {
enum class Logic { And, Or, Xor, Eqv, Imp };
// A string that is not a number may still be a Boolean word ("True",
// "#FALSE#"): the bitwise operators take it as that Boolean.
Variant booleanWord(const Variant &v)
{
    // Numeric text becomes a Long; just the words end up as a Boolean. The word test is left to
    // toBool, which raises a type mismatch for other text.
    double d;
    if (Variant::parseNumber(v.toString(), d))
        return Variant::lng(v.toLong());
    return Variant(v.toBool());
}
// Bytes stay bytes: all bits set is 255 there, not -1.
Variant logicResult(int32_t r, const Variant &a, const Variant &b)
{
    if (a.type() == VT::Byte && b.type() == VT::Byte)
        return Variant::byte(uint8_t(r));
    return intNarrow(a, b) ? intResult(int16_t(r), 1) : Variant::lng(r);
}
// Bitwise operators with three-valued treatment of Null. Texts and then Empty are replaced by
// plain values through a renewed call, so the code below sees neither.
Variant logic(const Variant &a0, const Variant &b0, Logic op)
{
    if (a0.type() == VT::String || b0.type() == VT::String)
        return logic(a0.type() == VT::String ? booleanWord(a0) : a0, b0.type() == VT::String ? booleanWord(b0) : b0, op);
    // Empty takes part as a Long 0 (unlike in arithmetic, where it is an Integer).
    if (a0.isEmpty() || b0.isEmpty())
        return logic(a0.isEmpty() ? Variant::lng(0) : a0, b0.isEmpty() ? Variant::lng(0) : b0, op);
    const Variant &a = a0, &b = b0;
    // One operand is unknown, so the result is known only if the other one settles it: 0 And Null
    // is 0 while 5 And Null is Null, and -1 Or Null is -1. Xor and Eqv are Null in each such case.
    if (a.isNull() || b.isNull()) {
        const Variant &o = a.isNull() ? b : a;
        bool aNull = a.isNull();
        if (o.isNull())
            return Variant::null();
        int32_t v = o.toLong();
        // The value with all bits set, as the type of the known operand holds it.
        int32_t ones = o.type() == VT::Byte ? 255 : -1;
        // Gives a settled result the type that follows from the known operand alone.
        auto same = [&o](int32_t r) {
            if (o.type() == VT::Boolean)
                return Variant(r != 0);
            return logicResult(r, o, o);
        };
        switch (op) {
        case Logic::And: return v == 0 ? same(0) : Variant::null();
        case Logic::Or: return v == ones ? same(ones) : Variant::null();
        case Logic::Imp:
            // An implication holds when its right side is all ones, or when its left side is 0.
            // With the left side Null, the right side alone can settle it.
            if (aNull)
                return v == ones ? same(ones) : Variant::null();
            // A Byte implying Null is the Byte's complement, whatever its bits.
            if (o.type() == VT::Byte)
                return Variant::byte(uint8_t(~v));
            return v == 0 ? same(ones) : Variant::null();
        default: return Variant::null();
        }
    }
    bool boolean = a.type() == VT::Boolean && b.type() == VT::Boolean;
    // Other numbers are rounded to Long first, so 2.5 takes part as 2.
    int32_t x = a.toLong(), y = b.toLong(), r = 0;
    switch (op) {
    case Logic::And: r = x & y; break;
    case Logic::Or: r = x | y; break;
    case Logic::Xor: r = x ^ y; break;
    case Logic::Eqv: r = ~(x ^ y); break;
    case Logic::Imp: r = (~x) | y; break;
    }
    // Two Booleans give a Boolean; a Boolean with an Integer gives an Integer.
    if (boolean)
        return Variant(r != 0);
    return logicResult(r, a, b);
}
} // namespace

Variant logicalNot(const Variant &a)
{
    if (a.type() == VT::String)
        return logicalNot(booleanWord(a));
    if (a.isNull())
        return a;
    if (a.type() == VT::Boolean)
        return Variant(a.rawInt() == 0);
    // The complement keeps the type of a Byte or Integer: Byte 5 gives 250 and Integer 5 gives -6.
    // Other types go through Long, so Empty gives the Long -1.
    int32_t v = ~a.toLong();
    if (a.type() == VT::Byte)
        return Variant::byte(uint8_t(v));
    if (a.type() == VT::Integer)
        return Variant::integer(int16_t(v));
    return Variant::lng(v);
}
Variant logicalAnd(const Variant &a, const Variant &b) { return logic(a, b, Logic::And); }
Variant logicalOr(const Variant &a, const Variant &b) { return logic(a, b, Logic::Or); }
Variant logicalXor(const Variant &a, const Variant &b) { return logic(a, b, Logic::Xor); }
Variant logicalEqv(const Variant &a, const Variant &b) { return logic(a, b, Logic::Eqv); }
Variant logicalImp(const Variant &a, const Variant &b) { return logic(a, b, Logic::Imp); }

static int cmpNum(double x, double y) { return x < y ? -1 : x > y ? 1 : 0; }

// Returns -1, 0 or 1, and 2 when Null is involved, so a caller has to test for 2 before it reads
// the sign. With text set, letter case is ignored. aLit and bLit matter just for a text against a
// number.
int compare(const Variant &a, const Variant &b, bool text, bool aLit, bool bLit)
{
    VT x = a.type(), y = b.type();
    // An array is no value to compare, not even with Null.
    if (x == VT::Array || y == VT::Array)
        raise(ErrTypeMismatch);
    if (x == VT::Null || y == VT::Null)
        return 2;
    if (x == VT::Object || y == VT::Object || x == VT::Array || y == VT::Array || x == VT::Error || y == VT::Error)
        raise(ErrTypeMismatch);
    if (x == VT::String && y == VT::String) {
        int c = a.rawString().compare(b.rawString(), text ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    if ((x == VT::Integer || x == VT::Long) && x == y)
        return a.rawInt() < b.rawInt() ? -1 : a.rawInt() > b.rawInt() ? 1 : 0;
    if (x == VT::Empty && y == VT::Empty)
        return 0;
    // Empty adapts to the other side: it equals the empty text and it equals 0.
    if (x == VT::Empty)
        return y == VT::String ? (b.rawString().isEmpty() ? 0 : -1) : cmpNum(0, b.toDouble());
    if (y == VT::Empty)
        return x == VT::String ? (a.rawString().isEmpty() ? 0 : 1) : cmpNum(a.toDouble(), 0);
    if (x == VT::String || y == VT::String) {
        // A string against a number: a literal operand decides the comparison type.
        const bool aStr = x == VT::String;
        const Variant &str = aStr ? a : b;
        const Variant &num = aStr ? b : a;
        // A literal number 10 makes a variable holding "10" compare as a number, so they are
        // equal. A literal "10" makes a numeric variable compare as text. With two variables the
        // text counts as greater, so they differ.
        bool numLit = aStr ? bLit : aLit;
        bool strLit = aStr ? aLit : bLit;
        int r;
        double d;
        if (num.type() == VT::Boolean && (strLit || numLit)) {
            // A Boolean meets text as its name: "-1" = True is False.
            int c = str.rawString().compare(num.toString(), text ? Qt::CaseInsensitive : Qt::CaseSensitive);
            r = c < 0 ? -1 : c > 0 ? 1 : 0;
        } else if (numLit && Variant::parseNumber(str.rawString(), d)) {
            r = cmpNum(d, num.toDouble());
        } else if (numLit && strLit) {
            // Two literals of which the text is not a number cannot be compared; a variable with
            // such text is compared as text instead.
            raise(ErrTypeMismatch);
        } else if (strLit || numLit) {
            int c = str.rawString().compare(num.toString(), text ? Qt::CaseInsensitive : Qt::CaseSensitive);
            r = c < 0 ? -1 : c > 0 ? 1 : 0;
        } else {
            r = 1; // a number is less than a string
        }
        // r was worked out as text against number, so it is negated when the number stands on the
        // left.
        return aStr ? r : -r;
    }
    // Compares the scaled integers, since large amounts would lose digits as doubles.
    if (x == VT::Currency && y == VT::Currency)
        return a.rawCurrency() < b.rawCurrency() ? -1 : a.rawCurrency() > b.rawCurrency() ? 1 : 0;
    // A Single meets a Double at single precision: CSng(0.1) = 0.1.
    if ((x == VT::Single && y == VT::Double) || (x == VT::Double && y == VT::Single))
        return cmpNum(double(float(a.rawDouble())), double(float(b.rawDouble())));
    return cmpNum(a.toDouble(), b.toDouble());
}

// Null matches nothing here, not even another Null, because compare then gives 2 and not 0.
bool equalForSelect(const Variant &a, const Variant &b) { return compare(a, b) == 0; }

} // namespace ops

// ---------------------------------------------------------------- helpers

double bankersRound(double v, int digits)
{
    if (!std::isfinite(v))
        return v;
    // Moves the wanted decimal place to the units. At two digits 1.015 scales to a hair below
    // 101.5; the tolerance takes it for an exact half, 101 is odd, so it becomes 102 and the
    // result is 1.02.
    double scale = std::pow(10.0, digits);
    double x = digits == 0 ? v : v * scale;
    double f = std::floor(x);
    double diff = x - f;
    double r;
    // Treat values within rounding noise of .5 as exact halves.
    if (std::fabs(diff - 0.5) <= 8 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(x)))
        r = std::fmod(f, 2.0) == 0 ? f : f + 1;
    else
        r = std::nearbyint(x);
    return digits == 0 ? r : r / scale;
}

// The precision counts significant digits, not decimals. At 15 digits 0.1 + 0.2 prints as 0.3 and
// 1E+15 is the first power of ten shown with an exponent. The early return also keeps a negative
// zero from printing its sign.
QString formatDouble(double d, int precision)
{
    if (d == 0)
        return QStringLiteral("0");
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*G", precision, d);
    QString s = QString::fromLatin1(buf);
    return s;
}

QString currencyToString(int64_t cy)
{
    bool negative = cy < 0;
    // Negating the lowest 64-bit value would overflow, so 1 is added before the negation and again
    // after it, in unsigned arithmetic.
    uint64_t u = negative ? uint64_t(-(cy + 1)) + 1 : uint64_t(cy);
    QString s = QString::number(u / 10000);
    uint64_t frac = u % 10000;
    if (frac) {
        // The fraction is padded to four digits before its trailing zeros go. For 12500 the parts
        // are 1 and 2500, giving 1.25; for 10500 they are 1 and 0500, giving 1.05.
        QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (f.endsWith(QLatin1Char('0')))
            f.chop(1);
        s += QLatin1Char('.') + f;
    }
    return negative ? QLatin1Char('-') + s : s;
}

// Accepts months and days outside their usual range and carries them over. Years 0 to 29 mean 2000
// to 2029 and 30 to 99 mean 1930 to 1999; this happens before the month carry.
double dateSerial(int y, int m, int d)
{
    if (y >= 0 && y < 30)
        y += 2000;
    else if (y >= 30 && y < 100)
        y += 1900;
    int m0 = m - 1;
    // Divides rounding down, also below zero. Month 14 has m0 = 13 and becomes February of the
    // next year; month 0 has m0 = -1 and becomes December of the year before.
    int yAdd = m0 >= 0 ? m0 / 12 : -((-m0 + 11) / 12);
    y += yAdd;
    m0 -= yAdd * 12;
    QDate first(y, m0 + 1, 1);
    if (!first.isValid() || y < 100 || y > 9999)
        raise(ErrInvalidCall);
    // The day is an offset from the first of the month, so day 0 is the last day of the month
    // before: 2024, 3, 0 gives 29 February 2024.
    double r = double(first.toJulianDay() - kVariantJulian18991230 + (d - 1));
    if (r < -657434.0 || r > 2958465.0)
        raise(ErrInvalidCall);
    return r;
}

// The fraction is the time of day counted forwards even for negative dates: -1.25 is 29 December
// 1899, 6:00, not 18:00 of the day before.
void dateParts(double d, int &y, int &m, int &day, int &h, int &mi, int &sec)
{
    double whole = std::trunc(d);
    double frac = std::fabs(d - whole);
    int64_t secs = int64_t(std::llround(frac * 86400.0));
    int64_t dayNum = int64_t(whole);
    // Rounding to seconds can reach a full day. The carry then moves away from zero, because
    // -1.9999999 lies next to -2.
    if (secs >= 86400) {
        secs -= 86400;
        dayNum += d >= 0 ? 1 : -1;
    }
    QDate date = QDate::fromJulianDay(dayNum + kVariantJulian18991230);
    y = date.year();
    m = date.month();
    day = date.day();
    h = int(secs / 3600);
    mi = int((secs / 60) % 60);
    sec = int(secs % 60);
}

namespace {
// Date order 0 is month, day, year; 1 is day, month, year; 2 is year, month, day. The first row is
// also the starting locale of each thread, so its place matters. Where the group sign is 0xA0, a
// plain space in a number is not accepted for it.
const ScriptLocale kLocales[] = {
    {1033, QLatin1Char('.'), QLatin1Char(','), 0, QLatin1Char('/'), false, "$", false},
    {2057, QLatin1Char('.'), QLatin1Char(','), 1, QLatin1Char('/'), true, "\u00a3", false},
    {1031, QLatin1Char(','), QLatin1Char('.'), 1, QLatin1Char('.'), true, "\u20ac", true},
    {3079, QLatin1Char(','), QLatin1Char('.'), 1, QLatin1Char('.'), true, "\u20ac", true},
    {1036, QLatin1Char(','), QChar(0xA0), 1, QLatin1Char('/'), true, "\u20ac", true},
    {1040, QLatin1Char(','), QLatin1Char('.'), 1, QLatin1Char('/'), true, "\u20ac", true},
    {3082, QLatin1Char(','), QLatin1Char('.'), 1, QLatin1Char('/'), true, "\u20ac", true},
    {1043, QLatin1Char(','), QLatin1Char('.'), 1, QLatin1Char('-'), false, "\u20ac", false},
    {1046, QLatin1Char(','), QLatin1Char('.'), 1, QLatin1Char('/'), true, "R$", false},
    {1053, QLatin1Char(','), QChar(0xA0), 2, QLatin1Char('-'), true, "kr", true},
    {1041, QLatin1Char('.'), QLatin1Char(','), 2, QLatin1Char('/'), true, "\u00a5", false},
};
thread_local const ScriptLocale *currentLocale = &kLocales[0];
} // namespace

const ScriptLocale &scriptLocale() { return *currentLocale; }

// An unknown id returns false and leaves the current locale in force; 0 selects 1033.
bool setScriptLocale(int32_t lcid)
{
    if (lcid == 0)
        lcid = 1033;
    for (const ScriptLocale &l : kLocales) {
        if (l.lcid == lcid) {
            currentLocale = &l;
            return true;
        }
    }
    return false;
}

// Accepts tags in any case and with an underscore, so "de_DE" gives 1031. An unknown tag gives 0,
// which setScriptLocale would take as 1033, so a caller that needs the difference has to test for
// 0.
int32_t localeIdOf(const QString &tag)
{
    static const struct { const char *tag; int32_t lcid; } tags[] = {
        {"en-us", 1033}, {"en", 1033}, {"en-gb", 2057}, {"de-de", 1031}, {"de", 1031}, {"de-at", 3079},
        {"fr-fr", 1036}, {"fr", 1036}, {"it-it", 1040}, {"it", 1040}, {"es-es", 3082}, {"es", 3082},
        {"nl-nl", 1043}, {"nl", 1043}, {"pt-br", 1046}, {"sv-se", 1053}, {"sv", 1053}, {"ja-jp", 1041}, {"ja", 1041},
    };
    QString t = tag.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    for (const auto &k : tags)
        if (t == QLatin1String(k.tag))
            return k.lcid;
    return 0;
}

// Swaps the dot for the decimal sign of the locale. No group separators are added.
QString localizedNumber(QString s)
{
    const QChar dec = currentLocale->decimal;
    if (dec != QLatin1Char('.')) {
        qsizetype at = s.indexOf(QLatin1Char('.'));
        if (at >= 0)
            s[at] = dec;
    }
    return s;
}

// 5 March 2024 gives 3/5/2024 in locale 1033, 05.03.2024 in 1031 and 2024-03-05 in 1053.
QString shortDate(int y, int m, int d)
{
    const ScriptLocale &l = *currentLocale;
    const int w = l.padDate ? 2 : 1;
    QString ds = QStringLiteral("%1").arg(d, w, 10, QLatin1Char('0'));
    QString ms = QStringLiteral("%1").arg(m, w, 10, QLatin1Char('0'));
    QString ys = QString::number(y);
    switch (l.dateOrder) {
    case 1: return ds + l.dateSep + ms + l.dateSep + ys;
    case 2: return ys + l.dateSep + ms + l.dateSep + ds;
    default: return ms + l.dateSep + ds + l.dateSep + ys;
    }
}

QString formatDate(double d)
{
    int y, m, day, h, mi, s;
    dateParts(d, y, m, day, h, mi, s);
    QString datePart = shortDate(y, m, day);
    // Hours 0 and 12 both show as 12, so value 0.5 prints as 12:00:00 PM.
    int h12 = h % 12 == 0 ? 12 : h % 12;
    QString timePart = QStringLiteral("%1:%2:%3 %4")
                           .arg(h12)
                           .arg(mi, 2, 10, QLatin1Char('0'))
                           .arg(s, 2, 10, QLatin1Char('0'))
                           .arg(h < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    bool noTime = h == 0 && mi == 0 && s == 0;
    // Day zero shows as a bare time, midnight included (12:00:00 AM).
    bool noDate = y == 1899 && m == 12 && day == 30;
    if (noDate)
        return timePart;
    if (noTime)
        return datePart;
    return datePart + QLatin1Char(' ') + timePart;
}

// Works in three passes: cut the text into tokens, separate time from date, then assign day, month
// and year. It returns false for text it cannot place and writes out only on success, which lets
// toDate go on to try the text as a number.
bool parseDate(const QString &text, double &out, bool literal)
{
    // Tokens: numbers, month names, AM/PM; separators / - , . space and ':' for times.
    struct Tok { int kind; int value; int digits; QChar sepAfter; }; // kind 0 number, 1 month, 2 am, 3 pm
    std::vector<Tok> toks;
    QString s = text.trimmed();
    if (s.startsWith(QLatin1Char('#')) && s.endsWith(QLatin1Char('#')) && s.size() >= 2)
        s = s.mid(1, s.size() - 2).trimmed();
    if (s.isEmpty())
        return false;
    int i = 0;
    while (i < s.size()) {
        QChar c = s[i];
        if (c.isDigit()) {
            // Nine digits at most keep v within an int; a longer run of digits continues as a new
            // token.
            int j = i, v = 0;
            while (j < s.size() && s[j].isDigit() && j - i < 9)
                v = v * 10 + s[j++].digitValue();
            toks.push_back({0, v, j - i, QChar()});
            i = j;
        } else if (c.isLetter()) {
            int j = i;
            while (j < s.size() && s[j].isLetter())
                ++j;
            QString w = s.mid(i, j - i).toLower();
            i = j;
            if (w == QLatin1String("am") || w == QLatin1String("a")) {
                toks.push_back({2, 0, 0, QChar()});
                continue;
            }
            if (w == QLatin1String("pm") || w == QLatin1String("p")) {
                toks.push_back({3, 0, 0, QChar()});
                continue;
            }
            // Three or more letters that begin a month name are enough, so "sep" and "sept" both
            // mean September.
            int month = 0;
            for (int k = 0; k < 12 && !month; ++k) {
                QString name = QString::fromLatin1(kMonths[k]).toLower();
                if (w.size() >= 3 && name.startsWith(w))
                    month = k + 1;
            }
            if (month) {
                toks.push_back({1, month, 0, QChar()});
                continue;
            }
            static const char *const days[] = {"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
            // Weekday names are accepted and ignored: "Fri 5 Jan 2024" reads like "5 Jan 2024",
            // and the weekday is not checked against the date.
            bool weekday = false;
            for (const char *dn : days)
                if (w.size() >= 3 && QString::fromLatin1(dn).startsWith(w))
                    weekday = true;
            if (!weekday)
                return false;
        } else if (c == QLatin1Char('/') || c == QLatin1Char('-') || c == QLatin1Char(',') || c == QLatin1Char('.')
                   || c == QLatin1Char(':') || c == QLatin1Char(' ')) {
            // A space is a weak separator: a stronger sign after it replaces it, while a space
            // after a stronger sign does not. In "3 : 15" the 3 is therefore still followed by a
            // colon.
            if (!toks.empty() && (toks.back().sepAfter.isNull() || toks.back().sepAfter == QLatin1Char(' ')))
                toks.back().sepAfter = c;
            ++i;
        } else {
            return false;
        }
    }
    // Split into time numbers (joined by ':') and date tokens.
    std::vector<int> timeNums;
    int ampm = 0;
    std::vector<Tok> dateToks;
    for (size_t k = 0; k < toks.size(); ++k) {
        const Tok &t = toks[k];
        // A number belongs to the time if a colon stands on either side of it, or if it has at
        // most two digits and stands directly before AM or PM. In "1/2/2024 3 PM" the 3 is the
        // hour and the rest is the date.
        bool inTime = t.kind == 0
                      && (t.sepAfter == QLatin1Char(':') || (k > 0 && toks[k - 1].kind == 0 && toks[k - 1].sepAfter == QLatin1Char(':'))
                          || (k + 1 < toks.size() && toks[k + 1].kind >= 2 && timeNums.empty() && t.digits <= 2
                              && (k == 0 || toks[k - 1].sepAfter == QLatin1Char(' '))));
        if (inTime) {
            timeNums.push_back(t.value);
        } else if (t.kind >= 2) {
            // AM or PM has to follow a time and may occur once.
            if (ampm || timeNums.empty())
                return false;
            ampm = t.kind;
        } else {
            dateToks.push_back(t);
        }
    }
    if (timeNums.size() > 3)
        return false;
    double timeFrac = 0;
    if (!timeNums.empty()) {
        int h = timeNums[0], mi = timeNums.size() > 1 ? timeNums[1] : 0, sec = timeNums.size() > 2 ? timeNums[2] : 0;
        if (ampm) {
            if (h < 1 || h > 12)
                return false;
            // The remainder turns 12 into 0 first, so 12 AM is hour 0, 12 PM is hour 12 and 3 PM
            // is hour 15.
            h = h % 12 + (ampm == 3 ? 12 : 0);
        }
        if (h > 23 || mi > 59 || sec > 59)
            return false;
        timeFrac = (h * 3600 + mi * 60 + sec) / 86400.0;
    }
    double datePart = 0;
    if (!dateToks.empty()) {
        int y = -1, m = -1, d = -1;
        std::vector<int> nums;
        int monthName = 0;
        int firstDigits = 0;
        for (const Tok &t : dateToks) {
            if (t.kind == 1) {
                if (monthName)
                    return false;
                monthName = t.value;
            } else {
                // The digit count of the first number is kept because it, and not the value, marks
                // a leading year: three digits or more, as in 2024-03-05.
                if (nums.empty())
                    firstDigits = t.digits;
                nums.push_back(t.value);
            }
        }
        int curYear = QDate::currentDate().year();
        // Numeric dates read in the order of the script's locale; a #date#
        // literal in code is always month first.
        const bool dayFirst = !literal && currentLocale->dateOrder == 1;
        if (monthName) {
            m = monthName;
            if (nums.size() == 2) {
                if (dateToks[0].kind == 1 || dateToks[1].kind == 1) { d = nums[0]; y = nums[1]; }
                else { d = nums[0]; y = nums[1]; }
                // A first number above 31 cannot be a day, so "2024 Jan 5" is read with the year
                // in front.
                if (nums[0] > 31) { y = nums[0]; d = nums[1]; }
            } else if (nums.size() == 1) {
                // A single number beside a month name is a day of the current year, as in "Jan 5",
                // or a year, as in "Jan 2024", which means its first day.
                if (nums[0] > 31) { y = nums[0]; d = 1; }
                else { d = nums[0]; y = curYear; }
            } else {
                return false;
            }
        } else if (nums.size() == 3) {
            if (firstDigits >= 3) { y = nums[0]; m = nums[1]; d = nums[2]; }
            else if (dayFirst) { d = nums[0]; m = nums[1]; y = nums[2]; }
            else { m = nums[0]; d = nums[1]; y = nums[2]; }
            // A month above 12 is exchanged with the day if that helps: "13/5/2024" read month
            // first becomes 13 May.
            if (m > 12 && d <= 12 && firstDigits < 3)
                std::swap(m, d);
        } else if (nums.size() == 2) {
            // Two numbers are day and month of the current year, in the order of the locale if
            // that is possible. "13/5" can only be 13 May, and "5/2024" falls through to the first
            // day of May 2024.
            if (dayFirst && nums[0] <= 31 && nums[1] <= 12) { d = nums[0]; m = nums[1]; y = curYear; }
            else if (nums[0] > 12 && nums[1] <= 12 && nums[0] <= 31) { d = nums[0]; m = nums[1]; y = curYear; }
            else if (nums[0] <= 12 && nums[1] <= 31) { m = nums[0]; d = nums[1]; y = curYear; }
            else if (nums[0] <= 12) { m = nums[0]; y = nums[1]; d = 1; }
            else return false;
        } else {
            return false;
        }
        // Two-digit years turn at 30, as in dateSerial: 29 is 2029 and 30 is 1930.
        if (y >= 0 && y < 30) y += 2000;
        else if (y >= 30 && y < 100) y += 1900;
        if (!QDate(y, m, d).isValid() || y < 100 || y > 9999)
            return false;
        datePart = double(QDate(y, m, d).toJulianDay() - kVariantJulian18991230);
    } else if (timeNums.empty()) {
        // Neither a date nor a time was found, as with a weekday name alone.
        return false;
    }
    // Before day zero the time is subtracted, which is the form dateParts expects: 29 December
    // 1899 at 6:00 is -1 - 0.25 = -1.25. A time without a date falls on day 0.
    out = datePart >= 0 ? datePart + timeFrac : datePart - timeFrac;
    return true;
}

namespace {
// Holds the characters for codes 0x80 to 0x9F at index code - 0x80. chrAnsi and ascAnsi read it in
// opposite directions, so the order of the entries must not change.
const char16_t kCp1252[32] = {0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                              0x2039, 0x0152, 0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                              0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D, 0x017E, 0x0178};
}

QChar chrAnsi(int code)
{
    if (code >= 0x80 && code <= 0x9F)
        return QChar(kCp1252[code - 0x80]);
    // Other codes are used as the character value directly, of which the cast keeps the low 16
    // bits.
    return QChar(char16_t(code));
}

// Reverses chrAnsi: direct ranges return at once and the table is searched for the rest. A
// character found in neither keeps its own code, so the result can be above 255.
int ascAnsi(QChar c)
{
    char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return u;
    for (int k = 0; k < 32; ++k)
        if (kCp1252[k] == u)
            return 0x80 + k;
    return u;
}

} // namespace vbs
