/*
 * Lets the user pick, add or remove a profile and starts the client with the chosen one. The
 * constructor builds the window and fills the list from the program folder's settings. From then
 * on the list widget is the working copy: Add and Remove change it together with the files and do
 * not read them again. Start launches the client and closes the window. Questions go through
 * m_prompts and starts through m_launch, so the caller decides how both are carried out.
 */
#include "setup/frmProfile.h"

#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

#include "core/IniHelpers.h"
#include "core/ScreenPlace.h"
#include "core/Services.h"
#include "setup/SetupFiles.h"
#include "setup/SetupPictures.h"

namespace {
const QString kClient = QStringLiteral("Velmora5");
} // namespace

frmProfile::frmProfile(const QString &programFolder, Prompter &prompts, Launcher launcher, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_programFolder(programFolder),
      m_prompts(prompts),
      m_launch(std::move(launcher))
{
    // Used when the caller gave no launcher. A detached process lives on after this window has
    // closed, and the program folder becomes its working directory.
    if (!m_launch)
        m_launch = [](const QString &program, const QStringList &arguments, const QString &folder) {
            return QProcess::startDetached(program, arguments, folder);
        };
    // Kept in the task bar: it is the program's only window, and a window
    // left out of the task bar is left out of the window switcher too.
    setObjectName(QStringLiteral("frmProfile"));
    setWindowTitle(QStringLiteral("Velmora Profiles"));

    Picture1 = new QWidget(this);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Setup::MakeWhite(Picture1);
    QFont arial(QStringLiteral("Arial"));
    arial.setPointSizeF(9.75);
    Label1 = new QLabel(QStringLiteral("Select the Profile you wish to start Velmora With"), Picture1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(arial);
    lstProfiles = new QListWidget(this);
    lstProfiles->setObjectName(QStringLiteral("lstProfiles"));
    lstProfiles->setFont(arial);
    cmdAdd = new QPushButton(QStringLiteral("Add Profile"), this);
    cmdAdd->setObjectName(QStringLiteral("cmdAdd"));
    cmdRemove = new QPushButton(QStringLiteral("Remove Profile"), this);
    cmdRemove->setObjectName(QStringLiteral("cmdRemove"));
    cmdStart = new QPushButton(QStringLiteral("Start Velmora"), this);
    cmdStart->setObjectName(QStringLiteral("cmdStart"));

    // Laid out in twips; grown as a whole when the buttons' text needs more
    // room than the layout's type did.
    const QFontMetrics fm(cmdRemove->font());
    // The widest button text decides, with 24 pixels added for the space around it. At scale 1 the
    // button is 89 pixels wide: a text of 101 needs 125, so the scale is about 1.4, while a text
    // of 60 needs 84 and the scale stays 1.
    const double scale =
        std::max(1.0, (fm.horizontalAdvance(cmdRemove->text()) + 24.0) / Setup::TwipsToPixels(1335, 1));
    const auto place = [&](QWidget *w, int left, int top, int width, int height) {
        Setup::PlaceInTwips(w, scale, left, top, width, height);
    };
    place(Picture1, 0, 0, 4680, 375);
    // The label is a child of the band, so its place counts from the band's corner, which is also
    // the window's.
    place(Label1, 120, 60, 4440, 255);
    place(lstProfiles, 120, 480, 3015, 1500);
    place(cmdAdd, 3240, 480, 1335, 375);
    place(cmdRemove, 3240, 960, 1335, 375);
    place(cmdStart, 3240, 1560, 1335, 375);
    // 312 by 137 pixels at scale 1. The size is set before centring, which depends on it.
    setFixedSize(Setup::TwipsToPixels(4680, scale), Setup::TwipsToPixels(2055, scale));
    CentreOnScreen(*this, screen());

    lstProfiles->addItems(Setup::ReadProfiles(m_programFolder));

    connect(cmdAdd, &QPushButton::clicked, this, [this] { Add(); });
    connect(cmdRemove, &QPushButton::clicked, this, [this] { Remove(); });
    connect(cmdStart, &QPushButton::clicked, this, [this] { Start(); });
    connect(lstProfiles, &QListWidget::itemDoubleClicked, this, [this] { Start(); });
}

QStringList frmProfile::Profiles() const
{
    QStringList names;
    for (int i = 0; i < lstProfiles->count(); ++i)
        names << lstProfiles->item(i)->text();
    return names;
}

QString frmProfile::selected() const
{
    const QListWidgetItem *item = lstProfiles->currentItem();
    // In a QListWidget the current item can have the focus without being selected, so both are
    // asked for. An empty text means that nothing is selected.
    return item && item->isSelected() ? item->text() : QString();
}

void frmProfile::Add()
{
    const std::optional<QString> answer =
        m_prompts.InputBox(QStringLiteral("Enter Username ( NO spaces )"), QStringLiteral("Add User Profile"), QString());
    // Cancel and an empty answer end quietly. An answer of blanks only goes on, is cleaned to an
    // empty name and gets the message below.
    if (!answer || answer->isEmpty())
        return;
    const QString name = Setup::CleanProfileName(*answer);
    // The name becomes file names and a settings key: nothing but letters,
    // digits and '-' may reach them.
    if (!Setup::IsValidProfileName(name)) {
        m_prompts.MessageBox(QStringLiteral("A profile name may hold only letters, digits and \"-\""),
                             int(Prompter::OkOnly) + int(Prompter::Critical), QStringLiteral("Add User Profile"));
        return;
    }
    // Compared without regard to case, because "Anna" and "anna" would share their files on a file
    // system that ignores case.
    for (const QString &existing : Profiles()) {
        if (existing.toLower() == name.toLower()) {
            m_prompts.MessageBox(QStringLiteral("That Username already exists"), int(Prompter::OkOnly) + int(Prompter::Critical),
                                 QStringLiteral("Username Exists"));
            return;
        }
    }
    // The name is shown before its files are written and stays in the list when some of them fail,
    // so the user can still select and remove it.
    lstProfiles->addItem(name);
    if (!Setup::AddProfile(m_programFolder, name))
        m_prompts.MessageBox(QStringLiteral("The files of the profile %1 could not all be written").arg(name),
                             int(Prompter::OkOnly) + int(Prompter::Critical), QStringLiteral("Add User Profile"));
}

void frmProfile::Remove()
{
    const QString name = selected();
    if (name.isEmpty())
        return;
    Setup::RemoveProfile(m_programFolder, name);
    // takeItem hands the item over to the caller, so it has to be deleted here. selected()
    // returned a name, so the current row is the row of that profile.
    delete lstProfiles->takeItem(lstProfiles->currentRow());
}

void frmProfile::Start()
{
    const QString client = m_programFolder + kClient;
    // As long as profiles are listed, one of them has to be chosen. With nothing selected the name
    // is empty, fails the check below, and the window stays open without a message.
    if (lstProfiles->count() > 0) {
        const QString name = selected();
        // A hand-edited entry that is no profile name is never passed on.
        if (!Setup::IsValidProfileName(name))
            return;
        m_launch(client, Setup::ProfileArguments(name), m_programFolder);
        close();
        return;
    }
    // Reached only with an empty list. Any answer but Yes leaves the settings alone and the window
    // open, so a profile can still be added.
    if (m_prompts.MessageBox(QStringLiteral("There are no Current Profiles, do you wish to Disable Profiles in Velmora?"),
                             int(Prompter::YesNo) + int(Prompter::Critical), QStringLiteral("No Profiles")) != Prompter::Yes)
        return;
    // Written before the launch, so that the switch is already off when the client starts. The
    // client then gets no profile arguments.
    WriteINIText(m_programFolder + QStringLiteral("velmora.ini"), QStringLiteral("Main Settings"),
                 QStringLiteral("UserProfiles"), QStringLiteral("0"));
    // The started program places its own window: no start-up state (such as
    // minimised) can be handed to it from here.
    m_launch(client, {}, m_programFolder);
    close();
}
