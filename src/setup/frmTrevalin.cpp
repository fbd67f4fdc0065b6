/*
 * Walks a new user through three steps in one fixed-size window and hands the answers to
 * Setup::WriteWizardFiles at the end. The constructor runs load, which builds the controls of all
 * steps at once, fills in defaults and settles the files' paths; from then on setCurrentStep shows
 * and hides controls to suit the step. Next and Return go through next(), which checks the
 * nickname and the server before moving on, while Back goes straight to setCurrentStep. m_step,
 * the step on show, ties these methods together. Errors thrown by load or by a step change end in
 * guarded, which logs them.
 */
#include "setup/frmTrevalin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QToolButton>
#include <algorithm>

#include "core/ErrorLog.h"
#include "core/IniHelpers.h"
#include "core/ScreenPlace.h"
#include "core/ServerAddress.h"
#include "core/Services.h"
#include "core/SettingsSchema.h"
#include "setup/SetupPictures.h"

namespace {

// Serves both as the widget's object name and as the window named in the log entries guarded
// writes.
const QString kWindow = QStringLiteral("frmMain");

// The window's layout in twips.
constexpr int kWindowWidth = 6405;
constexpr int kWindowHeight = 5400;
constexpr int kPageWidth = 5895;

const QString kOptNo = QStringLiteral("No , This is my first time using IRC (I am a beginner)");
// buildControls measures this caption to find the window's scale, so a longer text here can
// enlarge the whole window.
const QString kOptYes = QStringLiteral("Yes, I have used IRC Before and I know the commands (novice/expert)");

// Runs one procedure of the window; a failure goes to the wizard's log and
// ends that procedure only.
template <class F>
bool guarded(const QString &folder, const QString &procedure, F &&body)
{
    // bad_alloc derives from std::exception and must be caught before it, or running out of memory
    // would be logged with number 0 instead of 7. What body changed before it threw stays changed;
    // nothing is rolled back. The constructor keeps the result in m_usable; setCurrentStep ignores
    // it.
    try {
        body();
        return true;
    } catch (const RuntimeError &e) {
        Setup::LogWizardError(folder, kWindow, procedure, e.number(), e.text());
    } catch (const std::bad_alloc &) {
        Setup::LogWizardError(folder, kWindow, procedure, 7, QStringLiteral("Out of memory"));
    } catch (const std::exception &e) {
        Setup::LogWizardError(folder, kWindow, procedure, 0, QString::fromUtf8(e.what()));
    }
    return false;
}

} // namespace

// Construction completes even when load throws an error that guarded handles, so the caller has to
// ask Usable() afterwards. m_usable is still true while load runs and gets its final value when
// guarded returns.
frmTrevalin::frmTrevalin(const QString &programFolder, const QStringList &arguments, Prompter &prompts,
                         QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_programFolder(programFolder),
      m_prompts(prompts)
{
    setObjectName(kWindow);
    setWindowTitle(QStringLiteral("Velmora First Time Setup"));
    // Centred, but the desktop's window manager decides whether a window can
    // be dragged: no hint keeps it in place.
    m_usable = guarded(m_programFolder, QStringLiteral("Form_Load"), [&] { load(arguments); });
}

// Positions count from the widget's parent: picTabs starts 1500 twips down, so a child placed at
// 2310 in it sits 3810 twips below the window's top. m_scale must be final before the first call,
// since nothing is placed a second time.
void frmTrevalin::place(QWidget *w, int left, int top, int width, int height) const
{
    Setup::PlaceInTwips(w, m_scale, left, top, width, height);
}

// Works in a fixed order: create the controls, measure the longest choice, place everything at the
// resulting scale, size the arrows from the placed buttons, then set the keyboard order and
// connect the navigation.
void frmTrevalin::buildControls()
{
    const auto named = [](QWidget *w, const char *name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };
    // The controls belong to their Qt parents, the window or one of its two panels, and are
    // destroyed with them; the members are plain pointers and need no delete.
    picHeader = new QWidget(this);
    named(picHeader, "picHeader");
    Setup::MakeWhite(picHeader);
    lblHeader = new QLabel(picHeader);
    named(lblHeader, "lblHeader");
    lblHeader->setFont(QFont(QStringLiteral("Arial"), 24, QFont::Bold));
    HeaderLine = new QFrame(this);
    named(HeaderLine, "HeaderLine");
    HeaderLine->setFrameShape(QFrame::HLine);
    HeaderLine->setLineWidth(3);
    imgHeader = new QLabel(picHeader);
    named(imgHeader, "imgHeader");
    // setCurrentStep supplies a picture twice as wide as this label; scaled contents shrink it to
    // fit.
    imgHeader->setScaledContents(true);

    picTabs = new QWidget(this);
    named(picTabs, "picTabs");
    QFont textFont(QStringLiteral("MS Sans Serif"));
    textFont.setPointSizeF(9.75);
    lblDescription = new QLabel(picTabs);
    named(lblDescription, "lblDescription");
    lblDescription->setFont(textFont);
    lblDescription->setWordWrap(true);
    lblDescription->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblField = new QLabel(picTabs);
    named(lblField, "lblField");
    txtData = new QLineEdit(picTabs);
    named(txtData, "txtData");
    cmbData = new QComboBox(picTabs);
    named(cmbData, "cmbData");
    cmbData->setEditable(true);
    cmbData->setInsertPolicy(QComboBox::NoInsert);
    // The name is written as typed: completing "IRC.QuakeNet.org" must not
    // turn it into the list's lower-case entry.
    cmbData->completer()->setCaseSensitivity(Qt::CaseSensitive);
    lblPort = new QLabel(QStringLiteral("Port:"), picTabs);
    named(lblPort, "lblPort");
    txtPort = new QLineEdit(QStringLiteral("6667"), picTabs);
    named(txtPort, "txtPort");
    txtPort->setMaxLength(5);
    chkSSL = new QCheckBox(QStringLiteral("Use SSL/TLS"), picTabs);
    named(chkSSL, "chkSSL");
    chkSSL->setToolTip(QStringLiteral("Connect over TLS (usually port 6697)"));
    // The usual ports follow the box while the port is still a usual one.
    connect(chkSSL, &QCheckBox::toggled, this,
            [this](bool on) { txtPort->setText(PortAfterTlsChoice(txtPort->text(), on)); });
    // Both radio buttons have picTabs as parent, which makes Qt treat them as one exclusive group:
    // checking one clears the other.
    optNo = new QRadioButton(kOptNo, picTabs);
    named(optNo, "optNo");
    optYes = new QRadioButton(kOptYes, picTabs);
    named(optYes, "optYes");
    chkMulti = new QCheckBox(picTabs);
    named(chkMulti, "chkMulti");
    chkMulti->setFont(textFont);
    // A check box's caption does not wrap here: the line breaks where the
    // caption wrapped in its box.
    chkMulti->setText(QStringLiteral("Use Multiple users with Velmora (Multiple Profiles) -\n"
                                     "Can be changed back in Options/Program Settings"));

    QFrame *grey = new QFrame(this);
    grey->setFrameShape(QFrame::HLine);
    grey->setFrameShadow(QFrame::Plain);
    grey->setLineWidth(3);
    grey->setStyleSheet(QStringLiteral("color: #808080"));
    QFrame *whiteLine = new QFrame(this);
    whiteLine->setFrameShape(QFrame::HLine);
    whiteLine->setFrameShadow(QFrame::Plain);
    whiteLine->setStyleSheet(QStringLiteral("color: white"));

    lblTip = new QLabel(this);
    named(lblTip, "lblTip");
    lblTip->setWordWrap(true);
    lblTip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QFont tipFont(QStringLiteral("Arial"));
    tipFont.setPointSizeF(9.75);
    lblTip->setFont(tipFont);
    QPalette red = lblTip->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblTip->setPalette(red);
    cmdBack = new QToolButton(this);
    named(cmdBack, "cmdBack");
    cmdBack->setToolTip(QStringLiteral("Previous Step"));
    cmdNext = new QToolButton(this);
    named(cmdNext, "cmdNext");
    cmdNext->setToolTip(QStringLiteral("Next step"));
    // By default a tool button takes the focus from the Tab key but not from a click; StrongFocus
    // allows both.
    for (QToolButton *b : {cmdBack, cmdNext}) {
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::StrongFocus);
    }

    // The page was laid out for narrower type: grow the whole window so the
    // longest choice fits its line.
    const QFontMetrics fm(optYes->font());
    const double needed = fm.horizontalAdvance(kOptYes) + 40.0;
    // Had the page 400 pixels unscaled and the caption 460, the scale would be (460 + 40) / 400 =
    // 1.25. The lower bound of 1.0 keeps narrow type from shrinking the window below its layout.
    m_scale = std::max(1.0, needed / Setup::TwipsToPixels(kPageWidth, 1));

    place(picHeader, 0, 0, kWindowWidth, 1500);
    place(lblHeader, 300, 450, 4800, 700);
    // The line starts at 1425 and ends at 1470 twips, 30 above the header's lower edge. It is
    // created after picHeader with the same parent, so it is drawn on top of it.
    place(HeaderLine, 0, 1500 - 30 - 45, kWindowWidth, 45);
    place(imgHeader, kWindowWidth - 300 - 750, 200, 750, 750);
    place(picTabs, 0, 1500, kWindowWidth, 2700);
    // Several of the places from here to chkMulti overlap on purpose: chkSSL covers 1990 to 2275
    // and chkMulti starts at 2000, but they belong to different steps. Before moving a control,
    // check it against those visible in the same step.
    place(lblDescription, 105, 210, 5895, 2025);
    place(lblField, 105, 2350, 1300, 285);
    place(txtData, 1470, 2310, 4425, 285);
    place(cmbData, 1470, 2280, 3000, 315);
    place(lblPort, 4560, 2350, 480, 285);
    place(txtPort, 5070, 2310, 825, 285);
    place(chkSSL, 3780, 1990, 2115, 285);
    place(optNo, 105, 1300, 5895, 300);
    place(optYes, 105, 1620, 5895, 300);
    place(chkMulti, 105, 2000, 5895, 600);
    // The grey line ends at 4290 + 45 = 4335, exactly where the white one begins, so the two read
    // as one engraved divider.
    place(grey, 0, 4290, kWindowWidth, 45);
    place(whiteLine, 0, 4335, kWindowWidth, 15);
    place(lblTip, 105, 4515, 3585, 750);
    place(cmdBack, 3780, 4515, 1065, 645);
    place(cmdNext, 5040, 4515, 1065, 645);
    // Needs the buttons' final size, so it has to come after place. The pictures are drawn at
    // twice the icon size.
    const int arrow = std::min(cmdNext->width(), cmdNext->height()) - 4;
    cmdBack->setIcon(QIcon(Setup::ArrowPicture(false, arrow * 2)));
    cmdNext->setIcon(QIcon(Setup::ArrowPicture(true, arrow * 2)));
    cmdBack->setIconSize(QSize(arrow, arrow));
    cmdNext->setIconSize(QSize(arrow, arrow));
    setFixedSize(Setup::TwipsToPixels(kWindowWidth, m_scale), Setup::TwipsToPixels(kWindowHeight, m_scale));
    cmbData->raise();

    // Keyboard order: the entry of the step, then Next.
    setTabOrder(txtData, cmbData);
    // Each call puts its second widget right after its first, so the calls must follow the chain
    // from front to end. Tab passes over hidden controls, which lets one chain serve all steps: on
    // the nickname step it goes from txtData to cmdNext.
    setTabOrder(cmbData, txtPort);
    setTabOrder(txtPort, chkSSL);
    setTabOrder(chkSSL, optNo);
    setTabOrder(optNo, optYes);
    setTabOrder(optYes, chkMulti);
    setTabOrder(chkMulti, cmdNext);
    setTabOrder(cmdNext, cmdBack);

    connect(cmdNext, &QToolButton::clicked, this, [this] { next(); });
    // Back skips the checks in next(), so a bad port does not hold the user on the server step
    // when going backwards.
    connect(cmdBack, &QToolButton::clicked, this, [this] { setCurrentStep(m_step - 1); });
    connect(txtData, &QLineEdit::returnPressed, this, [this] { next(); });
    connect(txtPort, &QLineEdit::returnPressed, this, [this] { next(); });
}

void frmTrevalin::load(const QStringList &arguments)
{
    buildControls();
    // Centring follows buildControls because the window has its final size only then.
    CentreOnScreen(*this, screen());

    cmbData->addItems(Setup::BuiltInServers());
    // Choosing a built-in server, from the list or typed in full, chooses
    // how it is reached; any other name leaves the box as the user set it.
    const auto followServer = [this](const QString &text) {
        // The comparison is case-sensitive, so a built-in name typed in other capitals counts as
        // any other name. Changing the box also fires toggled, which may change the port.
        if (Setup::BuiltInServers().contains(text))
            chkSSL->setChecked(Setup::IsBuiltInTlsServer(text));
    };
    connect(cmbData, &QComboBox::textActivated, this, followServer);
    connect(cmbData->lineEdit(), &QLineEdit::textEdited, this, followServer);
    cmbData->setEditText(Setup::BuiltInServers().first());
    // setEditText emits neither textActivated nor textEdited, so followServer does not run for the
    // default server and the box is set here. If that changes the box, the toggled handler from
    // buildControls adjusts the port as well.
    chkSSL->setChecked(Setup::IsBuiltInTlsServer(Setup::BuiltInServers().first()));
    // bounded(1000) yields 0 to 999, so the name runs from Guest_1 to Guest_1000.
    m_nickname = QStringLiteral("Guest_") + QString::number(QRandomGenerator::global()->bounded(1000) + 1);

    QString profile;
    if (UserProfilesOn(m_programFolder)) {
        // The profile's name arrives as one argument; blanks around it are
        // not part of it.
        const QString name = arguments.join(QLatin1Char(' ')).trimmed();
        if (!name.isEmpty()) {
            // A name the profile chooser could not have made would put the
            // files outside Profiles/.
            if (!Setup::IsValidProfileName(name))
                throw RuntimeError(5, QStringLiteral("Invalid procedure call or argument: \"%1\" is not a profile name")
                                          .arg(name));
            m_nickname = name;
        }
        // With profiles on but no name given, the random guest name becomes the profile's name
        // too. With profiles off, profile stays empty and the arguments are ignored.
        profile = m_nickname;
    }
    // finish writes to these paths, so they are settled before the first step appears. The throw
    // above leaves them unset, and m_usable then keeps finish from using them.
    m_paths = Setup::WizardFiles(m_programFolder, profile);
    setCurrentStep(0);
}

// A negative step does nothing, 0 to 2 show a step, and 3 or more finish. No entry is checked
// here; that is the work of next(). Until m_step is assigned near the end it still names the step
// being left, which the switch relies on.
void frmTrevalin::setCurrentStep(int step)
{
    guarded(m_programFolder, QStringLiteral("CurrentStep"), [&] {
        if (step < 0)
            return;
        // finish runs inside guarded, so its write error is logged under CurrentStep. m_step stays
        // as it was, and CurrentStep() does not report 3 afterwards.
        if (step >= 3) {
            finish();
            return;
        }
        QString title, description, tip, field;
        switch (step) {
        case 0:
            // Coming back from the server step this shows the name typed before, because entering
            // that step stored it in m_nickname.
            txtData->setText(m_nickname);
            txtData->setCursorPosition(int(m_nickname.size()));
            title = QStringLiteral("Nick Name");
            description = QStringLiteral(
                "Enter a nickname in the field below.\r\nA nickname (or handle) is what you will be known as on "
                "IRC. It's similar to your real life name except on IRC, your nickname will be unique. You will be "
                "the only person on the network with your chosen nickname. Usually nicknames are limited to 9 "
                "characters in length.");
            tip = QStringLiteral("Tip: You can change your nickname while connected by typing                 "
                                 "'/nick NewNick'");
            field = QStringLiteral("Nickname:");
            break;
        case 1:
            // The nickname is taken on the way forward from step 0 and not on the way back from
            // step 2. It is stored as typed; next() uses the cleaned form just for its test.
            if (m_step == 0)
                m_nickname = txtData->text();
            title = QStringLiteral("Server Name");
            description = QStringLiteral(
                "Enter a server in the field below.\r\nIRC is made up of several things called 'servers'. You can "
                "think of a server like a building which contains people and rooms (channels). There are hundreds "
                "of servers which you can connect to on IRC. Some servers make up single networks. These could be "
                "thought of as several buildings all joined together to make one big one.");
            tip = QStringLiteral("Tip: You can use the server editor located at the bottom right or type '/server "
                                 "Address' to connect");
            field = QStringLiteral("Server Address:");
            break;
        // Only step 2 gets here, the other values having returned or matched above. field stays
        // empty, which blanks lblField.
        default:
            title = QStringLiteral("Done");
            description = QStringLiteral("Your information has been saved. Simply click the 'connect' button on the "
                                         "Favorite Server List, or Connect from the Main Menu.\r\n\r\nHave you used "
                                         "IRC Before ?");
            tip = QStringLiteral("Tip: Use the '?' in the bottom left corner beside the Typing Box for all your "
                                 "basic needs");
            break;
        }
        lblHeader->setText(title);
        lblDescription->setText(description);
        lblTip->setText(tip);
        lblField->setText(field);
        // The server step's boxes take the nickname box's place.
        txtData->setVisible(step == 0);
        cmbData->setVisible(step == 1);
        lblPort->setVisible(step == 1);
        txtPort->setVisible(step == 1);
        chkSSL->setVisible(step == 1);
        cmdBack->setVisible(step >= 1);
        cmdNext->setVisible(true);
        optNo->setVisible(step == 2);
        optYes->setVisible(step == 2);
        bool multi = false;
        if (step == 2) {
            // Folder and file name are joined without a separator, so m_programFolder must end in
            // one. A missing entry reads as "0" and one that yields no number counts as 0; both
            // offer the choice, while "1" hides it.
            const auto n = IniLong(ReadINI(m_programFolder + QStringLiteral("velmora.ini"),
                                           QStringLiteral("Main Settings"), QStringLiteral("UserProfiles"),
                                           QStringLiteral("0")));
            multi = n.value_or(0) == 0;
            optNo->setChecked(true);
        }
        chkMulti->setVisible(multi);
        m_step = step;
        imgHeader->setPixmap(Setup::StepPicture(step, 2 * imgHeader->width()));
        QWidget *focus = step == 0 ? static_cast<QWidget *>(txtData)
                                   : step == 1 ? static_cast<QWidget *>(cmbData) : static_cast<QWidget *>(cmdNext);
        // Focus comes after the visibility changes, since hiding the focused control makes Qt pass
        // the focus to another one.
        focus->setFocus();
    });
}

// The gate for moving forward, shared by the Next button and Return in the text boxes. A failed
// check leaves m_step alone, so the user stays on the step with the entry intact. Step 2 has no
// check and goes on to 3, which finishes.
void frmTrevalin::next()
{
    // Blanks and the characters a nickname loses when written do not make one:
    // written empty, every entry would register without a nick.
    if (m_step == 0 && Setup::CleanNickname(txtData->text()).isEmpty()) {
        m_prompts.MessageBox(QStringLiteral("You must enter a valid nickname"), Prompter::OkOnly,
                             QStringLiteral("Select Nickname"));
        return;
    }
    if (m_step == 1 && !takeServerStep())
        return;
    setCurrentStep(m_step + 1);
}

// A port typed with the address replaces the one in the port box before the check, so the address
// wins. Rewriting the server box from code does not trigger followServer, and the TLS choice
// stands.
bool frmTrevalin::takeServerStep()
{
    const ServerAddress address = SplitServerAddress(cmbData->currentText());
    if (!address.port.isEmpty()) {
        cmbData->setEditText(address.host);
        txtPort->setText(address.port);
    }
    // badPort is tested on its own because the port box may still hold an earlier, valid number
    // when the address brought no usable port.
    if (address.badPort || !IsServerPort(txtPort->text().trimmed())) {
        m_prompts.MessageBox(QStringLiteral("You must enter a port from 1 to 65535"), Prompter::OkOnly,
                             QStringLiteral("Server Port"));
        txtPort->setFocus();
        txtPort->selectAll();
        return false;
    }
    txtPort->setText(txtPort->text().trimmed());
    return true;
}

// Runs its body once at most. A failed write does not reset m_finished, so it cannot be tried
// again from this window.
void frmTrevalin::finish()
{
    if (m_finished || !m_usable)
        return;
    // Set before the files are written and the message is shown, so that a second call arriving
    // meanwhile returns at once.
    m_finished = true;
    Setup::WizardChoices choices;
    choices.nickname = m_nickname;
    // The address is split again because setCurrentStep is public and can lead here without
    // passing takeServerStep.
    const ServerAddress address = SplitServerAddress(cmbData->currentText());
    // A bracketed or bare IPv6 address is written without its brackets.
    choices.server =
        address.port.isEmpty() && !address.host.contains(u':') ? cmbData->currentText() : address.host;
    choices.port = address.port.isEmpty() ? txtPort->text().trimmed() : address.port;
    choices.tls = chkSSL->isChecked();
    choices.beginner = optNo->isChecked();
    // isHidden tells whether the box itself was hidden by setCurrentStep. isVisible would also be
    // false whenever the window is not on screen, and the user's choice would be lost.
    choices.profilesShown = !chkMulti->isHidden();
    choices.profilesOn = choices.profilesShown && chkMulti->isChecked();
    // Every file is written before the restart message waits on the user:
    // a wizard ended there would leave the servers file half written.
    const bool written = Setup::WriteWizardFiles(m_paths, choices);
    if (choices.profilesOn)
        m_prompts.MessageBox(QStringLiteral("Velmora will need to be re-started for Profiles to go into effect"),
                             int(Prompter::OkOnly) + int(Prompter::Critical), QStringLiteral("Profiles"));
    // The window closes before the error is thrown, so a failed write still ends the wizard and
    // guarded then logs the failure.
    close();
    if (!written)
        throw RuntimeError(75, QStringLiteral("Path/File access error: the settings could not be written to %1")
                                   .arg(m_paths.serversIni));
}
