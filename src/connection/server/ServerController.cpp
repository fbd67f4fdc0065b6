// The controller of one connection, as the registry of connections holds it.
#include "connection/server/ServerController.h"

#include "connection/server/clsServer.h"

void ServerController::setCollectionKey(qint16 key)
{
    m_key = key;
    if (clsServer *s = Server())
        s->setCollectionKey(key);
}

BasicServerController::BasicServerController(QObject *parent)
    : ServerController(parent), m_server(std::make_unique<clsServer>())
{
}

BasicServerController::~BasicServerController() = default;
