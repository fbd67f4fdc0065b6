#pragma once
// Writes the buffered lines of every open chat log at once: the shut-down, a
// connection's close and SIGTERM call it, so no line waits for the flush
// timer when the program or the connection ends.
void FlushAllChatLogs();
