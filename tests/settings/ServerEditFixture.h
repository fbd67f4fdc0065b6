/*
 * Shared set-up for tests that drive the server editor through a real main window. SetUp points
 * the program at a temporary folder and hands over the scripted prompter; a test then calls
 * writeServers before load, so that the favourites are on disk when the window loads. The helpers
 * look up the open editor's widgets by object name, so an editor must be open before they are
 * used.
 */
#pragma once
// The server editor on the real main window as Velmora5 builds it, in the
// test's own program folder, with a prompter the test answers.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

#include "core/IniHelpers.h"
#include "core/Services.h"
#include "mainwindow/MainWindowTestSupport.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/frmMainMenus.h"
#include "settings/frmServerEdit.h"
#include "support/TempProgramFolder.h"
#include "support/WaitFor.h"

class EditorAnswers : public Prompter {
public:
    int MessageBox(const QString &text, int, const QString &title) override
    {
        asked << title + u'|' + text;
        // Answers are used up from the front, and an empty queue gives No: with one Yes queued,
        // the first prompt gets Yes and the second No.
        return answers.isEmpty() ? Prompter::No : answers.takeFirst();
    }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
    QStringList asked;
    QList<int> answers;
};

class ServerEditFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFolderForMainWindow(folder, answers);
        folder.write(QStringLiteral("velmora.ini"), "[Main Settings]\nDefaultNickName=Defaulty\n");
        // What the start-up loader would have read from it.
        program().Settings.DefaultNickName = QStringLiteral("Defaulty");
    }
    void TearDown() override
    {
        // An editor can still be open here, for instance when an assertion ended the test early.
        if (frmServerEdit *e = frmServerEdit::Instance())
            delete e;
        if (window)
            window->QueryUnload(false);
        window.reset();
    }
    // Two favourites, the second with lists.
    void writeServers(const QByteArray &extra = {})
    {
        // extra lands after section 2, so it needs its own section header to avoid adding keys
        // there; List stays 2.
        folder.write(QStringLiteral("servers.ini"),
                     "[ServerList]\nList=2\n"
                     "[1]\nServerName=irc.one.example\nNickname=alpha\nPort=6660\nIgnoreList=a,b\nLastGoodServer=3\n"
                     "[2]\nServerName=irc.two.example\nNickname=beta\nPort=6661\nIgnoreList=c\nLastGoodServer=2\n" +
                         extra);
    }
    void load()
    {
        window = std::make_unique<frmMain>(QStringList(), MainWindowMenuHooks());
        window->Load();
        spinEventLoop(20);
    }
    frmServerEdit *editor() const { return frmServerEdit::Instance(); }
    QLineEdit *box(const char *name) const { return editor()->findChild<QLineEdit *>(QLatin1String(name)); }
    void click(const char *name)
    {
        QPushButton *b = editor()->findChild<QPushButton *>(QLatin1String(name));
        // A failed ASSERT leaves only this helper, and the calling test runs on.
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Lets a closed editor go away.
    void settle()
    {
        spinEventLoop(10);
        // Deferred deletes are sent explicitly, because spinning a nested event loop need not
        // deliver them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QString key(int section, const char *name) const
    {
        return ReadINI(program().ServersIniPath, QString::number(section), QLatin1String(name), QStringLiteral("?"));
    }

    TempProgramFolder folder;
    std::shared_ptr<EditorAnswers> answers = std::make_shared<EditorAnswers>();
    std::unique_ptr<frmMain> window;
};
