#pragma once
// Typing notices between clients: a "+typing" client tag on TAGMSG, sent
// and read only once the server agreed to "message-tags".

#include <QLatin1StringView>
#include <QStringView>
#include <optional>

enum class TypingState { Active, Paused, Done };

// The state a received tag value names; nothing for any other value (the
// whole value must match, so a long or escaped one names none).
std::optional<TypingState> TypingStateOf(QStringView value);

// The tag value for a state, as sent.
QLatin1StringView TypingTagValue(TypingState state);
