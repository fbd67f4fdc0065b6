#pragma once
// Rich text (RTF) of a chat view's document: its text with the colours,
// bold and underline of each run, one paragraph per line. The subset every
// RTF reader knows: a font table of one font, a colour table, \cfN, \b, \ul
// and \uN for characters beyond ASCII.

#include <QByteArray>

class QTextDocument;

QByteArray DocumentToRtf(const QTextDocument &document);
