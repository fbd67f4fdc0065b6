#pragma once
// The program's own icon set (SVG pictures in the program's resources):
// toolbar buttons, the input area's buttons, the window kinds of the window
// bar and the program's window icon. Where the desktop's icon theme has the
// freedesktop standard name for the same thing, the theme's icon is used.

#include <QIcon>
#include <QString>

enum class WindowKind;

// The icon `name` of the set (":/icons/<name>.svg"), or the theme's icon
// when themeName is given and the theme has it. Null for an unknown name.
QIcon VelmoraIcon(const QString &name, const QString &themeName = QString());

// Whether the set holds a picture of that name.
bool HasOwnIcon(const QString &name);

// The program's window icon.
QIcon ProgramIcon();

// The icon of a window kind on the window bar; null for kinds without one.
QIcon WindowKindIcon(WindowKind kind);
