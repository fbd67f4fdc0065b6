#pragma once
// The context of the command line the interpreter is running now, the
// innermost one when lines nest; a plain typed line's when none runs. A user
// timer keeps the context of the line that made it.
#include "core/Services.h"

CommandContext RunningCommandContext();
