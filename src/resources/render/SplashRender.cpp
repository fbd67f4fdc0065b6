// Build-time tool: draws the splash window's fixed picture (SplashPicture)
// into a C++ source of its pixels, packed (qCompress), so that a start draws
// it without loading the three fonts its text is in.
//
//   velmora_splash_render OUT.cpp
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>

#include "auxwindows/SplashPicture.h"

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_splash_render OUT.cpp\n");
        return 2;
    }
    const QImage image = SplashPicture::Draw([](const QString &family, qreal points, bool bold) {
        QFont f = QFontDatabase::hasFamily(family) ? QFont(family) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        f.setPointSizeF(points);
        f.setBold(bold);
        return f;
    });
    // Rows are whole (no padding at 32 bits a pixel), in the machine's byte
    // order, as the program's QImage holds them.
    const QByteArray packed =
        qCompress(QByteArray(reinterpret_cast<const char *>(image.constBits()), qsizetype(image.sizeInBytes())), 9);
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    QTextStream s(&out);
    s << "// Made by velmora_splash_render at build time.\n#include \"auxwindows/SplashPixels.h\"\n\n"
      << "const unsigned char SplashPicturePacked[] = {";
    for (qsizetype i = 0; i < packed.size(); ++i)
        s << uchar(packed.at(i)) << (i % 24 == 23 ? ",\n" : ",");
    s << "};\nconst int SplashPicturePackedSize = " << packed.size() << ";\n";
    return 0;
}
