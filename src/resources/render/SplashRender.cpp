// Build-time tool: draws the splash window's fixed picture (SplashPicture)
// into a C++ source of its pixels as runs of one colour, so that a start draws
// it without loading the three fonts its text is in. Runs, not a zlib stream:
// the gradient's rows are a few runs each, and unpacking zlib cost the start
// more than drawing the text did.
//
//   velmora_splash_render OUT.cpp
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>
#include <vector>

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
    // Rows are whole (no padding at 32 bits a pixel), so the runs go on
    // across rows. Every pixel is opaque: a run keeps its length less one in
    // the alpha byte, and a longer one is split.
    const auto *pixels = reinterpret_cast<const quint32 *>(image.constBits());
    const qsizetype count = qsizetype(image.sizeInBytes() / 4);
    std::vector<quint32> runs;
    for (qsizetype i = 0; i < count;) {
        const quint32 colour = pixels[i] & 0xFFFFFFu;
        qsizetype n = 1;
        while (n < 256 && i + n < count && (pixels[i + n] & 0xFFFFFFu) == colour)
            ++n;
        runs.push_back(quint32(n - 1) << 24 | colour);
        i += n;
    }
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    QTextStream s(&out);
    s << "// Made by velmora_splash_render at build time.\n#include \"auxwindows/SplashPixels.h\"\n\n"
      << "const quint32 SplashPictureRuns[] = {";
    for (size_t i = 0; i < runs.size(); ++i)
        s << "0x" << Qt::hex << runs[i] << Qt::dec << (i % 8 == 7 ? "u,\n" : "u,");
    s << "};\nconst int SplashPictureRunCount = " << runs.size() << ";\n";
    return 0;
}
