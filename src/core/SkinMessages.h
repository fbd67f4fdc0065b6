#pragma once
// The console lines that say skins cannot be switched on (no skin bitmaps in
// the skins folder): the Skins menu and the settings dialog's skins box
// print the same three.
#include <QStringList>

QStringList SkinsMissingLines();
