#pragma once
// Fonts named in the settings. The defaults name fonts of another platform
// ("Arial" 8): where this system lacks the named family, the toolkit would
// substitute some face that reads unlike the rest of the desktop. Such a
// font becomes the desktop's general family at the stored size (the size is
// the user's choice and must follow a change); a family the system has is
// used as stored. Nothing here writes the settings back.

#include <QFont>
#include <QString>

// Whether this system has the family (answers are cached; the names come
// from the settings, so the cache stays small, and it is bounded anyway).
bool HasFontFamily(const QString &family);

// The font to use for a stored name and point size (a size of 0 or less
// keeps the font's own size).
QFont StoredFont(const QString &family, int pointSize);
