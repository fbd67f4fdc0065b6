// The help pages as they ship read right: every page renders without an
// entity left as text or broken in half, its tags nest, and every link
// between the pages reaches a page and an anchor that exist.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

const QString Folder = QStringLiteral(VELMORA_HELP_PAGES);

QStringList pages()
{
    return QDir(Folder).entryList({QStringLiteral("*.htm")}, QDir::Files, QDir::Name);
}

QString source(const QString &page)
{
    QFile f(Folder + QLatin1Char('/') + page);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString rendered(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

// Faults in a page's source: an "&" that starts no entity, and tags that do
// not nest (a bold inside a bold is how a phrase ends up written twice).
QStringList markupFaults(const QString &html)
{
    QStringList faults;
    static const QRegularExpression amp(QStringLiteral("&(?!(?:lt|gt|amp|quot|apos|nbsp|#\\d+|#x[0-9a-fA-F]+);)"));
    for (auto it = amp.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        faults << QStringLiteral("bare & at %1: %2").arg(m.capturedStart()).arg(html.mid(m.capturedStart(), 12));
    }
    static const QRegularExpression tag(QStringLiteral("<(/?)([a-zA-Z][a-zA-Z0-9]*)[^>]*?(/?)>"));
    static const QStringList empty{"br", "meta", "img", "hr", "input", "link", "col", "wbr"};
    static const QStringList inline_{"b", "i", "em", "strong", "code", "a", "span", "u", "tt", "kbd"};
    QStringList open;
    // Scripts' sample text is shown as it is and holds no tags of the page.
    QString body = html;
    body.remove(QRegularExpression(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption));
    for (auto it = tag.globalMatch(body); it.hasNext();) {
        const auto m = it.next();
        const QString name = m.captured(2).toLower();
        if (empty.contains(name) || !m.captured(3).isEmpty() || name == QLatin1String("doctype"))
            continue;
        if (m.captured(1).isEmpty()) {
            if (inline_.contains(name) && open.contains(name))
                faults << QStringLiteral("<%1> inside <%1> at %2").arg(name).arg(m.capturedStart());
            open << name;
        } else if (open.isEmpty() || open.last() != name) {
            faults << QStringLiteral("</%1> at %2 closes <%3>").arg(name).arg(m.capturedStart()).arg(open.isEmpty() ? QString() : open.last());
            if (!open.isEmpty())
                open.removeLast(); // go on from here: one fault is named once
        } else {
            open.removeLast();
        }
    }
    if (!open.isEmpty())
        faults << QStringLiteral("left open: ") + open.join(QLatin1Char(' '));
    return faults;
}

// Faults in what the reader sees: an entity shown as text, or the tail of
// one whose "&" went missing.
QStringList textFaults(const QString &text)
{
    QStringList faults;
    static const QRegularExpression entity(QStringLiteral("&?(?:lt|gt|amp|quot|apos|nbsp|#\\d+);"));
    for (auto it = entity.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        faults << QStringLiteral("shows \"%1\" in \"%2\"")
                      .arg(m.captured(), text.mid(std::max<qsizetype>(0, m.capturedStart() - 30), 50));
    }
    return faults;
}

} // namespace

TEST(HelpPagesRender, TheCheckCatchesTheFaultsItIsFor)
{
    // The fault the quick start once had: a phrase pasted inside itself.
    const QString broken = QStringLiteral("<p><b>Main <b>Main &gt; Minimize to Tray</b> (or the hot key)gt; Minimize to "
                                          "Tray</b> puts it away.</p>");
    EXPECT_FALSE(markupFaults(broken).isEmpty());
    EXPECT_FALSE(textFaults(rendered(broken)).isEmpty());
    EXPECT_FALSE(markupFaults(QStringLiteral("<p>a & b</p>")).isEmpty());
    EXPECT_FALSE(textFaults(rendered(QStringLiteral("<p>a &amp;lt; b</p>"))).isEmpty());
    EXPECT_FALSE(markupFaults(QStringLiteral("<p><b>a</p></b>")).isEmpty());
    const QString right = QStringLiteral("<p><b>Main &gt; Minimize to Tray</b> (Ctrl+T) &amp; more</p>");
    EXPECT_EQ(markupFaults(right), QStringList());
    EXPECT_EQ(textFaults(rendered(right)), QStringList());
    EXPECT_EQ(rendered(right), QStringLiteral("Main > Minimize to Tray (Ctrl+T) & more"));
}

TEST(HelpPagesRender, EveryPageRendersWithoutEntityOrEscapingFaults)
{
    const QStringList all = pages();
    ASSERT_TRUE(all.contains(QStringLiteral("quickstart.htm"))) << Folder.toStdString();
    for (const QString &page : all) {
        const QString html = source(page);
        ASSERT_FALSE(html.isEmpty()) << page.toStdString();
        EXPECT_EQ(markupFaults(html), QStringList()) << page.toStdString();
        const QString text = rendered(html);
        EXPECT_EQ(textFaults(text), QStringList()) << page.toStdString();
    }
    // What the quick start's tray paragraph says now.
    const QString quick = rendered(source(QStringLiteral("quickstart.htm")));
    EXPECT_TRUE(quick.contains(QStringLiteral("Main > Minimize to Tray"))) << quick.toStdString();
    EXPECT_FALSE(quick.contains(QStringLiteral("Main Main"))) << quick.toStdString();
}

TEST(HelpPagesRender, EveryLinkBetweenThePagesReachesItsPageAndAnchor)
{
    static const QRegularExpression href(QStringLiteral("href=\"([^\"#:]*)(?:#([^\"]*))?\""));
    static const QRegularExpression id(QStringLiteral("\\b(?:id|name)=\"([^\"]+)\""));
    QHash<QString, QSet<QString>> anchors;
    for (const QString &page : pages())
        for (auto it = id.globalMatch(source(page)); it.hasNext();)
            anchors[page].insert(it.next().captured(1));
    for (const QString &page : pages()) {
        for (auto it = href.globalMatch(source(page)); it.hasNext();) {
            const auto m = it.next();
            const QString target = m.captured(1).isEmpty() ? page : m.captured(1);
            EXPECT_TRUE(pages().contains(target)) << page.toStdString() << " -> " << target.toStdString();
            if (!m.captured(2).isEmpty()) {
                EXPECT_TRUE(anchors.value(target).contains(m.captured(2)))
                    << page.toStdString() << " -> " << target.toStdString() << "#" << m.captured(2).toStdString();
            }
        }
    }
}
