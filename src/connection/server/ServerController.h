#pragma once
// The controller of one connection, as the connection registry sees it: it
// owns its clsServer and carries the connection key. The event handlers'
// controller derives from it and is made by the factory that layer installs
// in the registry; until then BasicServerController stands in.

#include <QObject>
#include <memory>

class clsServer;

class ServerController : public QObject {
    Q_OBJECT
public:
    explicit ServerController(QObject *parent = nullptr) : QObject(parent) {}
    ~ServerController() override = default;

    // The connection object; never null while the controller lives.
    virtual clsServer *Server() const = 0;

    qint16 CollectionKey() const { return m_key; }
    // Also sets the key of the connection object.
    virtual void setCollectionKey(qint16 key);

private:
    qint16 m_key = 0;
};

// A controller that only owns its connection.
class BasicServerController : public ServerController {
    Q_OBJECT
public:
    explicit BasicServerController(QObject *parent = nullptr);
    ~BasicServerController() override;
    clsServer *Server() const override { return m_server.get(); }

private:
    std::unique_ptr<clsServer> m_server;
};
