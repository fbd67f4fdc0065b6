#pragma once
// The popup menu and script editor: one text box under two tabs. "Popup
// Menus" edits the five popup files named in [PopupMenus]; "Script Editor"
// edits the script files of the [Scripts] list, reloads the script engine,
// runs procedures and loads or removes add-ins.
//
// Unsaved text is never dropped without a question: switching tabs,
// choosing another popup file, New, Load, opening a listed script and
// closing all ask first. A save clears the changed mark only once the file is
// written, and a failed save says so. The window object lives as long as the
// main window; closing only hides it, and the next opening starts with empty
// controls while the search text stays.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/UnsavedWork.h"

class EditorTextBox;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class gnTab;

class frmPopupMenus : public QWidget, public UnsavedWork {
    Q_OBJECT
public:
    explicit frmPopupMenus(QWidget *owner);
    ~frmPopupMenus() override;

    // Help by context number, or the web page when the help file shows
    // nothing (a page of the program's site, or a full address). Set by the
    // main window; until then one console line says help is missing.
    std::function<void(int context, const QString &page)> ShowHelp;

    // What the main window's "PopupMenu Editor..." (1) and "Script Editor..."
    // (2) do: load when needed, select the tab, show.
    void Open(int tab);

    // ---- State the tests and the main window read -------------------------
    EditorTextBox *TextBox() const { return txtPopups; }
    gnTab *Tabs() const { return gnPopups; }
    QString FileLabel() const;
    QString LineLabel() const;
    QString SyntaxText() const;
    QString ScriptFile() const { return m_scriptFile; }
    bool TextChanged() const { return m_textChanged; }
    bool GlobalScript() const { return m_globalScript; }
    int CurrentTab() const { return m_currentTab; }
    // A menu item by its name (mnuLoadScript, mnuPopup0 .. mnuPopup4, ...).
    QAction *Item(const QString &name) const;
    // The items of a list menu: mnuScript, mnuFunctions, mnuEvent, mnuCommand.
    QList<QAction *> ListItems(const QString &menu) const;
    QMenuBar *MenuBar() const { return m_bar; }

    // ---- Operations (menu items call these) --------------------------------
    void ChoosePopup(int index);
    bool SavePopup();
    void LoadScript();
    void NewScript();
    bool SaveScript();
    void RemoveScript();
    void ResetScripts();
    void UpdateScripts(bool close);
    void RunScriptCommand();
    void OpenListedScript(int index);
    void JumpToProcedure(int index);
    void InsertSnippet(bool events, int index);
    void LoadAddinFile();
    void RemoveAddinFile();
    void Find();
    void FindNext();
    void RefreshViewMenu();
    void RefreshFunctionMenu(const QString &moduleName);
    bool HasUnsavedWork() const override { return m_textChanged; }
    QString KeepForRecovery() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildMenus();
    void Load();
    void SelectType(int tab);
    void TabChanged(int index);
    void Layout();
    bool ConfirmDrop();
    void UpdateLineLabel();
    void ShowTextLoaded(const QString &text, const QString &lineEnd);
    void ResetText();
    // The Scripts tab as after New, without a script behind it.
    void EmptyScriptTab();
    void RefreshSnippetMenu(bool events);
    // Script typing on the Scripts tab with "Script Highlighting" checked.
    void ApplyHighlighting();
    int CheckedPopup() const;
    void HelpTopic(int context, const QString &page);
    void Refuse(const QString &text, const QString &title);
    bool SearchFrom(int start);
    QString ScriptAt(int index) const;

    gnTab *gnPopups = nullptr;
    QLabel *lblFile = nullptr;
    QLabel *lblLineNumber = nullptr;
    EditorTextBox *txtPopups = nullptr;
    QLabel *picSyntax = nullptr;
    QMenuBar *m_bar = nullptr;
    QMenu *m_scripts = nullptr, *m_popups = nullptr, *m_run = nullptr, *m_viewScript = nullptr,
          *m_functions = nullptr, *m_events = nullptr, *m_commands = nullptr;
    QAction *m_popupItems[5] = {};

    int m_selected = 1;
    bool m_placed = false;
    int m_currentTab = 1;
    bool m_revertingTab = false;
    bool m_textChanged = false;
    bool m_globalScript = false;
    bool m_loaded = false;
    QString m_scriptFile;
    QString m_lineEnd = QStringLiteral("\r\n");
    QString m_findText;
    int m_findStart = 0;
};
