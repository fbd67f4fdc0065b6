#pragma once
// The word rules of the script editor's two colourings.
//
// Colouring a whole script (when it is opened from the Script Files menu), on
// words split at single blanks, compared lower-cased: language words (dim, if,
// then, split, for, next, else, instr, msgbox) red; "sub" and "function" teal;
// "end"/"exit" with a following "sub" or "function" teal (both words), with a
// following "if" red (both words); the members of the irc object blue;
// everything else black. Only the colours are set: the characters stay as
// they are, so a script opened, coloured and saved keeps its bytes (adding a
// blank to every line and a line end to the text would grow the file at each
// round).
//
// Typing colours the other way round: a blank after "sub" or "function"
// colours it red, after a member blue, after dim, for, next, else, if, then or
// split teal; the words are matched by the characters before the caret alone.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

struct ScriptHighlighter {
    static QColor SubColor() { return QColor(255, 0, 0); }
    static QColor KeywordColor() { return QColor(0, 148, 144); }
    static QColor FuncColor() { return QColor(0, 0, 255); }

    // One coloured run of a line.
    struct Run {
        int start = 0;
        int length = 0;
        QColor color;
        bool operator==(const Run &o) const { return start == o.start && length == o.length && color == o.color; }
    };
    // The coloured runs of one line (black runs left out).
    static QList<Run> RunsOf(const QString &line);
    // Whether the lower-cased word is a member of the irc object.
    static bool IsObjectMember(const QString &lowerWord);
    // The colour typing gives the text before the caret when a blank follows
    // it, and how many characters it colours; nullopt when no word matches.
    struct Typed {
        int length = 0;
        QColor color;
    };
    static std::optional<Typed> TypedWord(const QString &beforeCaret);
};

// The syntax hint strip: the help text of an irc object member, as marked-up
// text ("*" toggles bold, "%" underline, "'" stands for a double quote).
// nullopt for a word without help.
std::optional<QString> SyntaxHelpMarkup(const QString &word);
// The marked-up text as rich text for a label.
QString SyntaxHelpHtml(const QString &markup);
// The word that ends at the caret: from after the last blank before the
// character before the caret; what follows a line break only.
QString WordAtCaret(const QString &text, int caret);
