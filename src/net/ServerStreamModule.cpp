/*
 * Creates server streams through an entry function found in a loadable module, looked up on first
 * use and kept in a global for later calls. A maker function, when set, takes precedence and
 * leaves the kept entry untouched.
 */
#include "net/ServerStreamModule.h"

#include "connection/road/ServerStream.h"
#include "platform/ModuleLoader.h"

namespace {

ServerStreamEntry g_entry = nullptr;
ServerStreamMaker g_maker = nullptr;
QStringList g_candidates;

} // namespace

QString NetModuleInstalledPath()
{
    return QStringLiteral(VELMORA_NET_MODULE_INSTALLED);
}

QStringList NetModuleCandidates()
{
    if (!g_candidates.isEmpty())
        return g_candidates;
    return ModuleCandidates(QStringLiteral("velmora5-net.so"), NetModuleInstalledPath(),
                            QStringLiteral(VELMORA_NET_MODULE_BUILT));
}

void SetNetModuleCandidates(const QStringList &candidates)
{
    g_candidates = candidates;
    // Dropping the kept entry makes the next stream search the new list; otherwise the old
    // module's function would stay in use.
    g_entry = nullptr;
}

void SetServerStreamMaker(ServerStreamMaker maker)
{
    g_maker = maker;
}

ServerStream *NewServerStream(QString *error)
{
    if (g_maker)
        return g_maker();
    if (!g_entry) {
        QString why;
        g_entry = reinterpret_cast<ServerStreamEntry>(LoadModuleEntry(NetModuleCandidates(), VELMORA_NET_ENTRY, why));
        if (!g_entry) {
            if (error)
                *error = why;
            return nullptr;
        }
    }
    return g_entry();
}
