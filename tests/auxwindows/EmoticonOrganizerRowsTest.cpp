// The organizer's rows and previews: what each row shows and keeps, what Add
// clears, and the pointer while Make Transparent works.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "auxwindows/AuxWindowSet.h"
#include "auxwindows/frmOrganizer.h"
#include "core/Emoticons.h"
#include "core/FileDialogs.h"
#include "core/IniHelpers.h"
#include "core/Program.h"
#include "core/Services.h"
#include "support/TempProgramFolder.h"

namespace {

// Answers Yes and notes, for each message, whether the wait pointer showed.
struct PointerNotingPrompter : Prompter {
    int MessageBox(const QString &text, int, const QString &) override
    {
        const QCursor *c = QApplication::overrideCursor();
        messages << text;
        waiting << (c && c->shape() == Qt::WaitCursor);
        return Yes;
    }
    std::optional<QString> InputBox(const QString &, const QString &, const QString &) override { return {}; }
    QStringList messages;
    QList<bool> waiting;
};

class OrganizerRows : public ::testing::Test {
protected:
    TempProgramFolder folder;
    std::shared_ptr<PointerNotingPrompter> prompts = std::make_shared<PointerNotingPrompter>();
    QString icons;
    frmOrganizer *organizer = nullptr;

    void SetUp() override
    {
        Program &p = program();
        p.ProgramFolder = folder.path();
        if (!p.ProgramFolder.endsWith(QLatin1Char('/')))
            p.ProgramFolder += QLatin1Char('/');
        p.MainIniPath = p.ProgramFolder + QStringLiteral("velmora.ini");
        p.Prompts = prompts;
        p.Settings.Emoticons = true;
        icons = p.ProgramFolder + QStringLiteral("icons/");
        QDir().mkpath(icons);
    }
    void TearDown() override
    {
        if (organizer)
            organizer->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A 20 x 20 picture of one colour with another at (1, 1), where the
    // organizer looks for the transparent colour.
    void save(const QString &name, QRgb corner, QRgb rest)
    {
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(rest);
        image.setPixel(1, 1, corner);
        ASSERT_TRUE(image.save(icons + name, "BMP"));
    }
    void open(const QStringList &entries)
    {
        for (int i = 0; i < entries.size(); ++i)
            WriteINI(icons + QStringLiteral("icons.ini"), QStringLiteral("Emoticons"), u'n' + QString::number(i + 1),
                     entries.at(i));
        LoadEmoticons();
        organizer = AuxWindowSet::Of().ShowOrganizer(false);
    }
    void add(const QString &path)
    {
        const FileDialogHook previous = setFileDialogHook([&](const FileDialogRequest &) {
            FileDialogAnswer a;
            a.accepted = true;
            a.files = {path};
            return a;
        });
        organizer->AddClicked();
        setFileDialogHook(previous);
    }
    QLabel *preview(const char *name) const { return organizer->findChild<QLabel *>(QLatin1String(name)); }
    QRgb transparentPreviewAt(int x, int y) const
    {
        return preview("picLoad")->pixmap().toImage().pixel(x, y) | 0xFF000000u;
    }
};

constexpr QRgb Magenta = 0xFFFF00FF;
constexpr QRgb White = 0xFFFFFFFF;
constexpr QRgb Green = 0xFF00FF00;

// A picture added without a magenta corner is shown as it is, its magenta
// too, and its row keeps showing it so when chosen again.
TEST_F(OrganizerRows, AnAddedPictureWithoutAMagentaCornerKeepsShowingAsItIs)
{
    save(QStringLiteral("smile.bmp"), Magenta, Green);
    save(QStringLiteral("odd.bmp"), White, Magenta);
    open({QStringLiteral("smile.bmp :)")});
    ASSERT_NE(preview("picLoad"), nullptr);
    EXPECT_EQ(transparentPreviewAt(1, 1), White) << "a listed picture shows with magenta transparent";

    add(icons + QStringLiteral("odd.bmp"));
    ASSERT_EQ(organizer->Rows().size(), 2);
    ASSERT_EQ(organizer->SelectedRow(), 1);
    EXPECT_EQ(transparentPreviewAt(5, 5), Magenta);
    organizer->SelectRow(0);
    organizer->SelectRow(1);
    EXPECT_EQ(transparentPreviewAt(5, 5), Magenta) << "the row's own picture, not the file drawn anew";
}

// Add empties the trigger box and both previews before it looks at the
// chosen file: a file that is not in the icons folder leaves them empty.
TEST_F(OrganizerRows, AddOfAMissingFileLeavesTheBoxesEmpty)
{
    save(QStringLiteral("smile.bmp"), Magenta, Green);
    open({QStringLiteral("smile.bmp :)")});
    auto *trigger = organizer->findChild<QLineEdit *>(QStringLiteral("txtTrigger"));
    ASSERT_NE(trigger, nullptr);
    ASSERT_EQ(trigger->text(), QStringLiteral(":)"));

    add(folder.path() + QStringLiteral("/elsewhere.bmp"));
    EXPECT_EQ(organizer->Rows().size(), 1);
    EXPECT_TRUE(trigger->text().isEmpty());
    EXPECT_TRUE(preview("picLoad")->pixmap().isNull());
    EXPECT_TRUE(preview("picLoad2")->pixmap().isNull());
}

// The wait pointer shows from the change of the picture until the picker is
// reloaded: over the "satisfactory" question, not over the first one.
TEST_F(OrganizerRows, MakeTransparentShowsTheWaitPointerWhileItWorks)
{
    save(QStringLiteral("done.bmp"), Magenta, White);
    open({QStringLiteral("done.bmp :d")});
    organizer->SelectRow(0);
    organizer->MakeTransparent();
    ASSERT_EQ(prompts->messages,
              (QStringList{QStringLiteral("It appears the Emoticon is already transparent, do you wish to Continue?"),
                           QStringLiteral("Does this look satisfactory, do you wish to save the Emoticon?")}));
    EXPECT_EQ(prompts->waiting, (QList<bool>{false, true}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QImage(icons + QStringLiteral("done.bmp")).pixel(5, 5) | 0xFF000000u, Magenta);
}

} // namespace
