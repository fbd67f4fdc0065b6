#pragma once
// The help pages that ship with the program (getting started, commands,
// identifiers, aliases and popups, scripting, DCC, TLS and SASL). They are
// looked for in the "help" folder of the program folder, beside the program
// file, and in the installed data folder (<prefix>/share/velmora5/help for a
// program in <prefix>/bin), in that order; no page needs the network.

#include <QString>
#include <QUrl>

// The folder that holds the pages (with a trailing "/"), or "" when none does.
QString HelpFolder();

// The local page for a help address of the program's site as the menus name
// them ("/pages/help5/aliases.htm", "/pages/help/quickstart.htm"), or for a
// page's own name ("dcc.htm"); anchor picks a place on it. An empty URL when
// the pages are not there.
QUrl LocalHelpPage(const QString &page, const QString &anchor = QString());

// A file address of one of those pages (only these local files may go to a
// browser: chat text never names a file that opens).
bool IsLocalHelpPage(const QUrl &url);
