#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "support/TempProgramFolder.h"

TEST(IniFile, CaseInsensitiveNamesAndFirstMatch)
{
    TempProgramFolder dir;
    dir.write(QStringLiteral("a.ini"), "[TextHighlite]\nNickName = \"Bob\" \nnickname=second\n[texthighlite]\nOther=x\n");
    const QString p = dir.file(QStringLiteral("a.ini"));
    EXPECT_EQ(IniFile::read(p, QStringLiteral("TEXTHIGHLITE"), QStringLiteral("Nickname"), QStringLiteral("d")), QStringLiteral("Bob"));
    EXPECT_EQ(IniFile::read(p, QStringLiteral("texthighlite"), QStringLiteral("Other"), QStringLiteral("d")), QStringLiteral("d"));
    EXPECT_FALSE(IniFile::value(p, QStringLiteral("nope"), QStringLiteral("x")).has_value());
}
