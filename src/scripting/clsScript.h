#pragma once
// The program object that scripts see as "irc" (ScriptObject): 50 members
// in eight groups (dialogs, output and commands, window messages, boxes and
// system services, settings files, text functions, nick-mode tests,
// connection facts). Each member is a thin layer over a service of the
// program.
//
// Failures follow three rules. The dialog members (but CloseDialog) log a
// failure under "clsScript" and give their empty result; the window-message
// wrappers, boxes, settings-file, text and most connection members fail
// silently with their empty result; the rest let the error reach the script.
// A required value the script left empty makes a member return its empty
// result at once.
//
// A connection argument names a connection key (the current one when
// missing). A key above the number of open connections that names none of
// them makes the member give its empty result; any other key is passed on,
// so commands that need no connection still run under key 0.

#include <QPointer>
#include <memory>

#include "platform/vbscript/ScriptControl.h"

class colDialogCollect;
class ScriptEngineHost;
class ScriptEnvironment;

class clsScript : public vbs::HostObject {
public:
    clsScript(std::shared_ptr<ScriptEnvironment> environment, ScriptEngineHost *host = nullptr);
    ~clsScript() override;

    // The object is being replaced: every dialog it made closes.
    void Release();

    // The dialogs made so far (created on first use).
    colDialogCollect &Dialogs();

    ScriptEnvironment &Environment() const { return *m_environment; }

    // Where a settings-file member reads and writes: a bare name lies in the
    // scripts folder, a name with a folder part is taken as it is (relative
    // to the program folder).
    static QString IniPath(const QString &fileName);
    // The wave file PlaySound plays for a name.
    static QString WavePath(const QString &fileName);
    // Tokens StartWord to EndWord (from 1; -1 for the last) of text split at
    // the character with code splitter, joined by single blanks.
    static QString Gettok(const QString &text, qint32 startWord, qint32 endWord, qint32 splitter);

private:
    void AddMembers();
    int Depth() const;

    std::shared_ptr<ScriptEnvironment> m_environment;
    QPointer<ScriptEngineHost> m_host;
    std::unique_ptr<colDialogCollect> m_dialogs;
};
