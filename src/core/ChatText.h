#pragma once
// The control codes of chat text (bold 2, colour 3, font 4, plain 15,
// reverse 22, underline 31) turned into format runs over the visible text,
// and the code stripper that logs and lists use. Nothing here builds markup:
// a line becomes plain characters plus per-run attributes, which the chat
// view applies through QTextCharFormat.

#include <QList>
#include <QString>

// A stretch of the visible text with one set of attributes. Colours are
// palette indexes 0-31 after reverse, colour codes and plain have been
// applied; `reverse` says the stretch was drawn reversed.
struct ChatRun {
    qsizetype start = 0;
    qsizetype length = 0;
    int fg = 0;
    int bg = 0;
    bool bold = false;
    bool underline = false;
    bool reverse = false;

    bool operator==(const ChatRun &) const = default;
};

// A web address in the visible text; href is what a click opens.
struct ChatLink {
    qsizetype start = 0;
    qsizetype length = 0;
    QString href;

    bool operator==(const ChatLink &) const = default;
};

// An emoticon picture in place of the visible text it covers (index into
// the emoticon list).
struct ChatPicture {
    qsizetype start = 0;
    qsizetype length = 0;
    int index = 0;

    bool operator==(const ChatPicture &) const = default;
};

// One parsed line: its visible text, the runs covering it in order (runs of
// length 0 are never produced), and the font a code-4 segment chose for the
// whole line (empty name / size 0: the window's font). Links and pictures
// (in text order, never overlapping) are found afterwards.
struct ChatLine {
    QString text;
    QList<ChatRun> runs;
    QString fontName;
    int fontSize = 0;
    // The size text of a segment whose size is no number (null when none).
    QString badFontSize;
    QList<ChatLink> links;
    QList<ChatPicture> pictures;
};

struct ChatParseOptions {
    int color = 1;        // the line's palette colour
    int background = 0;   // the view's background palette index
    bool extraFonts = false; // a code-4 "name:size" segment sets the line's font
};

// Code-4 font sizes outside this range are clamped into it.
inline constexpr int MinChatFontSize = 6;
inline constexpr int MaxChatFontSize = 72;

// Parses one line (after "\%C" has become code 3). Characters that would
// split the line into several text blocks or lines (CR, LF, U+2028, U+2029
// and the frame markers U+FDD0/U+FDD1) come out as U+FFFD, so one chat line
// is always one block and cannot pose as a second line.
ChatLine ParseChatLine(const QString &line, const ChatParseOptions &options);

// The web addresses of a text: http://, https://, ftp://, irc://, ircs://
// and www. forms, without trailing punctuation that belongs to the sentence.
QList<ChatLink> FindLinks(const QString &text);
// What a click on a found address opens: the address itself when it names
// its scheme, else the "www." address over http.
QString LinkHref(const QString &address);

// A word of a chat view that acts like a link (the pointer shows the hand):
// an IRC server word ("irc."), an IRC link ("irc://", "ircs://") or a web
// word ("www", in the console "www.", "http://", "https://", "mailto:",
// "ftp"); letter case ignored. "ircs://" is the TLS form of an IRC link and
// "https://" the secure form of a web word: the view's own link detection
// takes both as well.
bool IsLinkWord(const QString &word, bool console = false);
// What a double-click on an IRC link or server word connects to: the word
// after "irc://" or "ircs://", or the "irc." word itself (exact case); ""
// for any other word.
QString ServerOfLinkWord(const QString &word);

// The text without bold, underline and reverse codes and without colour
// codes and their arguments ("\%C" counts as a colour code); plain, font and
// CTCP characters stay. Works on text of any length.
QString ParseRTFData(const QString &text);

// Replaces every "\%C" (the colour code as the program's own texts write it)
// with code 3.
QString ExpandColorNotation(QString text);
