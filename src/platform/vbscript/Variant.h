// Script values: the VBScript Variant with its subtypes, conversions and
// operators, and the error type every run-time failure travels in.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <vector>

namespace vbs {

enum class VT : uint8_t {
    Empty = 0, Null = 1, Integer = 2, Long = 3, Single = 4, Double = 5, Currency = 6, Date = 7,
    String = 8, Object = 9, Error = 10, Boolean = 11, Byte = 17, Array = 200
};

// Error numbers scripts and hosts rely on.
enum ErrNo : int32_t {
    ErrInvalidCall = 5, ErrOverflow = 6, ErrSubscript = 9, ErrArrayLocked = 10, ErrDivZero = 11,
    ErrTypeMismatch = 13, ErrOutOfStack = 28, ErrObjectNotSet = 91, ErrInvalidNull = 94,
    ErrObjectRequired = 424, ErrCantCreate = 429, ErrNoMember = 438, ErrWrongArgs = 450,
    ErrNotCollection = 451, ErrKeyExists = 457, ErrUndefined = 500, ErrIllegalAssign = 501,
    ErrTimeout = 5030, ErrNotFound = 32811,
};

QString errorText(int32_t number);

// A script error: thrown by the engine and by host members.
class ScriptException : public std::exception {
public:
    ScriptException(int32_t number, QString description = {}, QString source = {});
    const char *what() const noexcept override { return "script error"; }
    int32_t number;
    QString description;
    QString source;
    QString name;      // the script's name the error is about; the host's report shows it
    QString helpFile;  // from Err.Raise
    int32_t helpContext = 0;
    int line = 0;      // 1-based within the code block; 0 while unknown
    int column = 0;
    QString text;      // source line
    bool located = false;
    bool reported = false;
    bool fatal = false; // time budget: not caught by On Error Resume Next
};

[[noreturn]] void raise(int32_t number, const QString &description = {});
// An error about a name of the script ("Variable is undefined: 'x'" for the
// host; Err.Description has the bare text).
[[noreturn]] void raiseNamed(int32_t number, const QString &name);

// Strings longer than this are refused with error 14 ("Out of string space")
// instead of exhausting memory; no script needs them.
constexpr qsizetype kMaxStringLength = 32 * 1024 * 1024;
// Arrays are limited the same way (error 7, "Out of memory").
constexpr size_t kMaxArrayElements = 16000000;
inline void checkStringLength(qsizetype n)
{
    if (n > kMaxStringLength)
        raise(14);
}

class Variant;
class Interp;
class ClassInstance;

// Anything a Variant of subtype Object (or array) points at.
class Object : public std::enable_shared_from_this<Object> {
public:
    enum class Call : uint8_t { Get, Let, Set, Method };
    virtual ~Object();
    virtual QString typeName() const = 0;
    // Member id for a lower-case name, or -1.
    virtual int findMember(const QString &lowerName) const;
    // Identity of the member table, so call sites can cache ids.
    virtual const void *dispatchKey() const { return this; }
    virtual Variant invoke(Interp &in, int id, Call kind, std::vector<Variant> &args);
    // Member id used when the object itself is called or read as a value; -1 when none.
    virtual int defaultId() const { return -1; }
    virtual ClassInstance *asClassInstance() { return nullptr; }
    // Objects of the program (not of the engine or the scripts).
    virtual bool isHostObject() const { return false; }
    // For Each support; false when the object is not a collection.
    virtual bool enumerate(std::vector<Variant> &out) { return false; }
    // Lets go of the values it holds, so a reset can break reference cycles.
    virtual void dropContents() {}
    virtual bool isArray() const { return false; }
};

using ObjectPtr = std::shared_ptr<Object>;

// Releasing an object releases the values it holds, which may hold more
// objects: done by recursion, a long linked list or a deeply nested array
// would exhaust the machine stack. While one release runs, the objects whose
// last reference it drops wait in a queue and are freed one after the other,
// in the order a recursive release would give (depth first, in order).
class ReleaseQueue {
public:
    // Takes over the last reference of an object and frees it (now, or as
    // soon as the release running now gets to it).
    static void release(ObjectPtr &&last) noexcept;
    // Script code run from a destructor (Class_Terminate) gets a release of
    // its own, so what it lets go of is freed before it goes on; nested
    // ones past a small depth wait in the queue instead.
    class NestedScope {
    public:
        NestedScope() noexcept;
        ~NestedScope();
        NestedScope(const NestedScope &) = delete;
        NestedScope &operator=(const NestedScope &) = delete;

    private:
        bool m_saved;
        bool m_opened;
    };
};

class ArrayData;

#define VBS_HOT [[gnu::always_inline]] inline

class Variant {
public:
    Variant() : t(VT::Empty) { n.i = 0; }
    // Numbers only test the subtype; strings and objects take the slow road.
    VBS_HOT Variant(const Variant &o) : t(o.t), n(o.n)
    {
        if (o.isHeavy())
            copyHeavy(o);
    }
    VBS_HOT Variant(Variant &&o) noexcept : t(o.t), n(o.n)
    {
        if (o.isHeavy())
            moveHeavy(std::move(o));
    }
    VBS_HOT ~Variant()
    {
        if (isHeavy())
            destroyHeavy();
    }
    // Assignment goes through a temporary: the source may live inside the
    // array this variant is about to release.
    Variant &operator=(const Variant &o)
    {
        if (this != &o) {
            Variant tmp(o);
            *this = std::move(tmp);
        }
        return *this;
    }
    VBS_HOT Variant &operator=(Variant &&o) noexcept
    {
        if (this == &o)
            return *this;
        if (holdsRef()) {
            assignOverRef(std::move(o));
            return *this;
        }
        // A string goes at once: letting it go runs no script code.
        if (holdsString())
            h.str().~QString();
        t = o.t;
        n = o.n;
        if (o.isHeavy())
            moveHeavy(std::move(o));
        return *this;
    }

    static Variant null() { Variant v; v.t = VT::Null; return v; }
    static Variant missing();
    static Variant nothing() { Variant v; v.t = VT::Object; new (v.h.bytes) ObjectPtr(); return v; }
    Variant(bool b) : t(VT::Boolean) { n.i = b ? -1 : 0; }
    static Variant integer(int16_t i) { Variant v; v.t = VT::Integer; v.n.i = i; return v; }
    static Variant lng(int32_t i) { Variant v; v.t = VT::Long; v.n.i = i; return v; }
    static Variant byte(uint8_t i) { Variant v; v.t = VT::Byte; v.n.i = i; return v; }
    static Variant dbl(double d) { Variant v; v.t = VT::Double; v.n.d = d; return v; }
    static Variant sng(float d) { Variant v; v.t = VT::Single; v.n.d = double(d); return v; }
    static Variant date(double d) { Variant v; v.t = VT::Date; v.n.d = d; return v; }
    static Variant currency(int64_t scaled) { Variant v; v.t = VT::Currency; v.n.cy = scaled; return v; }
    static Variant error(int32_t code) { Variant v; v.t = VT::Error; v.n.i = code; return v; }
    // Smallest of Integer / Long / Double that holds the value.
    static Variant number(int64_t i);
    Variant(int i) : t(VT::Long) { n.i = i; }
    Variant(double d) : t(VT::Double) { n.d = d; }
    Variant(const QString &s) : t(VT::String) { n.i = 0; new (h.bytes) QString(s); }
    Variant(QString &&s) : t(VT::String) { n.i = 0; new (h.bytes) QString(std::move(s)); }
    Variant(const char *s) : t(VT::String) { n.i = 0; new (h.bytes) QString(QString::fromUtf8(s)); }
    Variant(ObjectPtr o);
    static Variant array(std::shared_ptr<ArrayData> a);
    static Variant stringList(const QStringList &l);
    // A String of an odd number of bytes (ChrB, LeftB and the like make
    // them): its last character holds only the low byte.
    static Variant oddByteString(QString s)
    {
        Variant v(std::move(s));
        v.n.i = v.h.str().isEmpty() ? 0 : 1;
        return v;
    }
    bool oddBytes() const { return t == VT::String && n.i != 0; }

    VT type() const { return t; }
    bool isEmpty() const { return t == VT::Empty; }
    bool isNull() const { return t == VT::Null; }
    bool isMissing() const { return t == VT::Error && n.i == int32_t(0x80020004u); }
    bool isObject() const { return t == VT::Object; }
    bool isNothing() const { return t == VT::Object && !h.ptr(); }
    bool isArray() const { return t == VT::Array; }
    bool isString() const { return t == VT::String; }
    bool isNumeric() const;   // a number, Boolean or Date subtype
    bool isIntegral() const { return t == VT::Integer || t == VT::Long || t == VT::Byte || t == VT::Boolean; }

    // Raw access (caller checked the subtype).
    int32_t rawInt() const { return n.i; }
    double rawDouble() const { return n.d; }
    int64_t rawCurrency() const { return n.cy; }
    const QString &rawString() const { return h.str(); }
    // The text of the value, taken out of a String (which is left empty).
    QString takeString()
    {
        if (t == VT::String) {
            n.i = 0;
            return std::move(h.str());
        }
        return toString();
    }
    Object *object() const { return t == VT::Object ? h.ptr().get() : nullptr; }
    ObjectPtr objectPtr() const { return t == VT::Object ? h.ptr() : ObjectPtr(); }
    ArrayData *arrayData() const;
    std::shared_ptr<ArrayData> arrayPtr() const;
    // Makes this variable's array unshared before writing into it.
    ArrayData *arrayForWrite();

    // Conversions with VBScript rules; they raise 13, 6 or 94 as the language does.
    QString toString() const;
    double toDouble() const;
    int32_t toLong() const;     // banker's rounding, error 6 outside Long
    int16_t toInteger() const;
    bool toBool() const;
    double toDate() const;
    int64_t toCurrency() const;
    QStringList toStringList() const;
    // Number from a string, or false.
    static bool parseNumber(const QString &s, double &out, bool *isInt = nullptr);

private:
    VT t;
    union { int32_t i; double d; int64_t cy; } n;
    // The string of a String, the object of an Object or Array; nothing else.
    static constexpr size_t kHeavy = sizeof(QString) > sizeof(ObjectPtr) ? sizeof(QString) : sizeof(ObjectPtr);
    struct Heavy {
        alignas(QString) alignas(ObjectPtr) unsigned char bytes[kHeavy];
        QString &str() { return *std::launder(reinterpret_cast<QString *>(bytes)); }
        const QString &str() const { return *std::launder(reinterpret_cast<const QString *>(bytes)); }
        ObjectPtr &ptr() { return *std::launder(reinterpret_cast<ObjectPtr *>(bytes)); }
        const ObjectPtr &ptr() const { return *std::launder(reinterpret_cast<const ObjectPtr *>(bytes)); }
    } h;
    bool holdsString() const { return t == VT::String; }
    bool holdsRef() const { return t == VT::Object || t == VT::Array; }
    bool isHeavy() const { return t == VT::String || t == VT::Object || t == VT::Array; }
    VBS_HOT void copyHeavy(const Variant &o)
    {
        if (o.holdsString())
            new (h.bytes) QString(o.h.str());
        else if (o.holdsRef())
            new (h.bytes) ObjectPtr(o.h.ptr());
    }
    VBS_HOT void moveHeavy(Variant &&o) noexcept
    {
        if (o.holdsString())
            new (h.bytes) QString(std::move(o.h.str()));
        else if (o.holdsRef())
            new (h.bytes) ObjectPtr(std::move(o.h.ptr()));
    }
    VBS_HOT void destroyHeavy() noexcept
    {
        if (holdsString())
            h.str().~QString();
        else
            destroyRef();
    }
    // The last reference goes through the release queue, so chains and
    // nestings of any length are freed without recursion.
    void destroyRef() noexcept;
    // The old object or array goes only once this variant holds the new
    // value: its release may run script code (Class_Terminate) that touches
    // the container this variant lives in.
    void assignOverRef(Variant &&o) noexcept;
    friend class ArrayData;
};

class ArrayData : public Object {
public:
    std::vector<Variant> data;
    std::vector<int32_t> ub;   // upper bound per dimension; lower bounds are 0
    bool fixedSize = false;
    int locks = 0;
    QString typeName() const override { return QStringLiteral("Variant()"); }
    bool isArray() const override { return true; }
    int dims() const { return int(ub.size()); }
    // Index of the element; raises 9 when out of range.
    size_t offset(const Variant *idx, int count) const;
    void resize(const std::vector<int32_t> &bounds, bool preserve);
    static std::shared_ptr<ArrayData> make(std::vector<Variant> items);
};

// A procedure of a module as the host sees it.
struct ProcedureInfo {
    QString Name;
    int NumArgs = 0;
    bool HasReturnValue = false;
};

// Operators with VBScript semantics.
namespace ops {
Variant add(const Variant &a, const Variant &b);
Variant sub(const Variant &a, const Variant &b);
Variant mul(const Variant &a, const Variant &b);
Variant div(const Variant &a, const Variant &b);
Variant idiv(const Variant &a, const Variant &b);
Variant mod(const Variant &a, const Variant &b);
Variant pow(const Variant &a, const Variant &b);
Variant neg(const Variant &a);
Variant concat(const Variant &a, const Variant &b);
// The bytes of a value's text: its UTF-16 code units, low byte first.
QByteArray bytesOf(const Variant &v);
QByteArray bytesOf(const QString &s, bool odd);
Variant fromBytes(const QByteArray &b);
Variant logicalNot(const Variant &a);
Variant logicalAnd(const Variant &a, const Variant &b);
Variant logicalOr(const Variant &a, const Variant &b);
Variant logicalXor(const Variant &a, const Variant &b);
Variant logicalEqv(const Variant &a, const Variant &b);
Variant logicalImp(const Variant &a, const Variant &b);
// -1, 0, 1, or 2 for Null. Literal flags steer string-number comparison.
int compare(const Variant &a, const Variant &b, bool textCompare = false, bool aLit = false, bool bLit = false);
bool equalForSelect(const Variant &a, const Variant &b);
} // namespace ops

// Helpers shared by the built-ins.
double bankersRound(double v, int digits = 0);
QString formatDouble(double d, int precision = 15);
QString formatDate(double d);
bool parseDate(const QString &s, double &out, bool literal = false);
double dateSerial(int y, int m, int d);
void dateParts(double d, int &y, int &m, int &day, int &h, int &mi, int &sec);
QString currencyToString(int64_t cy);
QChar chrAnsi(int code);
int ascAnsi(QChar c);

// The locale SetLocale chooses: it steers how numbers, currency and dates
// are written and how numbers are read from text.
struct ScriptLocale {
    int32_t lcid;
    QChar decimal, group;
    int dateOrder;      // 0 month/day/year, 1 day/month/year, 2 year/month/day
    QChar dateSep;
    bool padDate;       // two-digit day and month
    const char *currency;
    bool currencyAfter;
};
const ScriptLocale &scriptLocale();
// Makes lcid current (0: the default); false when it is not known.
bool setScriptLocale(int32_t lcid);
// Locale id of a tag such as "de-de" or "de"; 0 when unknown.
int32_t localeIdOf(const QString &tag);
// Decimal separator of the current locale put into a number written with '.'.
QString localizedNumber(QString s);
// The short date of the current locale.
QString shortDate(int y, int m, int d);

} // namespace vbs
