/*
 * Owns the one Program instance; references obtained before resetProgram() are invalid after it.
 */
#include "core/Program.h"

namespace {
std::unique_ptr<Program> &slot()
{
    static std::unique_ptr<Program> current = std::make_unique<Program>();
    return current;
}
} // namespace

Program &program()
{
    return *slot();
}

Program &resetProgram()
{
    slot() = std::make_unique<Program>();
    return *slot();
}
