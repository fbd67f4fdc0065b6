#pragma once
// The program's own web address: the HomePage key of the main settings file.
// Every text that names the program's site (CTCP replies, $velmora, the skins
// download, the help pages) reads it here, so the address lives in one place;
// so do the support channel's server and the support mail address.
#include <QString>

// The setting as written, or its default when it is empty or there is no
// settings file yet.
QString HomePageAddress();

// Its host name ("velmora.example").
QString HomePageHost();
// The address without the "/" it may end in, for appending paths.
QString HomePageBase();

// The SupportServer and SupportEmail settings, or their defaults.
QString SupportServerHost();
QString SupportEmailAddress();
