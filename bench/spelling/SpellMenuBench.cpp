// The spelling menu: a right click on a misspelled word of the input box, from
// the click to the menu built with its corrections, with the system's en_US
// Hunspell dictionary. BM_SpellMenu/N clicks on a wrong word of N characters
// (4: "helo", 12: "acommodation", 24, 25 and 95: letters that form no word).
// BM_DictionarySuggest/N is the dictionary's search for the same word alone:
// what the menu asked for on every word before longer words were left out.
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_spelling.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "mainwindow/InputArea.h"
#include "mainwindow/InputSpelling.h"
#include "mainwindow/SpellWords.h"
#include "platform/ModuleLoader.h"
#include "platform/SpellEngine.h"

namespace {

QString wordOf(int length)
{
    if (length == 4)
        return QStringLiteral("helo");
    if (length == 12)
        return QStringLiteral("acommodation");
    QString w;
    for (int i = 0; i < length; ++i)
        w += QLatin1Char("etaoinshrdlu"[(i * 7) % 12]);
    return w;
}

void BM_SpellMenu(benchmark::State &state)
{
    QTemporaryDir dir;
    Program &p = program();
    p.ProgramFolder = dir.path() + QLatin1Char('/');
    p.MainIniPath = p.ProgramFolder + QStringLiteral("velmora.ini");
    WriteINI(p.MainIniPath, Ini::View::SpellLanguage.Section(), Ini::View::SpellLanguage.Key(), QStringLiteral("en_US"));
    InputArea area;
    area.resize(4000, 30);
    area.show();
    const QString word = wordOf(int(state.range(0)));
    area.txtEdit()->setText(QStringLiteral("a ") + word);
    QElapsedTimer wait;
    wait.start();
    while (!area.Spelling()->Ready() && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!area.Spelling()->Ready()) {
        state.SkipWithError("no dictionary");
        return;
    }
    QLineEdit *edit = area.txtEdit();
    edit->setCursorPosition(4);
    const QPoint at = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
    qsizetype entries = 0;
    for (auto _ : state) {
        std::unique_ptr<QMenu> menu = area.Spelling()->ContextMenu(edit, at);
        entries = menu ? menu->actions().size() : 0;
    }
    state.counters["entries"] = double(entries);
}

void BM_DictionarySuggest(benchmark::State &state)
{
    QString error;
    const auto entry = reinterpret_cast<SpellEngineEntry>(
        LoadModuleEntry({QStringLiteral(BENCH_SPELL_MODULE)}, SpellEngineEntryName, error));
    const QString dic = FindDictionary(QStringLiteral("en_US"), DictionaryFolders());
    if (!entry || dic.isEmpty()) {
        state.SkipWithError("no spelling module or dictionary");
        return;
    }
    QString aff = dic;
    aff.replace(aff.size() - 4, 4, QStringLiteral(".aff"));
    std::unique_ptr<SpellEngine> engine(entry(aff, dic));
    const QString word = wordOf(int(state.range(0)));
    qsizetype found = 0;
    for (auto _ : state)
        found = engine->Suggest(word, InputSpelling::MaxSuggestions).size();
    state.counters["suggestions"] = double(found);
}

} // namespace

BENCHMARK(BM_SpellMenu)->Arg(4)->Arg(12)->Arg(24)->Arg(25)->Arg(95)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_DictionarySuggest)->Arg(4)->Arg(12)->Arg(24)->Arg(25)->Arg(95)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
