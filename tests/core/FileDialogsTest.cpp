// File and folder dialogs: argument lists in and out, through the dialog hook.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/FileDialogs.h"
#include "support/ModalGuard.h"
#include "support/TempProgramFolder.h"

namespace {
// Answers every dialog and keeps the requests.
struct Answerer {
    QList<FileDialogRequest> requests;
    // Handed back for whichever request comes, so a test sets it before the call. As default-made
    // it stands for a cancelled dialog.
    FileDialogAnswer answer;
    FileDialogHook previous;
    Answerer()
    {
        // The hook uses this object by address, so an Answerer must not move while it is
        // installed. The request is copied into the list, so it can be checked after the call is
        // over.
        previous = setFileDialogHook([this](const FileDialogRequest &r) {
            requests.append(r);
            return answer;
        });
    }
    // Without this the next dialog in the process would call into an object that no longer exists.
    ~Answerer() { setFileDialogHook(previous); }
};
// Separates name and pattern in the filter text that comes back. It is added as a character,
// because a C string "\0" would count as empty and add nothing.
const QChar nul(0);
} // namespace

TEST(FileDialogs, OpenConfirmedReturnsPathTitleAndChosenFilter)
{
    Answerer a;
    // Confirmed, with one path and the filter index 0. The answer counts filters from 0, the
    // caller's index from 1.
    a.answer = {true, {QStringLiteral("/data/logs/chan.txt")}, 0};
    QString name = QStringLiteral("old.txt"), title, filter = QStringLiteral("Log Files (*.txt)|*.txt");
    int index = 1;
    bool readOnly = false;
    // The flags go in and come back changed. The hook and template bits must be gone afterwards,
    // while the caller's 8 stays beside the bits the dialog options add.
    qint32 flags = FileDialogFlag::EnableHook | FileDialogFlag::EnableTemplate | 8;
    ASSERT_TRUE(modFile::ShowOpenFileDialog(name, title, true, false, readOnly, true, filter, index,
                                            QStringLiteral("/data"), QStringLiteral("Pick"), QStringLiteral("txt"),
                                            nullptr, flags));
    EXPECT_EQ(name, QStringLiteral("/data/logs/chan.txt"));
    EXPECT_EQ(title, QStringLiteral("chan.txt"));
    // The caller's filter list is replaced by the chosen pair alone, joined by a null character in
    // place of the bar.
    EXPECT_EQ(filter, QStringLiteral("Log Files (*.txt)") + nul + QStringLiteral("*.txt"));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(readOnly);
    EXPECT_EQ(flags, 8 | FileDialogFlag::FileMustExist | FileDialogFlag::HideReadOnly);

    ASSERT_EQ(a.requests.size(), 1);
    const FileDialogRequest &r = a.requests.first();
    EXPECT_EQ(r.kind, FileDialogRequest::Open);
    // The pattern is put in brackets after the name, whatever the name holds, so a name that
    // already shows "(*.txt)" has it twice.
    EXPECT_EQ(r.nameFilters, QStringList{QStringLiteral("Log Files (*.txt) (*.txt)")});
    EXPECT_EQ(r.filterIndex, 0);
    EXPECT_EQ(r.fileName, QStringLiteral("old.txt"));
    EXPECT_EQ(r.initialFolder, QStringLiteral("/data"));
    EXPECT_EQ(r.title, QStringLiteral("Pick"));
    EXPECT_EQ(r.defaultSuffix, QStringLiteral("txt"));

    // A ticked read-only box comes back ticked.
    readOnly = true;
    // The outputs of the first call go in again, so the filter is now the pair with the null
    // character and the name a full path. Both must be accepted as inputs.
    flags = 0;
    ASSERT_TRUE(modFile::ShowOpenFileDialog(name, title, false, false, readOnly, false, filter, index, {}, {}, {},
                                            nullptr, flags));
    EXPECT_TRUE(readOnly);
    // The tick is reported twice, in the caller's variable and as a bit in the flags.
    EXPECT_TRUE(flags & FileDialogFlag::ReadOnly);
}

TEST(FileDialogs, FiltersSplitAtBarAndColonAndLookupByIndex)
{
    Answerer a;
    // Three pairs, with both separators in one text. The semicolon only parts the patterns inside
    // a pair.
    const QString three = QStringLiteral("Wave (*.wav)|*.wav|Images:*.png;*.jpg|All|*.*");
    a.answer = {true, {QStringLiteral("/x/a.png")}, 2};
    QString name, title, filter = three;
    int index = 3;
    qint32 flags = 0;
    ASSERT_TRUE(modFile::ShowSaveFileDialog(name, title, true, filter, index, {}, {}, {}, nullptr, flags));
    ASSERT_EQ(a.requests.size(), 1);
    // The semicolon between patterns becomes a blank, the form in which Qt takes them:
    // "*.png;*.jpg" turns into "(*.png *.jpg)".
    EXPECT_EQ(a.requests[0].nameFilters, (QStringList{QStringLiteral("Wave (*.wav) (*.wav)"),
                                                      QStringLiteral("Images (*.png *.jpg)"),
                                                      QStringLiteral("All (*.*)")}));
    EXPECT_EQ(a.requests[0].filterIndex, 2);
    // The answer's filter 2, counted from 0, comes back as 3, and the filter text below is that
    // third pair.
    EXPECT_EQ(index, 3);
    EXPECT_EQ(filter, QStringLiteral("All") + nul + QStringLiteral("*.*"));
    // The save dialog always hides the read-only box.
    EXPECT_EQ(flags, FileDialogFlag::HideReadOnly | FileDialogFlag::OverwritePrompt);

    QString converted = three;
    // Builds the converted form that FilterLookup takes: a null character after each part and two
    // more appended at the end of the list.
    converted.replace(QLatin1Char('|'), nul).replace(QLatin1Char(':'), nul);
    converted += nul;
    converted += nul;
    struct Case {
        int n;
        QString expected;
    };
    // Pairs count from 1, so 2 picks the third and fourth parts, "Images" and its patterns, with
    // the semicolon kept. There are three pairs, so 4 lies past the end, and 0 and -1 lie before
    // the start; these give empty text.
    const Case cases[] = {
        {1, QStringLiteral("Wave (*.wav)") + nul + QStringLiteral("*.wav")},
        {2, QStringLiteral("Images") + nul + QStringLiteral("*.png;*.jpg")},
        {4, QString()},
        {0, QString()},
        {-1, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(modFile::FilterLookup(converted, c.n), c.expected) << c.n;
    EXPECT_EQ(modFile::FilterLookup(QString(), 1), QString());
}

TEST(FileDialogs, CancelClearsTheOutputs)
{
    Answerer a; // answers "cancelled"
    // Both dialogs get the same inputs, none of them empty or zero, so a value left untouched
    // would show.
    for (bool save : {false, true}) {
        SCOPED_TRACE(save ? "save" : "open");
        QString name = QStringLiteral("n"), title = QStringLiteral("t"), filter = QStringLiteral("A|*.a");
        int index = 1;
        qint32 flags = 8;
        bool readOnly = false;
        const bool ok = save ? modFile::ShowSaveFileDialog(name, title, false, filter, index, {}, {}, {}, nullptr, flags)
                             : modFile::ShowOpenFileDialog(name, title, false, false, readOnly, false, filter, index,
                                                           {}, {}, {}, nullptr, flags);
        EXPECT_FALSE(ok);
        EXPECT_EQ(name, QString());
        EXPECT_EQ(title, QString());
        EXPECT_EQ(filter, QString());
        EXPECT_EQ(flags, 0);
        // The two dialogs differ here: cancelling leaves 0 from the save dialog and -1 from the
        // open dialog. A caller cannot test for one value in both cases.
        EXPECT_EQ(index, save ? 0 : -1);
    }
}

TEST(FileDialogs, OverlongNameIsLoggedAndNoDialogShows)
{
    // The refusal is written to the error log, so this test needs a program folder with logs in
    // it.
    TempProgramFolder dir;
    QDir(dir.path()).mkpath(QStringLiteral("logs"));
    Answerer a;
    // A confirmed answer, so that a dialog shown by mistake would make the call succeed and fail
    // the test.
    a.answer = {true, {QStringLiteral("/x")}, 0};
    // One character over the limit, the shortest name that must be refused.
    const QString longName(MaxDialogPath + 1, QLatin1Char('n'));
    QString name = longName, title, filter = QStringLiteral("A|*.a");
    int index = 1;
    qint32 flags = 0;
    EXPECT_FALSE(modFile::ShowSaveFileDialog(name, title, false, filter, index, {}, {}, {}, nullptr, flags));
    EXPECT_TRUE(a.requests.isEmpty());
    EXPECT_EQ(name, longName); // kept as it was
    // Unlike a cancel, the refusal comes before the outputs are touched, so the index is not reset
    // either.
    EXPECT_EQ(index, 1);
    const QStringList lines = QString::fromUtf8(dir.read(QStringLiteral("logs/errors.txt")))
                                  .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].contains(QStringLiteral(":Module: modFile Function: ShowSaveFileDialog Error Number:5")));
}

TEST(FileDialogs, StripNullAndFolderBrowser)
{
    // The text is cut at the first null character: none leaves it whole, one at the start leaves
    // nothing, and "c" after one is dropped.
    EXPECT_EQ(modFile::StripNull(QStringLiteral("abc")), QStringLiteral("abc"));
    EXPECT_EQ(modFile::StripNull(QString(nul) + QStringLiteral("abc")), QString());
    EXPECT_EQ(modFile::StripNull(QStringLiteral("ab") + nul + QStringLiteral("c")), QStringLiteral("ab"));

    Answerer a;
    a.answer = {true, {QStringLiteral("/home/u/dl")}, 0};
    EXPECT_EQ(BrowseForFolder(nullptr, QStringLiteral("Receive folder"), QStringLiteral("/home/u")),
              QStringLiteral("/home/u/dl"));
    ASSERT_EQ(a.requests.size(), 1);
    EXPECT_EQ(a.requests[0].kind, FileDialogRequest::Folder);
    EXPECT_EQ(a.requests[0].initialFolder, QStringLiteral("/home/u"));
    a.answer = {};
    // A cancel gives an empty path and not the folder the dialog started in.
    EXPECT_EQ(BrowseForFolder(nullptr, QString(), QStringLiteral("/home/u")), QString());
}

TEST(FileDialogs, TheRealDialogAnswersThroughTheSameOutputs)
{
    TempProgramFolder dir;
    dir.write(QStringLiteral("sounds/ding.wav"), "RIFF");
    // Accept the modal dialog from inside its own event loop. The dialog is
    // looked for among the top-level widgets (the active modal widget may be
    // another window), and the name is typed into its name box: selectFile
    // leaves a box that has the focus as it is, and whether it has the focus
    // depends on the window activation of the moment.
    ModalGuard guard;
    bool sawDialog = false;
    QTimer poke;
    // The open call below blocks in the dialog's own event loop, and this timer runs inside that
    // loop. The function uses locals by reference, so the timer must stop before they go.
    QObject::connect(&poke, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *d = qobject_cast<QFileDialog *>(w);
            // The timer may fire before the dialog is on screen or after it was accepted. Such a
            // round does nothing and the next one looks again.
            if (!d || !d->isVisible())
                continue;
            sawDialog = true;
            // This is the object name inside Qt's own widget dialog. A dialog drawn by the
            // platform has no such child, so nothing would be typed.
            auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!name)
                continue;
            name->setText(QStringLiteral("ding.wav"));
            // Queued, so the dialog closes after this walk over the widgets has ended. It is
            // called by name because accept is protected in QFileDialog.
            QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
        }
    });
    poke.start(20);
    QString name, title, filter = QStringLiteral("Wav Files (*.wav)|*.wav|All|*.*");
    int index = 1;
    bool readOnly = false;
    qint32 flags = 0;
    const bool ok = modFile::ShowOpenFileDialog(name, title, true, false, readOnly, true, filter, index,
                                                dir.file(QStringLiteral("sounds")), QStringLiteral("Sound"), {},
                                                nullptr, flags);
    poke.stop();
    // Checked first, because once the guard has stepped in the results below say nothing about the
    // dialog.
    ASSERT_FALSE(guard.Fired());
    EXPECT_TRUE(sawDialog);
    ASSERT_TRUE(ok);
    // Both sides are resolved, since the temporary folder may be reached through a symbolic link
    // and the dialog may name it differently.
    EXPECT_EQ(QFileInfo(name).canonicalFilePath(), QFileInfo(dir.file(QStringLiteral("sounds/ding.wav"))).canonicalFilePath());
    EXPECT_EQ(title, QStringLiteral("ding.wav"));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(filter, QStringLiteral("Wav Files (*.wav)") + nul + QStringLiteral("*.wav"));
}
