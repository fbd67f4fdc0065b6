#pragma once
// The registry of open connections (Connections): one controller per
// connection key, in the order they were added. The registry holds the only
// long-lived reference to each controller; removing an entry releases it,
// deferred to the event loop when its connection is in the middle of one of
// its own socket or timer events.

#include <QList>
#include <functional>
#include <memory>

#include "connection/server/ServerController.h"

class colServerList {
public:
    using Controller = std::shared_ptr<ServerController>;
    // Makes the controller of a new connection (the event handlers' layer
    // installs its own; by default a BasicServerController).
    using Factory = std::function<std::unique_ptr<ServerController>()>;

    colServerList() = default;
    colServerList(const colServerList &) = delete;
    colServerList &operator=(const colServerList &) = delete;

    void setFactory(Factory factory) { m_factory = std::move(factory); }

    bool ItemExists(qint16 key) const;
    // The controller under the key, or null; never throws.
    Controller Item(qint16 key) const;
    // The connection object under the key, or null.
    clsServer *Server(qint16 key) const;
    qint32 Count() const { return qint32(m_items.size()); }
    // Throws RuntimeError 5 when the key is absent.
    void Remove(qint16 key);
    // The controllers in the order they were added: a copy, so the caller may
    // add and remove while walking it.
    QList<Controller> NewEnum() const;
    // A new controller under the key, its CollectionKey set. Throws
    // RuntimeError 457 when the key is present (the registry keeps the old
    // one, the new controller is released).
    Controller Add(qint16 key);

    // The open connection (connected or on its way) to the host (in any
    // case) and port that `also` takes: the one under preferKey when it is
    // one of them, otherwise the furthest along (the first of equals).
    clsServer *OpenTo(const QString &host, int port, const std::function<bool(const clsServer &)> &also = {},
                      qint16 preferKey = 0) const;

    // True while some connection still has received lines waiting to be
    // handled.
    bool ReceivedLinesWaiting() const;

    // The smallest positive key no connection holds; 0 when all 32767 are
    // taken.
    qint16 NextFreeKey() const;

private:
    struct Entry {
        qint16 key;
        Controller controller;
    };
    qsizetype indexOf(qint16 key) const;

    QList<Entry> m_items;
    Factory m_factory;
};
