#pragma once
// A program started by a launcher that reads its output, and every program
// it starts in turn, writes into that launcher's pipe; once the launcher
// stops reading (it saw the first program end, as when the client hands over
// to the profile chooser), the next warning written there would end the
// program (SIGPIPE). Called first in each program's main(): such a write
// fails instead and the program goes on.
void SurviveClosedOutput();
