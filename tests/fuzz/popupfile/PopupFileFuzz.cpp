// Fuzz target for the popup file reader: any bytes as a popup file. Reading
// must not crash; every item's parent is an item added before it; an item
// is never nested deeper than the file allows; operator items never show to
// non-operators. A nested "$isop" line is an ordinary item, and one without
// a parent lands at the top level, so only more top-level "$isop" captions
// than such lines give an operator item away.
#include <QByteArray>
#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/ErrorLog.h"
#include "menus/PopupFile.h"

#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList lines = PopupFileText(bytes);
    for (const QString &line : lines)
        fuzzCheck(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')));

    int nestedIsopLines = 0;
    for (const QString &text : lines) {
        const std::optional<PopupFileLine> line = ParsePopupLine(text);
        if (line && line->depth > 0 && line->caption == QLatin1String("$isop"))
            ++nestedIsopLines;
    }

    for (bool op : {false, true}) {
        std::vector<int> depth{0}; // depth of each item by index (1-based; 0 unused)
        PopupFillOptions options;
        options.isopLines = true;
        options.isOperator = [op] { return op; };
        int topIsopCaptions = 0;
        try {
            FillPopupItems(lines, options, [&](const QString &caption, qint32 parent, const QString &) {
                fuzzCheck(parent >= 0 && parent < qint32(depth.size()));
                const int d = parent == 0 ? 0 : depth[size_t(parent)] + 1;
                fuzzCheck(d <= MaxPopupDepth);
                if (parent == 0 && caption == QLatin1String("$isop"))
                    ++topIsopCaptions;
                depth.push_back(d);
                return qint32(depth.size() - 1);
            });
        } catch (const RuntimeError &e) {
            fuzzCheck(e.number() == 5);
        }
        // Operator items never show to others.
        fuzzCheck(op || topIsopCaptions <= nestedIsopLines);
    }
    return 0;
}
