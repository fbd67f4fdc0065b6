#pragma once
// The console: one tab and one text view per connection, and a base view
// for text addressed to no connection (shown while no connection exists).
// Selecting a tab shows that connection's view and makes it the current
// connection. Tabs are found by connection key only, never by position or
// tooltip, so a removed tab never shifts another connection's highlight.
//
// There is one console for the life of the program; it refuses to close
// until NoCancel is set at shut-down.

#include <QString>
#include <map>
#include <memory>

#include "core/ChatView.h"
#include "windows/ChildWindowBase.h"

class ChatLogWriter;
class gnTab;

class frmConsole : public ChildWindowBase {
    Q_OBJECT
public:
    explicit frmConsole(QWidget *parent = nullptr);
    ~frmConsole() override;

    // True once the program shuts down: the console may close.
    bool NoCancel = false;

    // ---- Window contract ----------------------------------------------------
    // Text for no connection goes to the base view.
    void AddText(const QString &text, int color) override { AddTextForConnection(text, 0, color); }
    // Writes into the connection's view (the base view for a key without one)
    // and highlights its tab when it is not the selected one.
    void AddTextForConnection(const QString &text, int connectionKey, int color) override;
    void FormResize() override;
    WindowFacts Facts() const override;
    void Activated() override;

    // ---- Connections ----------------------------------------------------------
    // A tab and a view for a new connection (already in Connections), selected.
    void AddServer(const QString &strServerName, int ServerIndex);
    // Drops the connection's tab and view and closes its channel (without
    // PART), query and list windows; the caller then removes the connection.
    void RemoveServer(int ServerIndex);
    void RefreshCaption();
    // The console comes forward with the connection's tab selected (the
    // connection becomes the current one).
    void ShowConnection(int connectionKey);
    // The connection's tab takes the name the server announced.
    void RenameServer(int ServerIndex, const QString &name);
    void RefreshToolTips();

    bool RTBBoxExists(int Index) const { return m_views.count(Index) > 0; }
    // The lowest free view index from 1 (0 when none is free below the highest).
    int NewRTBBox() const;
    // The view index of a connection, 0 when it has none.
    int RTBBoxFromKey(int Key) const;
    ::ChatView *View(int Index) const;
    // The 1-based position of a connection's tab, 0 when it has none.
    int TabOf(int connectionKey) const;
    gnTab *Tabs() const { return m_tabs; }

    // The stored geometry: "top,left,height,width,state" (twips).
    void LoadGeometry();
    QString GeometryValue() const;
    // Saves the console's place when it is the main window's current child
    // (the shut-down calls it before it deactivates the windows).
    void SavePlace();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The skin frame in the room the layout leaves for it.
    void paintEvent(QPaintEvent *event) override;

private:
    struct ViewEntry {
        ::ChatView *view = nullptr;
        QString tag; // connection key, "" for the base view
    };
    void tabChange(int index, const QString &caption, const QString &key);
    ::ChatView *makeView(const QString &tag);

    gnTab *m_tabs;
    std::map<int, ViewEntry> m_views;
    std::shared_ptr<ChatLogWriter> m_log;
};
