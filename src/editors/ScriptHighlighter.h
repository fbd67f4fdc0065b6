#pragma once
// Colouring of the script editor's text. The colours live in the text
// layout only: the document's characters are never touched, so a script
// opened, coloured and saved keeps its bytes.
//
// The rules, on words split at single blanks, compared lower-cased:
// language words (dim, if, then, split, for, next, else, instr, msgbox) red;
// "sub" and "function" teal; "end"/"exit" with a following "sub" or
// "function" teal (both words), with a following "if" red (both words);
// the members of the irc object blue; everything else black.

#include <QColor>
#include <QList>
#include <QSyntaxHighlighter>

class ScriptHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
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

    explicit ScriptHighlighter(QTextDocument *document);
    bool Enabled() const { return m_enabled; }
    // With recolour, switching it off removes the colours and on colours the
    // whole text; without, the text keeps its colours and only lines edited
    // from now on follow the new state.
    void setEnabled(bool on, bool recolour = true);

protected:
    void highlightBlock(const QString &text) override;

private:
    bool m_enabled = false;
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
