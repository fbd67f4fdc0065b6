/*
 * Underlines misspelled words in two input boxes and puts corrections into their context menus.
 * Each text change asks ensureLoaded for an engine. The first such call starts a worker thread,
 * and finishLoad later takes over the engine on the object's own thread and redraws both boxes.
 * Misspelled is the one source of what counts as wrong, for the single-line underlines, the
 * highlighter and the menu alike. m_language, m_loading, m_missing and m_engine together tell
 * which stage the current language has reached.
 */
#include "mainwindow/InputSpelling.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QLocale>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QThread>

#include "core/ChildWindow.h"
#include "core/ErrorLog.h"
#include "core/OpenWindows.h"
#include "core/PrivateFiles.h"
#include "core/Program.h"
#include "core/SettingsSchema.h"
#include "platform/GuardedFile.h"
#include "platform/ModuleLoader.h"
#include "platform/SpellEngine.h"
#include "windows/colUserList.h"
#include "windows/frmChannel.h"
#include "windows/frmQuery.h"

namespace {

// The menu's Paste goes the way the paste key does, so what the box does
// with a paste (the pasted text left selected) holds for the menu as well.
void pasteAsTheKeyDoes(QMenu &menu, QPlainTextEdit *box)
{
    // Qt names the action of its standard menu this way. When the lookup finds nothing, the menu
    // keeps its own Paste.
    QAction *paste = menu.findChild<QAction *>(QStringLiteral("edit-paste"));
    if (!paste || !box)
        return;
    // The built-in slot has to go first, or one click would paste twice.
    QObject::disconnect(paste, &QAction::triggered, nullptr, nullptr);
    QObject::connect(paste, &QAction::triggered, box, [box = QPointer<QPlainTextEdit>(box)] {
        if (!box)
            return;
        // Both halves of the keystroke are sent, so event filters on the box see the same sequence
        // as from the keyboard. sendEvent delivers at once, which is why the events may live on
        // the stack.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier);
        QApplication::sendEvent(box, &press);
        QApplication::sendEvent(box, &release);
    });
}

QTextCharFormat misspelledFormat()
{
    QTextCharFormat f;
    f.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    f.setUnderlineColor(Qt::red);
    return f;
}

// The setting is read anew on each call, so a change takes effect at the next text change without
// any notification.
bool checkingOn()
{
    return ReadFlagKey(program().MainIniPath, Ini::View::SpellCheck);
}

// A word the user may add: one word, no blanks or control characters.
bool addableWord(const QString &word)
{
    // Applied both to words being added and to lines read back from the list. The file holds one
    // word per line, so a word with a line break in it would come back as two.
    if (word.isEmpty() || word.size() > 100)
        return false;
    for (const QChar c : word)
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return false;
    return true;
}

} // namespace

class InputSpelling::Highlighter : public QSyntaxHighlighter {
public:
    Highlighter(InputSpelling &owner, QTextDocument *doc) : QSyntaxHighlighter(doc), m_owner(owner) {}

protected:
    // Qt calls this with the text of one block, and Misspelled counts from the start of the text
    // it is given, so the positions fit setFormat as they are.
    void highlightBlock(const QString &text) override
    {
        static const QTextCharFormat format = misspelledFormat();
        for (const SpellWord &w : m_owner.Misspelled(text))
            setFormat(int(w.start), int(w.length), format);
    }

private:
    InputSpelling &m_owner;
};

InputSpelling::InputSpelling(QLineEdit *edit, QPlainTextEdit *input, QObject *parent)
    : QObject(parent), m_edit(edit), m_input(input)
{
    if (edit) {
        connect(edit, &QLineEdit::textChanged, this, [this] { textChanged(); });
        edit->installEventFilter(this);
    }
    if (input) {
        connect(input, &QPlainTextEdit::textChanged, this, [this] { textChanged(); });
        // A scroll area receives its context menu events on the viewport, so the filter sits there
        // and not on the box itself.
        input->viewport()->installEventFilter(this);
    }
}

InputSpelling::~InputSpelling()
{
    // A dictionary being read finishes first (its engine is then dropped).
    if (m_loading) {
        // While m_loading is set, the finished handler has not run and nobody owns the engine yet.
        // Disconnecting keeps that handler from running on a dying object, wait() makes the
        // thread's result final, and the delete then frees it (harmless when it is null).
        m_loading->disconnect(this);
        m_loading->wait();
        delete *m_loaded;
    }
}

QString InputSpelling::WordListPath()
{
    return program().ProgramFolder + QStringLiteral("spelling.txt");
}

void InputSpelling::say(const QString &text)
{
    // Where the user types: the active window, the console's current
    // connection when that is the console.
    ChildWindow *w = ActiveWindowOrConsole();
    if (!w)
        return;
    if (w->Kind() == WindowKind::Console)
        w->AddTextForConnection(text, program().CurrentServerKey, program().ColorSlots[12]);
    else
        w->AddText(text, program().ColorSlots[12]);
}

// True only when an engine for the language now set is ready; false while loading, after a failure
// or with checking off. It runs on each text change, so the settled cases return early.
bool InputSpelling::ensureLoaded()
{
    if (!checkingOn()) {
        // Forgetting the failure and the language as well makes switching checking back on start
        // afresh, with a new search and, if needed, a new message. With no engine the redraw finds
        // no words and so removes the underlines.
        if (m_engine || m_missing) {
            m_engine.reset();
            m_missing = false;
            m_language.clear();
            rehighlight();
        }
        return false;
    }
    const QString setting = ReadKey(program().MainIniPath, Ini::View::SpellLanguage);
    const QString language = SpellLanguageName(setting, QLocale::system().name());
    // Equal names are not enough: m_language starts out empty and so matches an empty language,
    // which must still get as far as its message. m_missing stops the search and the message from
    // repeating at each keystroke.
    if (language == m_language && (m_engine || m_loading || m_missing))
        return m_engine != nullptr;
    // A new language (or the first): whatever was loaded goes.
    const bool hadEngine = m_engine != nullptr;
    m_engine.reset();
    m_language = language;
    m_missing = false;
    if (hadEngine)
        rehighlight();
    if (m_loading)
        return false; // the running load is dropped when it ends, then this runs again
    const QString dic = FindDictionary(language, DictionaryFolders());
    if (dic.isEmpty()) {
        m_missing = true;
        // The package hint takes the part before the underscore in lower case: de_DE gives
        // hunspell-de.
        say(language.isEmpty()
                ? QStringLiteral("* Spell checking is off: no language is set (choose a dictionary on the Language page "
                                 "of the settings)")
                : QStringLiteral("* Spell checking is off: no dictionary for ") + language +
                      QStringLiteral(" is installed (Debian: hunspell-") + language.section(QLatin1Char('_'), 0, 0).toLower() +
                      QStringLiteral(" or a similar package)"));
        return false;
    }
    startLoad(dic);
    return false;
}

void InputSpelling::startLoad(const QString &dic)
{
    QString error;
    // The cast is unchecked, so the module's entry function must have exactly the signature of
    // SpellEngineEntry.
    const auto entry = reinterpret_cast<SpellEngineEntry>(LoadModuleEntry(
        ModuleCandidates(QStringLiteral("velmora5-spell.so"), QStringLiteral(VELMORA_SPELL_MODULE_INSTALLED),
                         QStringLiteral(VELMORA_SPELL_MODULE_BUILT)),
        SpellEngineEntryName, error));
    if (!entry) {
        m_missing = true;
        say(QStringLiteral("* Spell checking is off: the spelling module is not available (") + error + QLatin1Char(')'));
        return;
    }
    // Swaps the last four characters, whatever they are, so the path must end in a suffix of that
    // length: de_DE.dic becomes de_DE.aff. A ".dic" earlier in the path stays untouched.
    QString aff = dic;
    aff.replace(aff.size() - 4, 4, QStringLiteral(".aff"));
    // A heap slot shared by the thread, the finished handler and the destructor. The thread writes
    // it once, and the other two read it only after the thread has ended, so it needs no lock.
    auto result = std::make_shared<SpellEngine *>(nullptr);
    m_loaded = result;
    // Everything is captured by value, so the worker never touches this object.
    m_loading = QThread::create([entry, aff, dic, result] { *result = entry(aff, dic); });
    m_loading->setParent(this);
    const QString language = m_language;
    // With this as context the handler runs on the object's thread. m_loading must be cleared
    // before ensureLoaded is called, which would otherwise return early at a running load. The
    // unique_ptr frees an outdated engine: if en_US was being read and m_language is now de_DE, it
    // is dropped and de_DE is looked up.
    connect(m_loading, &QThread::finished, this, [this, result, language] {
        m_loading->deleteLater();
        m_loading = nullptr;
        std::unique_ptr<SpellEngine> engine(*result);
        if (language != m_language) {
            // The setting changed meanwhile: load what it names now.
            ensureLoaded();
            return;
        }
        finishLoad(engine.release());
    });
    m_loading->start(QThread::LowPriority);
}

// Takes ownership of the engine; null means the load failed. loaded() is emitted in both cases,
// after the state is settled.
void InputSpelling::finishLoad(SpellEngine *engine)
{
    m_engine.reset(engine);
    if (!m_engine) {
        m_missing = true;
        say(QStringLiteral("* Spell checking is off: the dictionary for ") + m_language +
            QStringLiteral(" could not be read"));
        Q_EMIT loaded();
        return;
    }
    const QString path = WordListPath();
    // A list that does not exist or cannot be read is no failure: checking then works with the
    // dictionary alone. Trimming also removes the carriage return of a line ended by CR LF.
    if (GuardedFile::isRegularFile(path)) {
        const GuardedFile::Result words = GuardedFile::readReported(path, GuardedFile::TextCap);
        if (words.ok())
            for (const QString &w : QString::fromUtf8(words.bytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (addableWord(w.trimmed()))
                    m_engine->Add(w.trimmed());
    }
    // Made once, with the first engine. It asks the owner for words each time, so later engines
    // need no new highlighter.
    if (m_input && !m_highlighter)
        m_highlighter = new Highlighter(*this, m_input->document());
    rehighlight();
    Q_EMIT loaded();
}

void InputSpelling::textChanged()
{
    Guarded(QStringLiteral("InputSpelling"), QStringLiteral("textChanged"), [&] {
        // Only the untouched start is skipped. With an engine present, emptied boxes go on, so
        // that a changed setting is noticed and old underlines are cleared. The multi-line box
        // needs no call here, since its highlighter follows the document by itself.
        const bool empty = (!m_edit || m_edit->text().isEmpty()) && (!m_input || m_input->document()->isEmpty());
        if (empty && !m_engine)
            return; // nothing typed yet: nothing loads
        ensureLoaded();
        underlineEdit();
    });
}

// The answer depends on the window active at the moment of the check: the members of a channel,
// the partner of a query, and nobody elsewhere.
bool InputSpelling::isNick(const QString &token) const
{
    ChildWindow *active = AsChildWindow(program().ActiveWindow.data());
    if (!active)
        return false;
    if (auto *channel = dynamic_cast<frmChannel *>(active))
        return channel->Users().Find(token) != nullptr;
    if (auto *query = dynamic_cast<frmQuery *>(active))
        return query->User_Name().compare(token, Qt::CaseInsensitive) == 0;
    return false;
}

// Positions in the result count from the start of the line passed in. A line of exactly
// MaxCheckedLine characters is still checked.
QList<SpellWord> InputSpelling::Misspelled(const QString &line)
{
    QList<SpellWord> out;
    if (!m_engine || line.size() > MaxCheckedLine)
        return out;
    for (const SpellWord &w : SpellCandidates(line)) {
        if (m_engine->Correct(line.mid(w.start, w.length)))
            continue;
        if (isNick(w.token))
            continue;
        out.append(w);
    }
    return out;
}

QStringList InputSpelling::Suggestions(const QString &word)
{
    if (!m_engine || word.size() > MaxSuggestedWord)
        return {};
    return m_engine->Suggest(word, MaxSuggestions);
}

void InputSpelling::AddToDictionary(const QString &word)
{
    if (!m_engine || !addableWord(word))
        return;
    // When the file cannot be written, the word still goes into the engine and is accepted until
    // that engine is dropped.
    if (!AppendPrivateFile(WordListPath(), (word + QLatin1Char('\n')).toUtf8()))
        say(QStringLiteral("* The word could not be kept in ") + WordListPath());
    m_engine->Add(word);
    rehighlight();
}

void InputSpelling::underlineEdit()
{
    // m_underlined records that formats are showing. It lets one more event through after the last
    // misspelling or the engine is gone, and that event, having no attributes, clears them.
    if (!m_edit || (!m_engine && !m_underlined))
        return;
    // The box keeps formats for its text layout only through an input
    // method event; positions count from the cursor.
    const QList<SpellWord> words = Misspelled(m_edit->text());
    if (words.isEmpty() && !m_underlined)
        return;
    const int cursor = m_edit->cursorPosition();
    const QTextCharFormat format = misspelledFormat();
    QList<QInputMethodEvent::Attribute> attributes;
    for (const SpellWord &w : words)
        attributes.append(QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, int(w.start) - cursor,
                                                       int(w.length), format));
    // The preedit text is empty and nothing is committed, so only the formats change and not the
    // text.
    QInputMethodEvent event(QString(), attributes);
    QCoreApplication::sendEvent(m_edit, &event);
    m_underlined = !words.isEmpty();
}

void InputSpelling::rehighlight()
{
    underlineEdit();
    if (m_highlighter)
        m_highlighter->rehighlight();
}

// word is set only when true is returned. Its start counts from the start of line, and lineStart
// turns that into a document position; it is 0 for the single-line box.
bool InputSpelling::wordAt(QWidget *box, const QPoint &pos, SpellWord &word, QString &line, int &lineStart)
{
    int index = 0;
    if (box == m_edit) {
        line = m_edit->text();
        lineStart = 0;
        index = m_edit->cursorPositionAt(pos);
    } else if (m_input && box == m_input->viewport()) {
        const QTextCursor c = m_input->cursorForPosition(pos);
        line = c.block().text();
        lineStart = c.block().position();
        index = c.positionInBlock();
    } else {
        return false;
    }
    for (const SpellWord &w : Misspelled(line)) {
        // Both ends count, as the index is a gap between characters: a word at 4 of length 3 is
        // hit from 4 to 7, so a click on the right half of its last letter still finds it.
        if (index >= w.start && index <= w.start + w.length) {
            word = w;
            return true;
        }
    }
    return false;
}

// Uses the positions found when the menu was built. In the multi-line box, a block at 20 with a
// word at 5 of length 4 gives the range 25 to 29. Inserting over a selection replaces it in either
// box.
void InputSpelling::replace(QWidget *box, int lineStart, const SpellWord &word, const QString &with)
{
    if (box == m_edit && m_edit) {
        m_edit->setSelection(int(word.start), int(word.length));
        m_edit->insert(with);
    } else if (m_input) {
        QTextCursor c(m_input->document());
        c.setPosition(lineStart + int(word.start));
        c.setPosition(lineStart + int(word.start + word.length), QTextCursor::KeepAnchor);
        c.insertText(with);
    }
}

std::unique_ptr<QMenu> InputSpelling::ContextMenu(QWidget *box, const QPoint &pos)
{
    std::unique_ptr<QMenu> menu(box == m_edit && m_edit ? m_edit->createStandardContextMenu()
                                : m_input             ? m_input->createStandardContextMenu(pos)
                                                      : nullptr);
    if (!menu)
        return menu;
    SpellWord word;
    QString line;
    int lineStart = 0;
    if (!wordAt(box, pos, word, line, lineStart))
        return menu;
    const QString text = line.mid(word.start, word.length);
    // Each new entry is inserted before this same action, so they keep the order of insertion:
    // suggestions, "Add to dictionary", separator, then the usual entries. In an empty menu it is
    // null and the entries are appended.
    QAction *first = menu->actions().isEmpty() ? nullptr : menu->actions().first();
    const QPointer<QWidget> target(box);
    const QStringList suggestions = Suggestions(text);
    for (const QString &s : suggestions) {
        auto *a = new QAction(s, menu.get());
        QFont bold = a->font();
        bold.setBold(true);
        a->setFont(bold);
        // The values are copied because the locals are gone by the time the entry is chosen, and
        // the box is held weakly in case it goes first.
        connect(a, &QAction::triggered, this, [this, target, lineStart, word, s] {
            if (target)
                replace(target, lineStart, word, s);
        });
        menu->insertAction(first, a);
    }
    if (suggestions.isEmpty()) {
        auto *none = new QAction(QStringLiteral("(no suggestions)"), menu.get());
        none->setEnabled(false);
        menu->insertAction(first, none);
    }
    auto *add = new QAction(QStringLiteral("Add to dictionary"), menu.get());
    connect(add, &QAction::triggered, this, [this, text] { AddToDictionary(text); });
    menu->insertAction(first, add);
    menu->insertSeparator(first);
    return menu;
}

bool InputSpelling::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::ContextMenu)
        return false;
    const bool multiLine = m_input && watched == m_input->viewport();
    // Without an engine the single-line box keeps Qt's own menu. The multi-line box is still
    // handled here, because its Paste has to be rerouted in any case.
    if (!m_engine && !multiLine)
        return false;
    auto *box = qobject_cast<QWidget *>(watched);
    auto *e = static_cast<QContextMenuEvent *>(event);
    std::unique_ptr<QMenu> menu;
    Guarded(QStringLiteral("InputSpelling"), QStringLiteral("ContextMenu"), [&] {
        menu = m_engine ? ContextMenu(box, e->pos()) : std::unique_ptr<QMenu>(m_input->createStandardContextMenu(e->pos()));
    });
    // Nothing was built, so the event goes on to the box, which shows its default menu.
    if (!menu)
        return false;
    if (multiLine)
        pasteAsTheKeyDoes(*menu, m_input);
    // exec blocks until the menu closes, so the menu can be freed when this function returns.
    // Returning true keeps the box from opening a second one.
    menu->exec(e->globalPos());
    return true;
}
