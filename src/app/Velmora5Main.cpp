// The chat client's entry point: the start-up loader runs first; when it
// hands over to the profile chooser the program ends at once.
#include <QApplication>
#include <memory>

#include "connection/colServerList.h"
#include "core/Loader.h"
#include "core/RegistryHelpers.h"
#include "core/Services.h"
#include "scripting/IdentifierEngine.h"
#include "servers/colServerSetting.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora5"));

    // The identifier evaluator and the alias and identifier stores come
    // first: the loader fills the stores.
    InstallIdentifiers();

    LoaderHooks hooks;
    hooks.registerIrcProtocol = [] { RegisterIrcProtocol(); };
    hooks.mailBeepSound = [] {
        QString path;
        ReadRegistryValue(QStringLiteral("HKCU"), QStringLiteral("AppEvents\\Schemes\\Apps\\.Default\\MailBeep\\.Default"),
                          QString(), QStringLiteral("S"), QString(), path);
        return path;
    };
    hooks.loadIdentifiers = [](const QString &path) { LoadIdentifers(path); };
    hooks.loadAliases = [](const QString &path) { LoadAliases(path); };
    hooks.createConnections = [] { return std::make_shared<colServerList>(); };
    hooks.createFavoriteServers = [] { return std::make_shared<colServerSetting>(); };

    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst();
    if (Main(arguments, hooks) == StartResult::EndProgram)
        return 0;

    // The main window is not part of the program yet: after loading every
    // record there is nothing to show, so the program ends here.
    return 0;
}
