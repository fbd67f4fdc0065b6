/*
 * Runs script procedures by name across all loaded modules and converts values on the way in and
 * out. Each of the three run functions takes a copy of the entries Lookup finds, calls them in
 * module order and compares the engine's ChangeCount around each call; if a script changed the
 * loaded code, the walk continues with Remaining. They differ in what they do with answers and
 * failures: RunScript ignores answers, RunScriptValue passes them along and stops at an error,
 * RunRawHook keeps the last one. Engine errors reach the console through OnEngineError.
 */
#include "scripting/ScriptHost.h"

#include <QStringList>
#include <limits>
#include <optional>

#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "scripting/clsScript.h"

using vbs::Variant;

vbs::Variant ToScriptValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return Variant();
    case QMetaType::QString:
        return Variant(value.toString());
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Variant::integer(qint16(value.toInt()));
    case QMetaType::Int:
    case QMetaType::UShort:
        return Variant::lng(value.toInt());
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        // The size of the number decides, not its C++ type: 2147483647 is still a Long, 2147483648
        // becomes a Double.
        const qlonglong n = value.toLongLong();
        if (n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max())
            return Variant::lng(qint32(n));
        return Variant::dbl(double(n));
    }
    case QMetaType::Bool:
        return Variant(value.toBool());
    case QMetaType::Double:
    case QMetaType::Float:
        return Variant::dbl(value.toDouble());
    case QMetaType::QStringList:
        return Variant::stringList(value.toStringList());
    default:
        return Variant(value.toString());
    }
}

QVariant FromScriptValue(const vbs::Variant &value)
{
    switch (value.type()) {
    case vbs::VT::Empty:
        // Empty comes back as a null text and not as an invalid QVariant, so it does not survive a
        // round trip through ToScriptValue as Empty.
        return QString();
    case vbs::VT::Integer:
        return QVariant::fromValue(qint16(value.rawInt()));
    case vbs::VT::Long:
    case vbs::VT::Byte:
        return QVariant::fromValue(qint32(value.rawInt()));
    case vbs::VT::Boolean:
        return value.rawInt() != 0;
    case vbs::VT::Single:
    case vbs::VT::Double:
        return value.rawDouble();
    default:
        break;
    }
    // A value whose conversion to text throws gives a null text, so callers need no handler for
    // it.
    try {
        return value.toString();
    } catch (...) {
        return QString();
    }
}

namespace {
// Counts program calls into scripts that are running.
struct Nest {
    int &n;
    explicit Nest(int &counter) : n(counter) { ++n; }
    // Runs on every way out of the scope, exceptions included, so the count cannot stay raised
    // after a failed call.
    ~Nest() { --n; }
    Nest(const Nest &) = delete;
    Nest &operator=(const Nest &) = delete;
};

std::vector<Variant> ScriptValues(const ScriptArgs &args)
{
    std::vector<Variant> values;
    values.reserve(size_t(args.size()));
    for (const QVariant &a : args)
        values.push_back(ToScriptValue(a));
    return values;
}

// Builds the argument text for the statement RunScript executes. Truth values are spelled as
// VBScript writes them, where QVariant would give "true" and "false".
QString TextOf(const QVariant &v)
{
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList().join(QLatin1Char(' '));
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return v.toString();
}
} // namespace

ScriptEngineHost::ScriptEngineHost(QObject *parent) : QObject(parent), m_control(std::make_unique<vbs::ScriptControl>())
{
    connect(m_control.get(), &vbs::ScriptControl::error, this, &ScriptEngineHost::OnEngineError);
    // VBScript's own MsgBox and InputBox go through the program's prompter.
    m_control->setMsgBoxHandler([](const QString &prompt, int buttons, const QString &title) {
        return prompter().MessageBox(prompt, buttons, title);
    });
    // A cancelled box has no value and reaches the script as an empty text.
    m_control->setInputBoxHandler([](const QString &prompt, const QString &title, const QString &def) {
        return prompter().InputBox(prompt, title, def).value_or(QString());
    });
}

ScriptEngineHost::~ScriptEngineHost()
{
    // The table holds module handles, so it is emptied while the control still exists;
    // m_lastEntries points into it and goes with it.
    m_table.clear();
    m_lastEntries = nullptr;
    if (m_scriptObject)
        m_scriptObject->Release();
}

void ScriptEngineHost::setEnvironment(std::shared_ptr<ScriptEnvironment> environment)
{
    m_environment = std::move(environment);
}

// Keys are lower case because VBScript ignores case in names. Walking modules and then procedures
// in order leaves each list sorted in the order the calls must follow.
void ScriptEngineHost::Rebuild() const
{
    m_table.clear();
    // This pointer refers to a list in the table just cleared; left in place, the shortcut in
    // Lookup would follow it into freed memory.
    m_lastEntries = nullptr;
    m_lastName = QString();
    const int count = m_control->ModuleCount();
    for (int i = 1; i <= count; ++i) {
        vbs::ScriptModule module = m_control->Module(i);
        const QList<vbs::ProcedureInfo> procedures = module.Procedures();
        for (qsizetype k = 0; k < procedures.size(); ++k) {
            const vbs::ProcedureInfo &p = procedures[k];
            Entry e;
            e.module = i;
            e.order = int(k);
            e.handle = module;
            e.name = p.Name;
            e.numArgs = p.NumArgs;
            m_table[p.Name.toLower()].push_back(std::move(e));
        }
    }
    // Noted last: if reading a module throws, the table still counts as stale and the next Lookup
    // builds it again.
    m_tableVersion = m_control->ChangeCount();
}

// The reference holds only until the next Rebuild. Callers that run scripts therefore copy the
// list, since a script can change the loaded code.
const ScriptEngineHost::Entries &ScriptEngineHost::Lookup(const QString &name) const
{
    static const Entries none;
    if (Stale())
        Rebuild();
    // Compares addresses, not characters. m_lastName shares the text's data and keeps it alive, so
    // the address cannot come to hold another name; an equal text stored elsewhere simply takes
    // the hash look-up.
    if (m_lastEntries && name.constData() == m_lastName.constData() && name.size() == m_lastName.size())
        return *m_lastEntries;
    auto it = m_table.constFind(name.toLower());
    // Names without a procedure are remembered too, through the static empty list, so repeated
    // events nobody handles stay cheap.
    const Entries *found = it == m_table.constEnd() ? &none : &it.value();
    m_lastName = name;
    m_lastEntries = found;
    return *found;
}

// After (2, 0) the entries (2, 1) and (3, 0) remain, while (1, 4) and (2, 0) are dropped, so
// procedures already called do not run twice.
ScriptEngineHost::Entries ScriptEngineHost::Remaining(const QString &name, int module, int order) const
{
    Entries rest;
    for (const Entry &e : Lookup(name))
        if (e.module > module || (e.module == module && e.order > order))
            rest.push_back(e);
    return rest;
}

bool ScriptEngineHost::HasProcedure(const QString &name) const
{
    try {
        return !Lookup(name).isEmpty();
    } catch (...) {
        return false;
    }
}

// True when at least one module ran without an error or the statement did. More than seven
// arguments skip the module calls, but with execute set the statement is still tried.
bool ScriptEngineHost::RunScript(bool execute, const QString &name, const ScriptArgs &args)
{
    Nest nest(m_nesting);
    bool ran = false;
    try {
        if (args.size() <= 7) {
            Entries entries = Lookup(name);
            if (!entries.isEmpty()) {
                const std::vector<Variant> values = ScriptValues(args);
                for (qsizetype i = 0; i < entries.size(); ++i) {
                    const Entry &e = entries.at(i);
                    const quint64 before = m_control->ChangeCount();
                    try {
                        vbs::ScriptModule module = e.handle;
                        module.Run(e.name, values);
                        ran = true;
                    } catch (...) {
                        // A failing module does not stop the others; the
                        // engine has shown the error already.
                    }
                    if (m_control->ChangeCount() != before) {
                        // The call changed the loaded code (a reload, say):
                        // go on with what the modules hold now.
                        entries = Remaining(name, e.module, e.order);
                        // The loop's increment brings this to 0, the first entry of the new list.
                        i = -1;
                    }
                }
            }
        }
        // Also reached when procedures exist but every one of them failed. The name and the
        // arguments are joined by blanks without quotes: X with "a" and "b" is executed as "X a
        // b".
        if (execute && !ran) {
            QStringList parts;
            for (const QVariant &a : args)
                parts << TextOf(a);
            const QString statement = name + QLatin1Char(' ') + parts.join(QLatin1Char(' '));
            try {
                m_control->ExecuteStatement(statement);
                ran = true;
            } catch (...) {
            }
        }
    } catch (...) {
        // Errors of events are never the raiser's problem.
    }
    // Errors swallowed above would otherwise stay in the control and be taken for those of a later
    // call.
    m_control->Error().Clear();
    return ran;
}

// Only procedures with exactly this number of parameters are called. With one argument they form a
// chain: if the first module turns "hi" into "HI", the next receives "HI", and the caller finds it
// in args[0] as well.
QString ScriptEngineHost::RunScriptValue(const QString &name, ScriptArgs &args)
{
    const qsizetype n = args.size();
    if (n > 6)
        return QString();
    Nest nest(m_nesting);
    QString result;
    // Tells the log where a failure happened: 1 while preparing, 2 in an ordinary call, 3 in the
    // postponed one. The last number of the log line is the highest argument index, so 0 for one
    // argument.
    int step = 1;
    try {
        std::vector<Variant> values = ScriptValues(args);
        std::optional<Entry> last;
        Entries entries = Lookup(name);
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const Entry &e = entries.at(i);
            if (e.numArgs != n)
                continue;
            step = 2;
            const quint64 before = m_control->ChangeCount();
            vbs::ScriptModule module = e.handle;
            Variant value = module.Run(e.name, values);
            QString text = value.toString();
            if (n == 1) {
                if (text == CallLastMark()) {
                    // The mark asks for a second call after all the others, and the argument stays
                    // as it was. If several modules return it, only the latest is called again.
                    last = e;
                } else if (!text.isEmpty()) {
                    // An empty answer leaves the value as it stands: stored,
                    // it would empty the line of every OUTTEXT that only
                    // looks at it, and nothing typed would go out.
                    values[0] = value;
                    args[0] = FromScriptValue(value);
                }
            }
            // An empty answer does become the result, although it leaves args[0] alone, so the two
            // can differ.
            result = std::move(text);
            if (m_control->ChangeCount() != before) {
                entries = Remaining(name, e.module, e.order);
                i = -1;
            }
        }
        if (last) {
            step = 3;
            Variant value = last->handle.Run(last->name, values);
            // The postponed answer goes into the result only; args[0] keeps what the chain left in
            // it.
            result = value.toString();
        }
    } catch (const vbs::ScriptException &e) {
        LogError(QStringLiteral("modIRCFunctions"),
                 QStringLiteral("RunScriptValue:%1:%2:%3").arg(step).arg(name).arg(n - 1), e.number,
                 e.description.isEmpty() ? vbs::errorText(e.number) : e.description);
        // One failing module ends the whole chain and empties the result, unlike in RunScript.
        // Changes already made to args[0] remain.
        result.clear();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("modIRCFunctions"),
                 QStringLiteral("RunScriptValue:%1:%2:%3").arg(step).arg(name).arg(n - 1), 0,
                 QString::fromUtf8(e.what()));
        result.clear();
    }
    m_control->Error().Clear();
    return result;
}

QString ScriptEngineHost::RunRawHook(const QString &kind, const QString &second, const QString &third,
                                     const QString &fourth, qint16 connectionKey)
{
    // Static, so each raw line passes the same character data and can use the address shortcut in
    // Lookup.
    static const QString hook = QStringLiteral("ONRAW");
    QString result;
    try {
        Entries entries = Lookup(hook);
        if (entries.isEmpty())
            return result;
        Nest nest(m_nesting);
        // Built once and constant: every module sees the original line, not the answer of the
        // module before it.
        const std::vector<Variant> values{Variant(kind), Variant(second), Variant(third), Variant(fourth),
                                          Variant::integer(connectionKey)};
        for (qsizetype i = 0; i < entries.size(); ++i) {
            const Entry &e = entries.at(i);
            const quint64 before = m_control->ChangeCount();
            try {
                vbs::ScriptModule module = e.handle;
                Variant value = module.Run(e.name, values);
                // A Sub answers nothing, and that answer counts as any other:
                // the last module whose ONRAW ran decides.
                result = value.toString();
            } catch (...) {
                // The answer stays as the previous module gave it.
            }
            if (m_control->ChangeCount() != before) {
                entries = Remaining(hook, e.module, e.order);
                i = -1;
            }
        }
    } catch (...) {
    }
    m_control->Error().Clear();
    return result;
}

void ScriptEngineHost::OnEngineError()
{
    vbs::ScriptError &error = m_control->Error();
    const QString description = error.Description().isEmpty() ? vbs::errorText(error.Number()) : error.Description();
    // One pass: a "%3" in the script's own description or line stays as it is.
    ScriptConsoleLine(QStringLiteral("-- Script Engine Error:%1:%2: Line #%3 -- %4")
                          .arg(QString::number(error.Number()), description, QString::number(error.Line()),
                               error.Text()),
                      ErrorColorSlot);
    // Cleared only after the line is built, because error refers to the control's own object and
    // not to a copy.
    error.Clear();
}

// Without a console only lines in the error colour are kept, in the error log; others are dropped.
// colorSlot is used directly as an index and must be a valid slot.
void ScriptConsoleLine(const QString &text, int colorSlot)
{
    Program &p = program();
    ChildWindow *console = p.OpenWindows ? p.OpenWindows->Console() : nullptr;
    if (!console) {
        // Without a console (early start-up, headless runs) an error must
        // still leave a trace.
        if (colorSlot == ErrorColorSlot)
            LogError(QStringLiteral("frmMain"), QStringLiteral("SE_Error"), 0, text);
        return;
    }
    console->AddTextForConnection(text, p.CurrentServerKey, p.ColorSlots[size_t(colorSlot)]);
    console->setEventTrigger(Activity::Message);
}
