/*
 * Turns a text document into RTF bytes in two stages. The body is built first, block by block and
 * run by run, and each colour met on the way is entered in a list shared by the whole conversion.
 * The header, whose colour table must stand before the body, is put together only afterwards from
 * that list. Every run sits in its own brace group, so its colours, bold and underline end with
 * it.
 */
#include "commands/RtfWriter.h"

#include <QColor>
#include <QList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

namespace {

// Text of one run with RTF's special characters escaped; anything past
// ASCII as a signed 16-bit \u code with "?" as the reader's fall-back.
void appendText(QByteArray &out, const QString &text)
{
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\t') {
            out += "\\tab ";
        } else if (u == 0x2028 || u == 0x2029 || u == u'\n') {
            out += "\\line ";
        } else if (u < 0x20) {
            // Control codes are formatting the view has already applied.
        } else if (u < 0x80) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
        }
    }
}

} // namespace

QByteArray DocumentToRtf(const QTextDocument &document)
{
    // Colour 0 of the table is the reader's default ("auto"), so numbering
    // of real colours starts at 1.
    QList<QRgb> colors;
    // Gives a repeated colour its first number again: red, blue, red yields 1, 2, 1.
    auto colorIndex = [&](const QColor &color) {
        const QRgb rgb = color.rgb();
        qsizetype i = colors.indexOf(rgb);
        if (i < 0) {
            colors.append(rgb);
            i = colors.size() - 1;
        }
        return int(i) + 1;
    };

    QByteArray body;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            body += '{';
            if (format.hasProperty(QTextFormat::ForegroundBrush))
                body += "\\cf" + QByteArray::number(colorIndex(format.foreground().color()));
            if (format.hasProperty(QTextFormat::BackgroundBrush) && format.background().style() != Qt::NoBrush)
                body += "\\highlight" + QByteArray::number(colorIndex(format.background().color()));
            if (format.fontWeight() >= QFont::Bold)
                body += "\\b";
            if (format.fontUnderline())
                body += "\\ul";
            body += ' ';
            appendText(body, fragment.text());
            body += '}';
        }
        // Only between blocks; the last block's \par comes with the closing brace.
        if (block.next().isValid())
            body += "\\par\n";
    }

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1{\\fonttbl{\\f0\\fmodern Courier New;}}\n{\\colortbl ;";
    // List order must stay as numbered above, because \cfN and \highlightN refer to positions in
    // this table.
    for (QRgb rgb : std::as_const(colors))
        out += "\\red" + QByteArray::number(qRed(rgb)) + "\\green" + QByteArray::number(qGreen(rgb)) + "\\blue" +
               QByteArray::number(qBlue(rgb)) + ';';
    out += "}\n\\f0 ";
    out += body;
    out += "\\par\n}\n";
    return out;
}
