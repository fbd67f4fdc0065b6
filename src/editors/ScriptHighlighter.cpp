/*
 * Picks the colours for words in a script and prepares the syntax hint for the word at the caret.
 * RunsOf cuts a whole line into words with their offsets and looks them up, lower-cased, in static
 * tables, while TypedWord only tests how the text before the caret ends. The hint passes through
 * the three free functions: WordAtCaret finds the word, SyntaxHelpMarkup gives its marked-up text
 * and SyntaxHelpHtml turns that into rich text. No state is kept besides the constant tables.
 */
#include "editors/ScriptHighlighter.h"

#include <QSet>

#include "scripting/IdentifierText.h"

namespace {

// In the order typing tries them.
const QStringList &memberList()
{
    // Both RunsOf and TypedWord take their members from here. Entries must be lower-case, because
    // they are compared with lower-cased text, and at most 32 characters long, because TypedWord
    // looks at no more than that.
    static const QStringList members = {
        "sendcommand", "getidentifier", "runshell", "mesbox", "inpbox", "getinifile", "writeinifile",
        "writeinifilesection", "createdialog", "showdialog", "closedialog", "addbutton", "addlabel", "addeditbox",
        "addlistbox", "addcombobox", "getlistitem", "setlistitem", "gettext", "additem", "clearitems", "removeitem",
        "totalitems", "isop", "isvoice", "ishalfop", "isircop", "mynickname", "network", "servername",
        "getvelmorafolder", "getactivewindowname", "gettok", "nicks", "awaystatus", "currentservernumber",
        "getduration", "playsound"};
    return members;
}

const QSet<QString> &objectMembers()
{
    // Built once, on the first call. The two iterators belong to the same list only because
    // memberList returns a reference; two copies would give a mismatched pair.
    static const QSet<QString> members(memberList().begin(), memberList().end());
    return members;
}

const QSet<QString> &languageWords()
{
    // Kept apart from the list in TypedWord, which has no instr or msgbox; a word added here does
    // not reach the colouring while typing.
    static const QSet<QString> words = {"dim", "if", "then", "split", "for", "next", "else", "instr", "msgbox"};
    return words;
}

// A word with its offset in the line; the text is empty between two blanks in a row.
struct Word {
    int start;
    QString text;
};

// Offsets stay true to the line because each blank counts: "dim  x" gives "dim" at 0, an empty
// word at 4 and "x" at 5. An empty line gives one empty word.
QList<Word> wordsOf(const QString &line)
{
    QList<Word> words;
    int start = 0;
    for (;;) {
        const int blank = line.indexOf(QLatin1Char(' '), start);
        words.append({start, line.mid(start, blank < 0 ? -1 : blank - start)});
        if (blank < 0)
            break;
        start = blank + 1;
    }
    return words;
}

} // namespace

// The caller must lower-case the word: "isop" is found, "IsOp" is not.
bool ScriptHighlighter::IsObjectMember(const QString &lowerWord)
{
    return objectMembers().contains(lowerWord);
}

// Example: "if x then" gives two red runs, start 0 length 2 and start 5 length 4; the "x" gets
// none.
QList<ScriptHighlighter::Run> ScriptHighlighter::RunsOf(const QString &line)
{
    QList<Run> runs;
    const QList<Word> words = wordsOf(line);
    for (int i = 0; i < words.size(); ++i) {
        const QString lower = words[i].text.toLower();
        const auto add = [&](int from, int to, const QColor &color) { runs.append({from, to - from, color}); };
        if (languageWords().contains(lower)) {
            add(words[i].start, words[i].start + words[i].text.size(), SubColor());
        } else if (lower == QLatin1String("sub") || lower == QLatin1String("function")) {
            // An "end" or "exit" as the last word of the line has no partner and stays black.
            add(words[i].start, words[i].start + words[i].text.size(), KeywordColor());
        } else if ((lower == QLatin1String("end") || lower == QLatin1String("exit")) && i + 1 < words.size()) {
            const QString next = words[i + 1].text.toLower();
            const int end = words[i + 1].start + words[i + 1].text.size();
            if (next == QLatin1String("sub") || next == QLatin1String("function")) {
                add(words[i].start, end, KeywordColor());
                // The second word is already inside this run; without the skip it would get a run
                // of its own on top.
                ++i;
            } else if (next == QLatin1String("if")) {
                add(words[i].start, end, SubColor());
                ++i;
            }
        } else if (objectMembers().contains(lower)) {
            add(words[i].start, words[i].start + words[i].text.size(), FuncColor());
        }
    }
    return runs;
}

// Text ending in "end if" gives length 2, so only the "if" is coloured and not the "end" before
// it.
std::optional<ScriptHighlighter::Typed> ScriptHighlighter::TypedWord(const QString &beforeCaret)
{
    // No word boundary: "xsub" ends in "sub" as well. The longest word has 19
    // characters.
    const QString lower = beforeCaret.right(32).toLower();
    const auto ends = [&](const QString &word) { return lower.endsWith(word); };
    for (const char *word : {"sub", "function"}) {
        if (ends(QLatin1String(word)))
            return Typed{int(qstrlen(word)), SubColor()};
    }
    for (const QString &word : memberList()) {
        if (ends(word))
            return Typed{int(word.size()), FuncColor()};
    }
    for (const char *word : {"dim", "for", "next", "else", "if", "then", "split"}) {
        if (ends(QLatin1String(word)))
            return Typed{int(qstrlen(word)), KeywordColor()};
    }
    return std::nullopt;
}

std::optional<QString> SyntaxHelpMarkup(const QString &word)
{
    // Keys are lower-case. This table is separate from memberList: echo has a hint without being
    // in that list, and isop is in that list without a hint.
    static const QList<QPair<QString, QString>> help = {
        {"sendcommand", "%SendCommand% *'/command to send'*, ServerNumber"},
        {"echo", "%Echo% *'I want to add this Text'*, '#channel', ServerNumber"},
        {"runshell", "%RunShell% *'c:\\myprogram.exe'*"},
        {"getidentifier", "%GetIdentifier% *'$me'*,ServerNumber"},
        {"mesbox", "%MesBox% 'Prompt', 'Caption', Buttons"},
        {"inpbox", "%InpBox% 'Prompt' ,'Title'"},
        {"getinifile", "%GetIniFile% 'c:\\FileName.ini', 'Section','Key', 'DefaultValue'"},
        {"writeinifile", "%WriteIni% 'C:\\Filename.ini', 'Section', 'Key', 'SomeValue'"},
        {"createdialog", "%CreateDialog% 'Caption', X, Y, Width, Height"},
        {"showdialog", "%ShowDialog% DialogValue"},
        {"closedialog", "%CloseDialog% DialogValue"},
        {"addbutton", "%AddButton% DialogValue, 'Button Text', X, Y, Width, Height, ControlID"},
        {"addeditbox", "%AddEditBox% DialogValue, 'Text', X, Y, Width, Height, ControlID"},
        {"addlabel", "%AddLabel% DialogValue, 'Text', X, Y, Width, Height, ControlID"},
        {"addlistbox", "%AddListBox% DialogValue , X, Y, Width, Height,ControlID"},
        {"addcombobox", "%AddComboBox% DialogValue , X, Y, Width, Height,ControlID"},
        {"getlistitem", "%GetListItem% *ControlID*"},
        {"setlistitem", "%SetListItem% *ControlID*, Index"},
        {"gettext", "%GetText% *ControlID*"},
        {"additem", "%AddItem% ControlID, ControlType, 'Text'"},
    };
    const QString lower = word.toLower();
    for (const auto &entry : help) {
        if (entry.first == lower)
            return QString(entry.second).replace(QLatin1Char('\''), QLatin1Char('"'));
    }
    return std::nullopt;
}

// Each marker flips its own switch, so "%GetText% *ControlID*" shows GetText underlined and
// ControlID bold.
QString SyntaxHelpHtml(const QString &markup)
{
    QString html;
    bool bold = false, underline = false;
    for (const QChar c : markup) {
        if (c == QLatin1Char('*')) {
            html += bold ? QStringLiteral("</b>") : QStringLiteral("<b>");
            bold = !bold;
        } else if (c == QLatin1Char('%')) {
            html += underline ? QStringLiteral("</u>") : QStringLiteral("<u>");
            underline = !underline;
        } else {
            // Escaped, so quotes and angle brackets of the help text show as themselves and cannot
            // act as tags.
            html += QString(c).toHtmlEscaped();
        }
    }
    // A marker without a partner works to the end of the text; its tag is closed here so that it
    // does not reach past the span.
    if (underline)
        html += QStringLiteral("</u>");
    if (bold)
        html += QStringLiteral("</b>");
    return QStringLiteral("<span style=\"white-space:pre\">") + html + QStringLiteral("</span>");
}

QString WordAtCaret(const QString &text, int caret)
{
    caret = qBound(0, caret, int(text.size()));
    int from = 0;
    // Starting two before the caret skips a blank just typed: in "x isop " with the caret at 7,
    // the search stops at the blank at 1 and the trimmed word is "isop".
    for (int i = caret - 2; i >= 0; --i) {
        if (text[i] == QLatin1Char(' ')) {
            from = i + 1;
            break;
        }
    }
    // Blanks only: a tab before a member is part of the word, as at a line
    // start of a tab-indented script.
    QString word = TrimBlanks(text.mid(from, caret - from));
    // The search above stops at blanks only, so "end" and "isop" on two lines arrive as one piece;
    // the cut leaves "isop".
    const int lineBreak = word.indexOf(QLatin1Char('\n'));
    if (lineBreak >= 0)
        word = word.mid(lineBreak + 1);
    return word;
}
