// The "+typing" tag's values, read and written.
#include "connection/protocol/TypingNotice.h"

// The comparison is case-sensitive, so "Active" or an empty value gives nullopt, which callers
// must tell apart from Done.
std::optional<TypingState> TypingStateOf(QStringView value)
{
    if (value == u"active")
        return TypingState::Active;
    if (value == u"paused")
        return TypingState::Paused;
    if (value == u"done")
        return TypingState::Done;
    return std::nullopt;
}

QLatin1StringView TypingTagValue(TypingState state)
{
    switch (state) {
    case TypingState::Active:
        return QLatin1StringView("active");
    case TypingState::Paused:
        return QLatin1StringView("paused");
    // Leaves the switch for the final return, which also gives a state outside the enumerators a
    // value.
    case TypingState::Done:
        break;
    }
    return QLatin1StringView("done");
}
