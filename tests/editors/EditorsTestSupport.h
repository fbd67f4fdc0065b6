/*
 * Runs editor tests against a real main window that lives in a temporary program folder, with
 * scripted answers in place of the user. A test first writes its ini and script files, then calls
 * load(), which builds the window from them; the window and menu pointers are null until then, so
 * the helpers that reach an editor must come later. Questions and file dialogs raised by the
 * editors are answered from queues in the fixture and recorded, so a test sets the answers before
 * the click and reads the record after it. Tear-down unloads the window before the hook is given
 * back.
 */
#pragma once
// The editors as the running program reaches them: the real main window as
// Velmora5 builds it (offscreen, a temporary program folder), a prompter
// that answers from a queue and records every question, and file dialogs
// answered by the test.
#include <QAction>
#include <QDir>
#include <QMenuBar>
#include <QTest>
#include <QTextBlock>
#include <deque>
#include <gtest/gtest.h>
#include <memory>

#include "core/FileDialogs.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/Services.h"
#include "editors/EditorFiles.h"
#include "editors/EditorTextBox.h"
#include "editors/ScriptHighlighter.h"
#include "editors/frmAliases.h"
#include "editors/frmPopupMenus.h"
#include "mainwindow/MainWindowTestSupport.h"
#include "mainwindow/MenuBar.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

// The coloured runs of one line of an editor's text (plain text left out).
inline QList<ScriptHighlighter::Run> ColoursOfLine(EditorTextBox *box, int line)
{
    QList<ScriptHighlighter::Run> runs;
    const QTextBlock block = box->document()->findBlockByNumber(line);
    // A fragment is a stretch with one character format, and its position counts from the start of
    // the document. Taking away the block's position makes it relative to the line: in "ab\ncd"
    // the second line starts at 3, so a run at 3 is reported as 0.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment f = it.fragment();
        if (f.charFormat().hasProperty(QTextFormat::ForegroundBrush))
            runs.append({f.position() - block.position(), f.length(), f.charFormat().foreground().color()});
    }
    return runs;
}

class QueuePrompter : public Prompter {
public:
    struct Question {
        QString text;
        QString title;
        int style = 0;
    };
    int MessageBox(const QString &text, int style, const QString &title) override
    {
        asked.append({text, title, style});
        // An empty queue means Yes, so a test that expects a refusal must queue a No for it. Each
        // question uses up one answer.
        if (answers.empty())
            return Prompter::Yes;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<QString> InputBox(const QString &prompt, const QString &title, const QString &) override
    {
        // Style -1 marks an input box in the record. With no input queued the box counts as
        // cancelled, which differs from a queued empty string.
        asked.append({prompt, title, -1});
        if (inputs.empty())
            return std::nullopt;
        std::optional<QString> answer = inputs.front();
        inputs.pop_front();
        return answer;
    }
    QStringList titles() const
    {
        QStringList out;
        for (const Question &q : asked)
            out << q.title;
        return out;
    }
    std::deque<int> answers;
    std::deque<std::optional<QString>> inputs;
    QList<Question> asked;
};

class EditorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderForMainWindow(folder, prompts);
        Program &p = program();
        p.AliasesIniPath = folder.file(QStringLiteral("aliases.ini"));
        p.IdentifiersIniPath = folder.file(QStringLiteral("identifiers.ini"));
        QDir().mkpath(folder.file(QStringLiteral("scripts")));
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nCheckBeforeClose=0\nCheckNew=0\n");
        // One favourite, so no first-start wizard is looked for.
        folder.write(QStringLiteral("servers.ini"), "[ServerList]\nList=1\n[1]\nServerName=irc.one.example\nPort=6660\n");
        previousHook = setFileDialogHook([this](const FileDialogRequest &request) {
            dialogs.append(request);
            FileDialogAnswer answer;
            // An empty name in the queue stands for a cancelled dialog. With nothing queued the
            // default answer goes back, but the request is still recorded.
            if (!chosenFiles.empty()) {
                answer.accepted = !chosenFiles.front().isEmpty();
                answer.files = QStringList{chosenFiles.front()};
                chosenFiles.pop_front();
            }
            return answer;
        });
    }
    void TearDown() override
    {
        if (window)
            window->QueryUnload(false);
        window.reset();
        // Objects given to deleteLater() during the unload are deleted here, while the folder and
        // the prompter still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The installed hook captures this fixture, so it must not stay behind when the fixture is
        // destroyed.
        setFileDialogHook(previousHook);
    }
    void load()
    {
        // This is kept out of SetUp so that a test can write files and settings before the window
        // reads them.
        window = std::make_unique<frmMain>(QStringList{}, MainWindowMenuHooks());
        window->Load();
        spinEventLoop(20);
        menus = frmMainMenus::Of(*window);
        ASSERT_NE(menus, nullptr);
    }
    // The main window's menu item, triggered as a user's click does.
    void trigger(const char *item) { menus->Bar()->Item(QLatin1String(item))->trigger(); }
    frmPopupMenus *popupEditor() const
    {
        return window->findChild<frmPopupMenus *>(QString(), Qt::FindDirectChildrenOnly);
    }
    frmAliases *aliasEditor() const { return window->findChild<frmAliases *>(QString(), Qt::FindDirectChildrenOnly); }
    // Types text into a box key by key (line breaks as Enter).
    static void type(QWidget *box, const QString &text)
    {
        for (const QChar c : text) {
            if (c == QLatin1Char('\n'))
                QTest::keyClick(box, Qt::Key_Return);
            else
                QTest::keyClicks(box, QString(c));
        }
    }
    // A menu item of an editor, clicked.
    static void click(QAction *action)
    {
        ASSERT_NE(action, nullptr);
        action->trigger();
    }

    // Declared first and so destroyed last, after the members that may still refer to its files.
    TempProgramFolder folder;
    std::shared_ptr<QueuePrompter> prompts = std::make_shared<QueuePrompter>();
    std::unique_ptr<frmMain> window;
    frmMainMenus *menus = nullptr;
    std::deque<QString> chosenFiles;
    QList<FileDialogRequest> dialogs;
    FileDialogHook previousHook;
};
