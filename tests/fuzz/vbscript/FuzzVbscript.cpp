// Fuzz target for the script engine: the lexer and parser (AddCode) and Eval
// of arbitrary text. The first byte picks the entry; code that compiles also
// runs, and so do the procedures it declares, under a short time budget and a
// small call depth, so every input ends.
#include "platform/vbscript/ScriptControl.h"

#include "FuzzSupport.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    // Thousands of statements are plenty (the corpus holds a 20 KB seed).
    size = std::min(size, kMaxFuzzInput);
    const bool evalMode = data[0] & 1;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    vbs::ScriptControl control;
    // A runaway loop ends within milliseconds either way; a long budget only
    // made every input that loops cost that long (and up to nine of them).
    control.setTimeout(2);
    control.setMaxCallDepth(64);
    auto host = std::make_shared<vbs::HostObject>();
    host->addMethod(QStringLiteral("Echo"), 1, 1, [](const std::vector<vbs::Variant> &) { return vbs::Variant(); });
    control.AddObject(QStringLiteral("host"), host, true);
    try {
        if (evalMode)
            (void)control.Eval(text);
        else
            control.AddCode(text);
    } catch (const vbs::ScriptException &) {
        // Compile and run-time errors are expected outcomes.
    }
    // Whatever procedures the code declared are run once from the host.
    vbs::ScriptModule global = control.GlobalModule();
    int runs = 0;
    for (const vbs::ProcedureInfo &p : global.Procedures()) {
        if (++runs > 8)
            break;
        try {
            std::vector<vbs::Variant> args(size_t(p.NumArgs), vbs::Variant(QStringLiteral("7")));
            (void)global.Run(p.Name, args);
        } catch (const vbs::ScriptException &) {
        }
    }
    control.Reset();
    return 0;
}
