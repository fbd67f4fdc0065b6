// Build-time tool: draws SVG pictures at fixed sizes, as Qt's SVG icon
// engine draws them, into a C++ source of pixel tables, so that the icons a
// start shows need neither Qt Svg nor its icon engine. The tables are packed
// (qCompress): flat pictures shrink to an eighth, and the program maps a
// few KB instead of every size of every picture.
//
//   velmora_icon_render OUT.cpp NAME=SIZES=FILE.svg ...   (SIZES: 16,32)
//
// With --png it draws one picture as the PNG files of an icon theme, for the
// desktop's menus and software centres: OUTDIR/<size>x<size>/apps/NAME.png.
//
//   velmora_icon_render --png OUTDIR NAME=SIZES=FILE.svg
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>
#include <cstdio>
#include <functional>

namespace {

// The picture at size x size, or a null image (with the reason printed) when
// the file is no picture or not square.
QImage draw(QSvgRenderer &renderer, const QString &file, int size)
{
    QSize actual = renderer.defaultSize();
    actual.scale(QSize(size, size), Qt::KeepAspectRatio);
    if (actual != QSize(size, size)) {
        std::fprintf(stderr, "not square: %s\n", qPrintable(file));
        return {};
    }
    QImage image(actual, QImage::Format_ARGB32_Premultiplied);
    image.fill(0);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

// Draws every size a NAME=SIZES=FILE.svg argument names and hands each picture
// to use(name, size, image), which returns false when it failed. The exit
// code: 0 when every picture was drawn and used.
int drawEach(const QString &spec, const std::function<bool(const QString &, int, const QImage &)> &use)
{
    const QStringList parts = spec.split(QLatin1Char('='));
    if (parts.size() != 3) {
        std::fprintf(stderr, "bad argument: %s\n", qPrintable(spec));
        return 2;
    }
    QSvgRenderer renderer(parts.at(2));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "not a picture: %s\n", qPrintable(parts.at(2)));
        return 1;
    }
    for (const QString &sizeText : parts.at(1).split(QLatin1Char(','))) {
        const int size = sizeText.toInt();
        const QImage image = draw(renderer, parts.at(2), size);
        if (image.isNull() || !use(parts.at(0), size, image))
            return 1;
    }
    return 0;
}

int writePngs(const QString &folder, const QString &spec)
{
    return drawEach(spec, [&](const QString &name, int size, const QImage &image) {
        const QString sub = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        const QString file = sub + QLatin1Char('/') + name + QStringLiteral(".png");
        if (QDir().mkpath(sub) && image.save(file, "PNG"))
            return true;
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
        return false;
    });
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("--png"))
        return writePngs(args.at(2), args.at(3));
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: velmora_icon_render OUT.cpp NAME=SIZES=FILE.svg ...\n");
        return 2;
    }
    QString tables, entries;
    int count = 0;
    for (qsizetype a = 2; a < args.size(); ++a) {
        const int failed = drawEach(args.at(a), [&](const QString &name, int size, const QImage &image) {
            // Rows are whole (no padding at 32 bits a pixel), in the
            // machine's byte order, as the program's QImage holds them.
            const QByteArray packed = qCompress(
                QByteArray(reinterpret_cast<const char *>(image.constBits()), qsizetype(image.sizeInBytes())), 9);
            tables += QStringLiteral("const uchar p%1[] = {").arg(count);
            for (qsizetype i = 0; i < packed.size(); ++i)
                tables += QStringLiteral("%1%2").arg(uchar(packed.at(i))).arg(i % 24 == 23 ? QStringLiteral(",\n") : QStringLiteral(","));
            tables += QStringLiteral("};\n");
            entries += QStringLiteral("    {\"%1\", %2, p%3, sizeof(p%3)},\n").arg(name).arg(size).arg(count);
            ++count;
            return true;
        });
        if (failed)
            return failed;
    }
    QFile out(args.at(1));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QTextStream s(&out);
    s << "// Made by velmora_icon_render at build time.\n#include \"windows/IconPixels.h\"\n\nnamespace {\n"
      << tables << "} // namespace\n\nconst PrerenderedIcon PrerenderedIcons[] = {\n"
      << entries << "};\nconst int PrerenderedIconCount = " << count << ";\n";
    return 0;
}
