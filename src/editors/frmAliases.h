#pragma once
// The alias and identifier editor: a working copy of AliasTable or
// IdentifierTable under two tabs. Save Items validates the list, writes the
// alias or identifier file in one piece and only then loads the table again
// from it, so the new aliases and identifiers count at once and a failed
// write leaves file and table as they were.

#include <QWidget>
#include <functional>

#include "core/UnsavedWork.h"

class EditorTextBox;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QTreeWidget;
class QTreeWidgetItem;
class gnTab;

// Why a name cannot be taken ("" when it can): with needsSigil (a new name)
// the sigil ('/' or '$') first; always no ":" or "{" (the file would give
// back another name), no control character (it would cut the line) and no
// blank (a command word ends at it, so the entry could never be used).
QString EditorNameProblem(const QString &name, QChar sigil, bool needsSigil);

class frmAliases : public QWidget, public UnsavedWork {
    Q_OBJECT
public:
    explicit frmAliases(QWidget *owner);
    ~frmAliases() override;

    // Set by the main window: help by context (or the web page), and the
    // input box's focus after "Close".
    std::function<void(int context, const QString &page)> ShowHelp;
    std::function<void()> FocusInput;

    // "Alias Editor..." (1) and "Identifier Editor..." (2).
    void Open(int tab);

    // ---- State for the main window and the tests ---------------------------
    QTreeWidget *List() const { return lvAlias; }
    EditorTextBox *DataBox() const { return txtAlias; }
    gnTab *Tabs() const { return gnScripts; }
    QAction *Item(const QString &name) const;
    QString Description() const;
    QString SelectLabel() const;
    bool ListChanged() const { return m_listChanged; }
    bool SaveRefused() const { return m_saveRefused; }
    // The items as "name" -> data (lines joined with "\n").
    QList<QPair<QString, QString>> Items() const;

    // ---- Operations --------------------------------------------------------
    void Add();
    void EditName();
    void EditData();
    void Remove();
    void SaveItems();
    bool HasUnsavedWork() const override;
    QString KeepForRecovery() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool aliases() const { return m_tab == 1; }
    // The list as the alias or identifier file holds it.
    QString fileText() const;
    void TabChanged(int index);
    void LoadList();
    bool SaveAliases();
    bool SaveIdentifiers();
    void ShowItem(QTreeWidgetItem *item);
    bool WriteFile(const QString &path, const QString &text);

    gnTab *gnScripts = nullptr;
    QTreeWidget *lvAlias = nullptr;
    EditorTextBox *txtAlias = nullptr;
    QLabel *lblSelect = nullptr;
    QLabel *lblDecscription = nullptr;
    QMenuBar *m_bar = nullptr;
    QMenu *m_aliasMenu = nullptr;
    QMenu *m_identMenu = nullptr;

    int m_selected = 1;
    bool m_placed = false;
    int m_tab = 1;
    bool m_listChanged = false;
    bool m_saveRefused = false;
    bool m_reverting = false;
    bool m_writeFailed = false;
};
