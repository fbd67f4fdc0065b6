#include "scripting/IdentifierSources.h"

#include "core/ChildWindow.h"
#include "core/OpenWindows.h"
#include "core/Program.h"
#include "scripting/colTimerList.h"

namespace {

// The running program's windows and connections.
class ProgramSources : public IdentifierSources {
public:
    // Channel windows and the controllers' timer lists are read through the
    // chat windows and the connection handler; those are not part of the
    // program yet, so there are no channel windows and no timer lists to read.
    QList<std::shared_ptr<IdentifierChannel>> ChannelWindows(int) const override { return {}; }
    std::shared_ptr<IdentifierChannel> ChannelWindow(const QString &, int) const override { return nullptr; }
    qint32 ChannelWindowCount() const override { return 0; }
    std::shared_ptr<colTimerList> Timers(int) const override { return nullptr; }

    ActiveWindowFacts ActiveWindow() const override
    {
        ActiveWindowFacts facts;
        if (ChildWindow *window = ActiveWindowOrConsole()) {
            facts.present = true;
            facts.kind = window->Kind();
            facts.name = window->Facts().name;
        }
        return facts;
    }
};

} // namespace

std::shared_ptr<IdentifierSources> MakeProgramSources()
{
    return std::make_shared<ProgramSources>();
}
