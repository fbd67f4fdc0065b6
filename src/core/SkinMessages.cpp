#include "core/SkinMessages.h"

#include "core/HomePage.h"

QStringList SkinsMissingLines()
{
    // The archive lies on the program's own web site: the HomePage setting.
    // The folder is named as it is here: skins/, with "/" and in lower case.
    QString site = HomePageAddress();
    if (!site.endsWith(QLatin1Char('/')))
        site += QLatin1Char('/');
    return {QStringLiteral("*** Skins can not be enabled."),
            QStringLiteral("*** The Skins Bitmaps are not found in the Velmora/skins Folder."),
            QStringLiteral("*** They can be downloaded at ") + site +
                QStringLiteral("skins.zip and then unzipped into the Velmora/skins Folder")};
}
