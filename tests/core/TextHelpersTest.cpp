// Text, time and path helpers.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <QWidget>
#include <ctime>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/CurrentTime.h"
#include "core/Program.h"
#include "core/TextHelpers.h"
#include "support/TempProgramFolder.h"

namespace {

// Sets the local time zone for one test (a POSIX rule, so no zone database
// is needed) and restores the old one.
class ScopedTimeZone {
public:
    // Reads the old value before TZ is overwritten. The separate flag is needed because qgetenv
    // gives an empty array both for an unset variable and for an empty one.
    explicit ScopedTimeZone(const char *tz)
        : m_had(qEnvironmentVariableIsSet("TZ")), m_old(qgetenv("TZ"))
    {
        qputenv("TZ", tz);
        // The C library keeps its own copy of the zone, and tzset makes it read TZ again.
        tzset();
    }
    // Restores an unset variable as unset, since an empty TZ would mean something else, and then
    // has the C library follow.
    ~ScopedTimeZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool m_had;
    QByteArray m_old;
};

// POSIX counts the offset westwards, so CET-1 is one hour ahead of UTC. Summer time runs from the
// last Sunday of March to the last Sunday of October, ending at 3:00.
const char *kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

} // namespace

// One or two digits, then perhaps a comma with up to two more. The first number may be missing
// only if one follows the comma, so ",12" passes and "," doesn't; the empty text passes too.
TEST(TextHelpers, IsColorArg)
{
    for (const char *ok : {"", "4", "04", "99", "4,", ",12", "12,12", "1,2"})
        EXPECT_TRUE(IsColorArg(QString::fromLatin1(ok))) << ok;
    for (const char *bad : {",", "123", "1,123", " 4", "a", "4 ", "-1", "1,2,3", "+1"})
        EXPECT_FALSE(IsColorArg(QString::fromLatin1(bad))) << bad;
    // Only ASCII digits: other scripts' digits are text.
    EXPECT_FALSE(IsColorArg(QStringLiteral("\u0663")));
}

// The length a colour code takes is IsColorArg's rule walked a character at a
// time: checked against that walk for every text of up to six characters
// made of a digit, a comma and a letter, and for the table's edge cases.
TEST(TextHelpers, ColorArgLengthIsTheLongestStartIsColorArgAccepts)
{
    // Stops at the first start that is refused. "12,345" gives 5, for "12,34". The text ",12"
    // gives 0, since its first step "," is refused although the whole would be accepted.
    const auto walked = [](const QString &text) {
        qsizetype n = 0;
        while (n < text.size() && IsColorArg(text.left(n + 1)))
            ++n;
        return n;
    };
    QStringList texts{QStringLiteral("12,345"), QStringLiteral(",12"), QStringLiteral("4,a"), QStringLiteral("99,99,"),
                      QStringLiteral("\u06634")};
    QStringList level{QString()};
    // Each round adds one of the three characters to every text of the round before: 3 + 9 + 27 +
    // 81 + 243 + 729 = 1092 texts in all.
    for (int length = 1; length <= 6; ++length) {
        QStringList next;
        for (const QString &start : std::as_const(level))
            for (const QChar c : {QLatin1Char('7'), QLatin1Char(','), QLatin1Char('x')})
                next << start + c;
        texts << next;
        level = next;
    }
    for (const QString &text : std::as_const(texts))
        EXPECT_EQ(ColorArgLength(text), walked(text)) << text.toStdString();
}

// The small string cutters, mostly at their edges: a count of zero or past the end, a separator
// that isn't there, and empty parts.
TEST(TextHelpers, CuttingAndSplitting)
{
    struct Cut {
        qint64 n;
        const char *right;
        const char *left;
    };
    // A count of zero or less leaves the text whole; one at or past its length leaves nothing.
    for (const Cut &c : {Cut{1, "ab", "bc"}, Cut{0, "abc", "abc"}, Cut{3, "", ""}, Cut{4, "", ""}, Cut{-1, "abc", "abc"}}) {
        EXPECT_EQ(CutRight(QStringLiteral("abc"), c.n), QLatin1String(c.right)) << c.n;
        EXPECT_EQ(CutLeft(QStringLiteral("abc"), c.n), QLatin1String(c.left)) << c.n;
    }
    // The cut falls one character after the start of the separator, whatever its length: "a::b"
    // parts into "a:" and ":b". Without the separator both functions give the whole text back.
    EXPECT_EQ(UpToAndIncluding(QStringLiteral("a::b"), QStringLiteral("::")), "a:");
    EXPECT_EQ(AfterFirst(QStringLiteral("a::b"), QStringLiteral("::")), ":b");
    EXPECT_EQ(UpToAndIncluding(QStringLiteral("ab"), QStringLiteral("x")), "ab");
    EXPECT_EQ(AfterFirst(QStringLiteral("ab"), QStringLiteral("x")), "ab");
    // Takes off one leading colon; later ones stay.
    EXPECT_EQ(StripColon(QStringLiteral(":a:b")), "a:b");
    EXPECT_EQ(StripColon(QStringLiteral("a:b")), "a:b");

    struct Mask {
        const char *in;
        const char *nick;
    };
    // The nick ends at the first "!". With nothing before it, as in "!x", the text comes back
    // unchanged instead of empty.
    for (const Mask &m : {Mask{"nick!user@host", "nick"}, Mask{"!x", "!x"}, Mask{"nick", "nick"}, Mask{"a!b!c", "a"}})
        EXPECT_EQ(NickFromMask(QString::fromLatin1(m.in)), QLatin1String(m.nick)) << m.in;

    struct Words {
        const char *text;
        qint64 n;
        const char *result;
    };
    // Words count from 0 and every single blank separates, so two blanks enclose an empty word: in
    // "a  b" word 1 is empty and the text from it is " b", while from word 2 it is "b".
    for (const Words &w : {Words{"PRIVMSG #a :hi there", 2, ":hi there"}, Words{"a b c", 3, ""},
                           Words{"a b c", 2, "c"}, Words{"", 0, ""}, Words{"a  b", 1, " b"}, Words{"a  b", 2, "b"},
                           Words{"a b ", 2, ""}})
        EXPECT_EQ(WordsFrom(QString::fromLatin1(w.text), w.n), QLatin1String(w.result)) << w.text << " " << w.n;

    EXPECT_EQ(SafeFileName(QStringLiteral("#my.chan [1]")), "#my_chan__1_");
    // Eighteen characters in, eighteen underscores out: each one is replaced on its own, so the
    // length stays the same.
    EXPECT_EQ(SafeFileName(QStringLiteral("|:;\\/.\"[]=,'` ?*<>")), QString(18, QLatin1Char('_')));
    EXPECT_EQ(SafeFileName(QStringLiteral("#caf\u00e9-_!")), QStringLiteral("#caf\u00e9-_!"));

    EXPECT_EQ(FileNamePart(QStringLiteral("a/b/c.txt")), "c.txt");
    // The folder keeps its last separator, so folder and name joined give the path again; a bare
    // name has an empty folder.
    EXPECT_EQ(FolderPart(QStringLiteral("a/b/c.txt")), "a/b/");
    EXPECT_EQ(FileNamePart(QStringLiteral("c.txt")), "c.txt");
    EXPECT_EQ(FolderPart(QStringLiteral("c.txt")), "");
    // A backslash separates as well, as in paths written on Windows.
    EXPECT_EQ(FileNamePart(QStringLiteral("C:\\x\\y.wav")), "y.wav");
}

// A cut by UTF-8 bytes falls between characters: a pair of surrogates is
// one 4-byte character, a lone surrogate is sent as a 3-byte replacement.
TEST(TextHelpers, CutToUtf8Bytes)
{
    // Two UTF-16 units but four bytes in UTF-8, so a cut that counted units would go wrong here.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80");
    const QString lone(QChar(0xD83D));
    struct Case {
        QString text;
        qsizetype maxBytes;
        QString cut;
    };
    const Case cases[] = {
        {QStringLiteral("abc"), 2, QStringLiteral("ab")},
        {QStringLiteral("abc"), 5, QStringLiteral("abc")},
        {QStringLiteral("abc"), 0, QString()},
        {QStringLiteral("abc"), -3, QString()},
        {QStringLiteral("a\u00e9b"), 2, QStringLiteral("a")},
        {QStringLiteral("a\u00e9b"), 3, QStringLiteral("a\u00e9")},
        {QStringLiteral("a\u20acb"), 3, QStringLiteral("a")},
        {QStringLiteral("a") + smile, 4, QStringLiteral("a")},
        {QStringLiteral("a") + smile, 5, QStringLiteral("a") + smile},
        {QStringLiteral("a") + lone + QStringLiteral("b"), 3, QStringLiteral("a")},
        {QStringLiteral("a") + lone + QStringLiteral("b"), 4, QStringLiteral("a") + lone},
    };
    for (const Case &c : cases) {
        const QString cut = CutToUtf8Bytes(c.text, c.maxBytes);
        EXPECT_EQ(cut, c.cut) << c.text.toStdString() << " " << c.maxBytes;
        // Holds the limit against Qt's own encoding; a negative limit counts as 0.
        EXPECT_LE(cut.toUtf8().size(), std::max<qsizetype>(c.maxBytes, 0));
    }
}

TEST(TextHelpers, FormatDuration)
{
    struct Case {
        double seconds;
        bool whole;
        const char *text;
    };
    // Zero parts are left out, except that the exact form always ends with the seconds. The whole
    // form drops zero seconds but keeps the blank after the last part, hence "1 minute ". It also
    // cuts the fraction instead of rounding, so 90.75 gives 30 seconds. A negative length gives no
    // text.
    const Case cases[] = {
        {59, false, "59 seconds"},
        {60, false, "1 minute 0 seconds"},
        {60, true, "1 minute "},
        {86400, false, "1 day 0 seconds"},
        {-5, false, ""},
        {3661, false, "1 hour 1 minute 1 second"},
        {604800, false, "1 week 0 seconds"},
        {120, true, "2 minutes "},
        {0, true, ""},
        {0, false, "0 seconds"},
        {90.25, false, "1 minute 30.25 seconds"},
        {90.75, true, "1 minute 30 seconds"},
        {1, false, "1 second"},
        {8 * 86400 + 2 * 3600 + 5, false, "1 week 1 day 2 hours 5 seconds"},
        {29.5, false, "29.5 seconds"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatDuration(c.seconds, c.whole), QLatin1String(c.text)) << c.seconds << " " << c.whole;
}

TEST(TextHelpers, FormatSize)
{
    // A unit starts above 1024 bytes for KB but at 1048576 for MB, the largest unit. Halves go to
    // the even number: 1536 / 1024 = 1.5 and 2560 / 1024 = 2.5 both give 2. Rounding can also
    // reach 1024 KB just below the first MB.
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 bytes"},       {1024, "1024 bytes"},     {1025, "1 KB"},         {1536, "2 KB"},
        {2560, "2 KB"},       {1048575, "1024 KB"},     {1048576, "1 MB"},      {-5, "-5 bytes"},
        {1572864, "2 MB"},    {5368709120LL, "5120 MB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(FormatSize(bytes), QLatin1String(text)) << bytes;
}

TEST(TextHelpers, TimeStamp)
{
    // A fixed moment whose hour, minute, second, day and month all differ, so swapped fields would
    // show.
    const QDateTime at(QDate(2026, 3, 12), QTime(14, 5, 9), Qt::LocalTime);
    struct Case {
        const char *format;
        const char *stamp;
    };
    // Brackets around the pattern stay in the stamp, and one blank follows it. "mm" means minutes
    // after an hour but the month between day and year. Text in quotes or after a backslash is
    // taken literally.
    const Case cases[] = {
        {"[hh:nn]", "[14:05] "},
        {"hh:nn", "14:05 "},
        {"[hh:nn", "[14:05 "},
        {"<[hh:nn:ss]>", "<[14:05:09]> "},
        {"[h:nn AM/PM]", "[2:05 PM] "},
        {"[hh:mm]", "[14:05] "},
        {"[dd/mm/yyyy hh:nn]", "[12/03/2026 14:05] "},
        {"[\"at\" hh\\h]", "[at 14h] "},
        // An "@" of the format is text, not the place of the time.
        {"@ [hh:nn]", "@ [14:05] "},
        {"[hh:nn] @", "[14:05] @ "},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TimeStamp(true, QLatin1String(c.format), at), QLatin1String(c.stamp)) << c.format;
    // With stamps switched off the format doesn't matter, and not even the blank is left.
    EXPECT_EQ(TimeStamp(false, QStringLiteral("[hh:nn]"), at), "");
    // An empty pattern gives the general date and time form.
    EXPECT_EQ(TimeStamp(true, QStringLiteral("[]"), at), FormatDateTimePattern(at, QString()) + QLatin1Char(' '));

    // The program-wide form follows Settings.
    program().Settings.UseTimeStamp = true;
    program().Settings.TimeStampFormat = QStringLiteral("(hh)");
    EXPECT_EQ(TimeStamp(at), "(14) ");
    program().Settings.UseTimeStamp = false;
    EXPECT_EQ(TimeStamp(), "");

    // The stamp of the current second is shared by its lines, yet follows a
    // change of the settings within that second.
    program().Settings.UseTimeStamp = true;
    // The first format comes back at the end, so a stamp kept for the second must be tied to the
    // format as well as to the time.
    for (const char *format : {"[hh:nn:ss]", "<yyyy>", "[hh:nn:ss]"}) {
        program().Settings.TimeStampFormat = QLatin1String(format);
        for (int i = 0; i < 3; ++i) {
            const QDateTime now = CurrentLocalTime();
            const QString stamp = TimeStamp();
            // Compares only if the clock read the same before and after the call; a second that
            // ticks over in between would give two rightly different stamps.
            if (CurrentLocalTime() == now) {
                EXPECT_EQ(stamp, TimeStamp(true, QLatin1String(format), now)) << format;
            }
        }
    }
    // The settings are shared by the whole process, so the switch goes back off for the tests that
    // follow.
    program().Settings.UseTimeStamp = false;
    EXPECT_EQ(TimeStamp(), "");
}

TEST(TextHelpers, UnixTimesHonourSummerTime)
{
    ScopedTimeZone zone(kBerlin);
    // Minutes to add to local time to reach UTC, without the summer hour: one hour east gives -60
    // on whatever day the test runs.
    EXPECT_EQ(GetTimeZoneBias(), -60);
    // January is winter time, so midnight UTC is 1:00 here.
    EXPECT_EQ(CTimeToDate(0), QDateTime(QDate(1970, 1, 1), QTime(1, 0), Qt::LocalTime));
    // 2021-07-01 12:00 UTC is 14:00 on a Berlin wall clock in summer.
    const QDateTime summer = CTimeToDate(1625140800);
    EXPECT_EQ(summer.time(), QTime(14, 0));
    EXPECT_EQ(summer.date(), QDate(2021, 7, 1));
    // Unix times past 2038 still convert.
    EXPECT_EQ(CTimeToDate(4102444800LL).date(), QDate(2100, 1, 1));
}

// PathExists asks only whether something is there; FileExists also wants a regular file that the
// user can read. Folder, FIFO and unreadable file are where the two answers differ.
TEST(TextHelpers, PathAndFileTests)
{
    TempProgramFolder folder;
    folder.write(QStringLiteral("a.txt"), "x");
    folder.write(QStringLiteral("sub/b.txt"), "y");
    EXPECT_TRUE(PathExists(folder.file(QStringLiteral("a.txt"))));
    EXPECT_TRUE(PathExists(folder.file(QStringLiteral("sub"))));
    EXPECT_FALSE(PathExists(folder.file(QStringLiteral("none"))));
    EXPECT_FALSE(PathExists(QString()));
    EXPECT_TRUE(FileExists(folder.file(QStringLiteral("a.txt"))));
    EXPECT_FALSE(FileExists(folder.file(QStringLiteral("sub"))));
    EXPECT_FALSE(FileExists(folder.file(QStringLiteral("none"))));
    // A FIFO is looked at, not opened: opening it would wait for a writer.
    const QString fifo = folder.file(QStringLiteral("fifo.ini"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(FileExists(fifo));
    EXPECT_TRUE(PathExists(fifo));
    if (geteuid() != 0) { // root reads any file
        // Takes the read permission away and leaves only writing.
        QFile::setPermissions(folder.file(QStringLiteral("sub/b.txt")), QFileDevice::WriteOwner);
        EXPECT_FALSE(FileExists(folder.file(QStringLiteral("sub/b.txt"))));
        EXPECT_TRUE(PathExists(folder.file(QStringLiteral("sub/b.txt"))));
    }
}

TEST(TextHelpers, WordAtIndex)
{
    const QString text = QStringLiteral("see (alpha[1]) now");
    // An index inside the word rather than at its start, so the search has to go both ways.
    const qint64 inAlpha = text.indexOf(QLatin1String("lpha"));
    // Parentheses end a word in both modes, square brackets only when the last argument is false.
    // That is why a bracket itself is over no word in the second mode.
    EXPECT_EQ(WordAtIndex(text, inAlpha, true), "alpha[1]");
    EXPECT_EQ(WordAtIndex(text, inAlpha, false), "alpha");
    EXPECT_EQ(WordAtIndex(text, 0, false), "see");
    EXPECT_EQ(WordAtIndex(text, text.size() - 1, false), "now");
    EXPECT_EQ(WordAtIndex(text, 3, true), "");          // the blank
    EXPECT_EQ(WordAtIndex(text, text.indexOf(QLatin1Char('[')), false), "");
    EXPECT_EQ(WordAtIndex(text, -1, true), "");
    EXPECT_EQ(WordAtIndex(text, text.size(), true), "");
    // Index 3 is the "b". The carriage return is dropped from the result without ending the word,
    // while the tab does end it.
    EXPECT_EQ(WordAtIndex(QStringLiteral("x ab\rcd\ty"), 3, true), "abcd");
    // Line feeds do not end a word.
    EXPECT_EQ(WordAtIndex(QStringLiteral("ab\ncd"), 0, true), "ab\ncd");
}

// The same word rules as WordAtIndex, but starting from a pixel. The hard part is that a text
// caret sits between characters, so a point must be matched to the character it lies on and not to
// the nearest caret.
TEST(TextHelpers, WordAtPointFindsTheWordUnderTheMouse)
{
    QTextEdit view;
    view.setPlainText(QStringLiteral("see (alpha[1]) now"));
    view.resize(600, 100);
    view.show();
    QCoreApplication::processEvents();
    // Gives a point a quarter or three quarters of the way across a character. With carets at x =
    // 100 and 108 these are 102 and 106; the second is nearer to the caret after the character,
    // where a lookup by nearest caret would take the next one.
    const auto pointAt = [&](int position, bool rightHalf) {
        QTextCursor c(view.document());
        c.setPosition(position);
        const QRect before = view.cursorRect(c);
        c.setPosition(position + 1);
        const QRect after = view.cursorRect(c);
        const int x = rightHalf ? (before.x() + 3 * after.x()) / 4 : (3 * before.x() + after.x()) / 4;
        return QPoint(x, before.center().y());
    };
    for (bool rightHalf : {false, true}) {
        EXPECT_EQ(WordAtPoint(&view, pointAt(6, rightHalf), true), "alpha[1]");
        EXPECT_EQ(WordAtPoint(&view, pointAt(6, rightHalf), false), "alpha");
        EXPECT_EQ(WordAtPoint(&view, pointAt(0, rightHalf), false), "see");
        // Position 17 is the last character, so the caret nearest to its right half is at the very
        // end of the text.
        EXPECT_EQ(WordAtPoint(&view, pointAt(17, rightHalf), false), "now");
    }

    // Chat lines: a word at the end or the start of a line is that line's
    // alone, and the blank space right of a short line is over no word.
    view.setPlainText(QStringLiteral("<bob> see http://a.example/x\n[14:05] <ann> hi"));
    QCoreApplication::processEvents();
    const int link = int(view.toPlainText().indexOf(QLatin1String("a.example")));
    const int stamp = int(view.toPlainText().indexOf(QLatin1String("14:05")));
    for (bool rightHalf : {false, true}) {
        EXPECT_EQ(WordAtPoint(&view, pointAt(link, rightHalf), true), "http://a.example/x");
        EXPECT_EQ(WordAtPoint(&view, pointAt(stamp, rightHalf), true), "[14:05]");
        EXPECT_EQ(WordAtPoint(&view, pointAt(stamp, rightHalf), false), "14:05");
    }
    QTextCursor end(view.document());
    // The caret just before the line break marks the right end of the first line's text.
    end.setPosition(int(view.toPlainText().indexOf(QLatin1Char('\n'))));
    const QRect lineEnd = view.cursorRect(end);
    EXPECT_EQ(WordAtPoint(&view, QPoint(lineEnd.x() + 40, lineEnd.center().y()), false), "");

    // A long line wraps: beside its short first screen line there is no
    // word, although the caret there sits before the next screen line's.
    const QString longWord(30, QLatin1Char('x'));
    view.setLineWrapMode(QTextEdit::FixedPixelWidth);
    // Room for 31 wide characters plus both margins: the long word fits on a screen line of its
    // own, but not behind "ab ".
    view.setLineWrapColumnOrWidth(view.fontMetrics().horizontalAdvance(longWord + QLatin1Char('x'))
                                  + 2 * int(view.document()->documentMargin()));
    view.setPlainText(QStringLiteral("ab ") + longWord);
    QCoreApplication::processEvents();
    QTextCursor first(view.document());
    // Position 2 is the end of "ab" on the first screen line; 4 is inside the long word on the
    // second.
    first.setPosition(2);
    QTextCursor second(view.document());
    second.setPosition(4);
    // The checks below mean nothing unless the text really wrapped, which depends on the font.
    ASSERT_GT(view.cursorRect(second).y(), view.cursorRect(first).y()) << "the line did not wrap";
    EXPECT_EQ(WordAtPoint(&view, QPoint(view.cursorRect(first).x() + 60, view.cursorRect(first).center().y()), false),
              "");
    EXPECT_EQ(WordAtPoint(&view, pointAt(5, false), false), longWord);

    // Scrolled down, the point still names the line shown under it.
    view.setLineWrapMode(QTextEdit::NoWrap);
    QStringList lines;
    for (int i = 0; i < 200; ++i)
        lines.append(QStringLiteral("line%1 tail").arg(i));
    view.setPlainText(lines.join(QLatin1Char('\n')));
    // Two hundred lines are far more than a view 100 pixels high can show, so the last ones are
    // visible only after scrolling.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const int last = int(view.toPlainText().lastIndexOf(QLatin1String("line199")));
    EXPECT_EQ(WordAtPoint(&view, pointAt(last + 2, false), false), "line199");
}

TEST(TextHelpers, DrawGradient)
{
    const quint32 red = 0x0000FF;  // red in the low byte
    const quint32 blue = 0xFF0000;
    QImage image(300, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter lives in a block of its own, so it has finished with the image before the
        // pixels are read.
        QPainter painter(&image);
        DrawGradient(painter, QRect(0, 0, 300, 4), red, blue, false);
    }
    // The two bands at the right edge are the second colour.
    EXPECT_EQ(QColor(image.pixel(299, 1)), QColor(0, 0, 255));
    EXPECT_EQ(QColor(image.pixel(294, 1)), QColor(0, 0, 255));
    const QColor left = image.pixel(0, 1);
    EXPECT_GT(left.red(), 240);
    EXPECT_LT(left.blue(), 15);
    // Below any real value, so the first column always passes.
    int lastRed = -1;
    // From right to left the red may only grow, and with a blend of pure red and pure blue the two
    // parts add up to 255 at every step.
    for (int x = 299; x >= 0; --x) {
        const QColor c = image.pixel(x, 1);
        EXPECT_GE(c.red(), lastRed) << x;
        EXPECT_NEAR(c.red() + c.blue(), 255, 1) << x; // each component rounds on its own
        lastRed = c.red();
    }

    QImage vertical(4, 100, QImage::Format_RGB32);
    vertical.fill(Qt::white);
    {
        QPainter painter(&vertical);
        DrawGradient(painter, QRect(0, 0, 4, 100), red, blue, true);
        // Drawn in red over the finished picture, so the blue bottom row checked below also proves
        // that it painted nothing.
        DrawGradient(painter, QRect(0, 0, 0, 100), red, red, false); // no width: nothing
    }
    // With the last argument true the colours run downwards, and the second one ends at the
    // bottom.
    EXPECT_EQ(QColor(vertical.pixel(1, 99)), QColor(0, 0, 255));
    EXPECT_GT(QColor(vertical.pixel(1, 0)).red(), 200);
}

TEST(TextHelpers, SendKeyToWindowSendsPressThenRelease)
{
    class Recorder : public QWidget {
    public:
        // Keeps type and key together, so both the order and the key of each event are compared.
        QList<std::pair<QEvent::Type, int>> events;

    protected:
        void keyPressEvent(QKeyEvent *e) override { events.append({e->type(), e->key()}); }
        void keyReleaseEvent(QKeyEvent *e) override { events.append({e->type(), e->key()}); }
    };
    Recorder w;
    // No event loop turns before the check, so both events must have been delivered by the time
    // the call returns.
    SendKeyToWindow(&w, Qt::Key_F5);
    const QList<std::pair<QEvent::Type, int>> expected{{QEvent::KeyPress, Qt::Key_F5},
                                                        {QEvent::KeyRelease, Qt::Key_F5}};
    EXPECT_EQ(w.events, expected);
    SendKeyToWindow(nullptr, Qt::Key_F5); // no window: nothing happens
}
