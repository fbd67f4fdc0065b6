#pragma once
// Small program-wide text, time and path helpers: string cutting, the
// colour-argument test, time stamps, durations and sizes written out for
// people, Unix-time conversion, file and path tests, the word under the mouse
// and a gradient fill. Positions count from 0 as QString does.

#include <QChar>
#include <QDateTime>
#include <QString>

class QPainter;
class QRect;
class QTextEdit;
class QPoint;
class QWidget;

// Control codes in chat text.
inline constexpr QChar CTCPChar{1};
inline constexpr QChar BoldChar{2};
inline constexpr QChar ColorChar{3};
inline constexpr QChar FontChar{4};
inline constexpr QChar PlainChar{15};
inline constexpr QChar ReverseChar{22};
inline constexpr QChar UnderlineChar{31};

// True when the text can be the argument of a colour code: empty, "n", "n,n",
// "n," or ",n" with one or two digits per number.
bool IsColorArg(const QString &text);
// How many characters at the start of the text a colour code takes as its
// argument: the longest start whose every prefix IsColorArg accepts (up to
// two digits, a comma, up to two digits; a leading comma is none).
qsizetype ColorArgLength(QStringView text);

// The text without its last / first n characters; empty when n exceeds the
// length, the whole text when n is negative.
QString CutRight(const QString &text, qint64 n);
QString CutLeft(const QString &text, qint64 n);

// How many UTF-16 units at the start of the text make at most maxBytes bytes
// of UTF-8, cut between characters: a surrogate pair is never split, and a
// lone surrogate counts the 3 bytes of the replacement it is sent as.
qsizetype Utf8FittingLength(QStringView text, qsizetype maxBytes);
// The longest start of the text that is at most maxBytes bytes of UTF-8.
QString CutToUtf8Bytes(const QString &text, qsizetype maxBytes);
// What a server tells of a member (real name, account, away message, ident,
// host) is kept to this many bytes of UTF-8: more never fits an IRC line, and
// a hostile server's longer texts would otherwise stay in every member record.
constexpr qsizetype MemberTextBytes = 400;
QString CutMemberText(const QString &text);
QString CutMemberText(QStringView text);

// Up to and including / after the first character of the first occurrence of
// search; the whole text when search does not occur.
QString UpToAndIncluding(const QString &text, const QString &search);
QString AfterFirst(const QString &text, const QString &search);

// The text without one leading ':'.
QString StripColon(const QString &text);

// The nick of "nick!user@host": the text before the first '!', or the whole
// text when there is none or it is the first character.
QString NickFromMask(const QString &mask);

// Local date and time of a Unix time, summer time included (the standard bias
// alone put summer times an hour behind the clock).
QDateTime CTimeToDate(qint64 unixTime);

// The standard bias of the local time zone in minutes (UTC = local + bias).
int GetTimeZoneBias();

// The time-stamp prefix of a chat line from Settings' UseTimeStamp and
// TimeStampFormat: the part between "[" and "]" of the format is replaced by
// the formatted time, then one blank is appended. Empty when time stamps are
// off.
QString TimeStamp();
QString TimeStamp(const QDateTime &now);
QString TimeStamp(bool useTimeStamp, const QString &format, const QDateTime &now);

// Formats a local date-time with the user's pattern language: hh/h hour,
// nn/n minute, ss/s second, dd/d day, ddd/dddd day name, mm/m month (minutes
// right after an hour), mmm/mmmm month name, yy/yyyy year, AM/PM, am/pm, A/P,
// a/p, "quoted" and \-escaped literals. An empty pattern gives the general
// date and time.
QString FormatDateTimePattern(const QDateTime &when, const QString &pattern);

// A duration written out ("1 hour 1 minute 1 second"); with wholeSeconds the
// fraction is dropped and zero seconds are left out.
QString FormatDuration(double seconds, bool wholeSeconds);

// A byte count written out in bytes, KB or MB.
QString FormatSize(qint64 bytes);

// True when the file or folder exists.
bool PathExists(const QString &path);
// True when the path is a regular file the user may read (it is not opened).
bool FileExists(const QString &path);

// The part after the last '/' or '\' (the whole path when there is none), and
// the part up to and including it (empty when there is none).
QString FileNamePart(const QString &path);
QString FolderPart(const QString &path);

// Words n.. of the text split at single blanks, exactly as the text stood
// after its n-th blank; empty when there are not that many words.
QString WordsFrom(const QString &text, qint64 n);

// Replaces the characters that cannot go into file names (| : ; \ / . " [ ] =
// , ' ` blank ? * < >) with '_'.
QString SafeFileName(const QString &text);

// The word around the character at `index` of `text` (delimiters: blank,
// ( ) " ' TAB, and [ ] unless brackets is set); CRs are removed. Empty when
// the character is a delimiter or index is outside the text.
QString WordAtIndex(const QString &text, qint64 index, bool brackets);
// The word under a point (viewport pixels) of a chat view; a word ends with
// its line (with line ends taken out, the last word of a line ran on into the
// first of the next).
QString WordAtPoint(const QTextEdit *view, const QPoint &point, bool brackets);

// Fills the rectangle with bands running from colour b at the right (bottom
// when vertical) edge to colour a at the other. Colours as red + 256 * green +
// 65536 * blue.
void DrawGradient(QPainter &painter, const QRect &rect, quint32 a, quint32 b, bool vertical);

// Sends a key press and a key release of the key to the widget.
void SendKeyToWindow(QWidget *widget, int key);

// The text for a console line: control characters, direction marks and
// overrides shown as visible marks (C0 as the control pictures, others as
// <U+XXXX>), and cut to `max` characters with "..." after.
QString VisibleName(const QString &text, int max = 100);
