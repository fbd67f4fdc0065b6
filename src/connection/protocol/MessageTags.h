#pragma once
// The message tags of a received line: "@key=value;key2 :source COMMAND ...".
//
// The received-line path calls ReadMessageTags only for a line that begins
// with "@", so an untagged line pays one comparison. The tags are read from
// the bytes before the line is decoded; of all the tags only those the
// program uses are kept, every other one (client tags "+name", vendor tags
// "vendor/name", unknown names) is read over. Values are unescaped: "\:"
// gives ";", "\s" a blank, "\\" a backslash, "\r" CR and "\n" LF; a backslash
// before any other character is dropped, and so is one that ends the value.
//
// A tag section longer than MaxTagBytes (the "@" and the blank after it
// counted) breaks the limit servers keep to: its tags are all ignored, and
// the message after it is handled as if it had none.

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QtGlobal>

struct MessageTags {
    // The tags section's size limit in bytes, "@" and the final blank counted.
    static constexpr qsizetype MaxTagBytes = 8191;

    // The line began with "@" (its tags may still all have been ignored).
    bool present = false;
    // "time" (server-time): milliseconds since 1970 UTC; -1 when the line
    // has none or it is not a valid time.
    qint64 timeMs = -1;
    // The tags as received, without the "@" (empty when they were ignored).
    // A view into the received line: valid while that line is handled.
    QByteArrayView raw;
    // The escaped values of the tags the received-line path looks at on
    // every line (msgid, account-tag, labeled-response, batch), found in the
    // same pass: null when the line has none. Views into the line, as raw.
    QByteArrayView msgid;
    QByteArrayView account;
    QByteArrayView label;
    QByteArrayView batch;

    // The unescaped value of the last tag named key; found (when given)
    // tells a missing tag from an empty value.
    QString value(QLatin1StringView key, bool *found = nullptr) const;

    void clear()
    {
        present = false;
        timeMs = -1;
        raw = msgid = account = label = batch = QByteArrayView();
    }
};

// Reads the tags of line[0, size), which must begin with "@", into tags
// (cleared first). Returns the position where the message after the tags
// begins (past the blanks that follow them); size when nothing follows.
qsizetype ReadMessageTags(const char *line, qsizetype size, MessageTags &tags);

// A server-time value "YYYY-MM-DDThh:mm:ss[.fraction]Z" as milliseconds
// since 1970 UTC, or -1 when it is not one (any other form, a day that does
// not exist, a year before 1970 or after 9999).
qint64 ParseServerTime(const char *text, qsizetype size);

// An escaped tag value as its text (see above), decoded as UTF-8.
QString UnescapeTagValue(const char *text, qsizetype size);
