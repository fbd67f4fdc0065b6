#pragma once
// The reason a TLS hand-shake failed, as the console line gives it.

#include <QString>

// The TLS library's text, completed where it ends without a reason ("Error
// during SSL handshake:" and nothing after it, as after a reset): the line
// always says why.
QString TlsReasonGiven(const QString &libraryText);
