#include "core/SkinMessages.h"

QStringList SkinsMissingLines()
{
    return {QStringLiteral("*** Skins can not be enabled."),
            QStringLiteral("*** The Skins Bitmaps are not found in the Velmora/skins Folder."),
            QStringLiteral("*** They can be downloaded at https://velmora.example/skins.zip and then unzipped into the "
                           "Velmora/skins Folder")};
}
