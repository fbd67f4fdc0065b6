/*
 * Edits the emoticon list icons/icons.ini: each row of the tree pairs a picture file of the icons
 * folder with its trigger text. The rows are loaded from the file once, and changes to triggers,
 * additions and removals live only in the tree until Save writes the whole section. Make
 * Transparent is different, since it rewrites the picture file itself right after a confirmation.
 * The current row drives the trigger box and both previews through showSelected. After a save or a
 * picture change the Reloaded callback, if set, lets the program pick up the result.
 */
#include "auxwindows/AuxHelpers.h"
#include "auxwindows/frmOrganizer.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "auxwindows/AuxWindowSet.h"
#include "core/Emoticons.h"
#include "core/ErrorLog.h"
#include "core/FileDialogs.h"
#include "core/IniHelpers.h"
#include "core/PictureFiles.h"
#include "core/Program.h"
#include "core/Services.h"
#include "platform/GuardedFile.h"

namespace {
const QString frmOrganizerModule = QStringLiteral("frmOrganizer");
constexpr int Box = 20;
// Item data role under which a row keeps its drawn picture, apart from the icon, for the preview.
constexpr int RowPicture = Qt::UserRole + 1;


// The picture drawn with magenta transparent on a white 20 x 20 box.
QPixmap onWhite(const QImage &picture)
{
    QImage box(Box, Box, QImage::Format_ARGB32);
    box.fill(Qt::white);
    if (!picture.isNull())
        DrawTransparent(box, 0, 0, Box, Box, picture, EmoticonTransparentColor);
    return QPixmap::fromImage(box);
}

// The picture as it is (magenta shows as magenta) on a white 20 x 20 box.
QPixmap asIs(const QImage &picture)
{
    QImage box(Box, Box, QImage::Format_ARGB32);
    box.fill(Qt::white);
    QPainter painter(&box);
    // Takes the upper left 20 x 20 pixels without scaling: a larger picture is cut, a smaller one
    // leaves white around it, and an empty one gives a plain white box.
    painter.drawImage(0, 0, picture, 0, 0, Box, Box);
    painter.end();
    return QPixmap::fromImage(box);
}

QLabel *previewBox(QWidget *parent, const char *name, const QString &tip)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setToolTip(tip);
    // Two pixels more than the picture, one on each side for the frame.
    l->setFixedSize(Box + 2, Box + 2);
    l->setFrameShape(QFrame::Box);
    l->setAutoFillBackground(true);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, Qt::white);
    l->setPalette(p);
    return l;
}
} // namespace

frmOrganizer::frmOrganizer(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::WindowCloseButtonHint | Qt::WindowTitleHint), m_lvEmot(new QTreeWidget(this)),
      m_txtTrigger(new QLineEdit(this))
{
    setObjectName(QStringLiteral("frmOrganizer"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Emoticon Organizer"));
    // 5025 x 5025 twips.
    setFixedSize(335, 335);
    m_lvEmot->setObjectName(QStringLiteral("lvEmot"));
    m_lvEmot->setHeaderLabels({QStringLiteral("Emoticon"), QStringLiteral("Trigger"), QStringLiteral("Filename")});
    m_lvEmot->setRootIsDecorated(false);
    m_lvEmot->setIconSize(QSize(Box, Box));
    m_lvEmot->setUniformRowHeights(true);
    m_lvEmot->header()->resizeSection(0, 34);
    m_lvEmot->header()->resizeSection(1, 64);
    m_txtTrigger->setObjectName(QStringLiteral("txtTrigger"));
    m_picLoad2 = previewBox(this, "picLoad2", QStringLiteral("Original Emoticon"));
    m_picLoad = previewBox(this, "picLoad", QStringLiteral("Transparent Emoticon"));

    auto *up = AuxButton(this, "cmdUp", QStringLiteral("^"), QString());
    auto *down = AuxButton(this, "cmdDown", QStringLiteral("v"), QString());
    up->setFixedWidth(24);
    down->setFixedWidth(24);
    auto *arrows = new QVBoxLayout;
    arrows->addStretch();
    arrows->addWidget(up);
    arrows->addWidget(down);
    arrows->addStretch();

    auto *panel = new QVBoxLayout;
    panel->addWidget(new QLabel(QStringLiteral("Emoticon"), this));
    auto *previews = new QHBoxLayout;
    previews->addWidget(m_picLoad2);
    previews->addWidget(m_picLoad);
    previews->addStretch();
    panel->addLayout(previews);
    panel->addWidget(new QLabel(QStringLiteral("Trigger"), this));
    panel->addWidget(m_txtTrigger);
    auto *update = AuxButton(this, "cmdUpdate", QStringLiteral("Update Trigger"), QStringLiteral("Update the Trigger"));
    auto *remove = AuxButton(this, "cmdRemove", QStringLiteral("Remove Emoticon"), QStringLiteral("Remove Emoticon from List"));
    auto *add = AuxButton(this, "cmdAdd", QStringLiteral("Add New Emoticon"), QStringLiteral("Add a new Emoticon"));
    auto *transparent = AuxButton(this, "cmdMakeTransparent", QStringLiteral("Make Transparent"),
                               QStringLiteral("Make new Emoticon Transparent"));
    auto *convert = AuxButton(this, "cmdUpdateEmoticons", QStringLiteral("Update Emoticons"),
                           QStringLiteral("Update Emoticons for Win95/NT"));
    auto *save = AuxButton(this, "cmdSave", QStringLiteral("Save Emoticons"), QStringLiteral("Save all the Emoticons"));
    auto *help = AuxButton(this, "cmdHelp", QStringLiteral("Help"), QString());
    for (QPushButton *b : {update, remove, add, transparent, convert, save, help})
        panel->addWidget(b);
    panel->addStretch();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(m_lvEmot, 1);
    layout->addLayout(arrows);
    layout->addLayout(panel);

    // Connected before load runs at the end, so selecting the first row there already fills the
    // trigger box and the previews.
    connect(m_lvEmot, &QTreeWidget::currentItemChanged, this, [this] { showSelected(); });
    connect(update, &QPushButton::clicked, this, [this] { UpdateTrigger(m_txtTrigger->text()); });
    connect(m_txtTrigger, &QLineEdit::returnPressed, this, [this] { UpdateTrigger(m_txtTrigger->text()); });
    connect(remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
    connect(add, &QPushButton::clicked, this, [this] { Guarded(frmOrganizerModule, QStringLiteral("cmdAdd_Click"), [&] { AddClicked(); }); });
    connect(transparent, &QPushButton::clicked, this,
            [this] { Guarded(frmOrganizerModule, QStringLiteral("cmdMakeTransparent_Click"), [&] { MakeTransparent(); }); });
    connect(convert, &QPushButton::clicked, this, [this] { UpdateEmoticons(); });
    connect(save, &QPushButton::clicked, this, [this] { Guarded(frmOrganizerModule, QStringLiteral("cmdSave_Click"), [&] { Save(); }); });
    connect(help, &QPushButton::clicked, this, [this] {
        AuxWindowSet &set = AuxWindowSet::Of();
        // The tip goes through a callback that may be unset; then the button does nothing.
        // Positions are passed in twips at 15 to a pixel: a window at y 200 gives 3000 + 1500 =
        // 4500, which is 100 pixels below its top.
        if (set.ShowTip)
            set.ShowTip(QStringLiteral("Velmora User Tip"),
                        QStringLiteral("This is for editing the Icons.ini file in the icons folder. You edit emoticons "
                                       "here. Emoticons are usually bitmaps (BMP) size 19x19 and 8bit color. Keep all "
                                       "emoticons in the icons folder. Emoticons are Transparent, so new ones will need "
                                       "a Fuscia Background (FF00FF)."),
                        1900, 4000, this, x() * 15, y() * 15 + 1500);
    });
    load();
}

QString frmOrganizer::iconsFolder() const
{
    return program().ProgramFolder + QStringLiteral("icons/");
}

void frmOrganizer::addRow(const QString &file, const QString &trigger, bool transparent)
{
    auto *item = new QTreeWidgetItem(m_lvEmot, {QString(), trigger, file});
    // A row whose picture is missing keeps its entry, so Save writes it back.
    const QImage picture = ReadPicture(iconsFolder() + file);
    const QPixmap shown = transparent ? onWhite(picture) : asIs(picture);
    item->setIcon(0, QIcon(shown));
    // The row keeps the picture it was given while the window is open; a
    // picture file changed since (Make Transparent) does not change it.
    item->setData(0, RowPicture, shown);
    // Every row the picture's height, with a picture or without: rows of
    // mixed heights were laid out wrong after a removal, so a click then
    // picked the row next to the one under the pointer.
    item->setSizeHint(0, QSize(Box + 2, Box + 2));
}

void frmOrganizer::load()
{
    // Every row is guarded by itself, so one that fails does not keep the others out of the list.
    for (const EmoticonEntry &e : ReadEmoticonListFile(iconsFolder() + QStringLiteral("icons.ini")))
        Guarded(frmOrganizerModule, QStringLiteral("LoadEmoticonList"), [&] { addRow(e.file, e.trigger); });
    if (m_lvEmot->topLevelItemCount() > 0)
        m_lvEmot->setCurrentItem(m_lvEmot->topLevelItem(0));
}

QList<frmOrganizer::Row> frmOrganizer::Rows() const
{
    QList<Row> rows;
    // Column 2 holds the file name and column 1 the trigger. The order on screen is the order Save
    // writes.
    for (int i = 0; i < m_lvEmot->topLevelItemCount(); ++i)
        rows.append({m_lvEmot->topLevelItem(i)->text(2), m_lvEmot->topLevelItem(i)->text(1)});
    return rows;
}

void frmOrganizer::SelectRow(int row)
{
    // A row number out of range gives a null item, which clears the selection.
    m_lvEmot->setCurrentItem(m_lvEmot->topLevelItem(row));
}

int frmOrganizer::SelectedRow() const
{
    QTreeWidgetItem *item = m_lvEmot->currentItem();
    return item ? m_lvEmot->indexOfTopLevelItem(item) : -1;
}

void frmOrganizer::showSelected()
{
    QTreeWidgetItem *item = m_lvEmot->currentItem();
    // Without a current row the panel is emptied, so it never shows data of a row that is gone.
    if (!item) {
        m_txtTrigger->clear();
        m_picLoad->clear();
        m_picLoad2->clear();
        return;
    }
    m_txtTrigger->setText(item->text(1));
    // The first preview is read from the file each time and shows its present state; the second
    // shows the picture the row was given when it was added. After Make Transparent the two can
    // differ.
    const QImage picture = ReadPicture(iconsFolder() + item->text(2));
    m_picLoad2->setPixmap(QPixmap::fromImage(picture.copy(0, 0, Box, Box)));
    m_picLoad->setPixmap(item->data(0, RowPicture).value<QPixmap>());
}

void frmOrganizer::UpdateTrigger(const QString &trigger)
{
    // Changes only the row; icons.ini keeps the old trigger until Save.
    if (QTreeWidgetItem *item = m_lvEmot->currentItem())
        item->setText(1, trigger);
}

void frmOrganizer::RemoveSelected()
{
    // Deleting the item takes it out of the tree, and deleting null is harmless when nothing is
    // selected. The picture file stays in the folder.
    delete m_lvEmot->currentItem();
    // The tree may move on to a neighbouring row after the deletion. Clearing the selection keeps
    // a second click from removing that one as well.
    m_lvEmot->setCurrentItem(nullptr);
    // Called directly, because no change is signalled if the tree had no current row already.
    showSelected();
}

void frmOrganizer::AddClicked()
{
    QString fileName, fileTitle = QStringLiteral("Emoticon File"), filter = QStringLiteral("Bitmaps (*.bmp)| *.bmp");
    bool readOnly = false;
    int filterIndex = 1;
    qint32 flags = 0;
    if (!modFile::ShowOpenFileDialog(fileName, fileTitle, false, false, readOnly, true, filter, filterIndex,
                                     iconsFolder(), QStringLiteral("Add Emoticon"), QStringLiteral("*.bmp"), this, flags))
        return;
    // Only the name is kept, whatever folder was chosen. From here on the file of that name in the
    // icons folder is the one checked, read and listed.
    const QString file = QFileInfo(fileName).fileName();
    m_txtTrigger->clear();
    m_picLoad->clear();
    m_picLoad2->clear();
    // The list names files of the icons folder, and a blank would split the entry.
    if (file.isEmpty() || file.contains(QLatin1Char(' ')) || !QFileInfo(iconsFolder() + file).isFile()) {
        LogError(frmOrganizerModule, QStringLiteral("cmdAdd_Click"), 53, QStringLiteral("File not found: ") + file);
        return;
    }
    const QImage picture = ReadPicture(iconsFolder() + file);
    if (picture.isNull()) {
        LogError(frmOrganizerModule, QStringLiteral("cmdAdd_Click"), 481, QStringLiteral("Invalid picture: ") + file);
        return;
    }
    // The pixel at (1, 1) stands for the background, which needs a picture of at least 2 x 2.
    // Setting the alpha bits first makes the comparison one of colour only.
    const bool transparent =
        picture.width() > 1 && picture.height() > 1 && (picture.pixel(1, 1) | 0xFF000000u) == EmoticonTransparentColor;
    if (!transparent)
        prompter().MessageBox(QStringLiteral("You will need to make this emoticon Transparent if not already done"),
                              Prompter::OkOnly, QStringLiteral("Add Emoticon"));
    // A picture without a magenta corner is shown as it is.
    addRow(file, QString(), transparent);
    prompter().MessageBox(file + QStringLiteral(" added, please edit the Trigger"), Prompter::OkOnly,
                          QStringLiteral("Add Emoticon"));
    // Selecting the new last row puts its empty trigger into the box, ready for input. Save
    // refuses the list until that trigger is filled in.
    m_lvEmot->setCurrentItem(m_lvEmot->topLevelItem(m_lvEmot->topLevelItemCount() - 1));
}

QImage frmOrganizer::WhiteToMagenta(const QImage &picture)
{
    // Pictures may come with a palette or another depth. In RGB32 every pixel is one QRgb, which
    // the cast of the scan line below relies on.
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        // Only exact white is replaced: 0xFFFFFF changes, 0xFEFEFE stays. White inside the drawing
        // is replaced like the background, which is why the result is shown before it is saved.
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] | 0xFF000000u) == 0xFFFFFFFFu)
                line[x] = EmoticonTransparentColor;
    }
    return out;
}

bool frmOrganizer::SavePicture(const QImage &picture, const QString &path)
{
    // The picture is encoded in memory first, so a format that cannot be written fails before the
    // file on disk is touched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Written in the format its name says (a bitmap for .bmp): readers that
    // go by the name find what it promises.
    QImageWriter writer(&buffer, QFileInfo(path).suffix().toLatin1().isEmpty() ? QByteArray("bmp")
                                                                               : QFileInfo(path).suffix().toLatin1());
    if (!writer.write(picture))
        return false;
    return GuardedFile::replaceWhole(path, bytes).ok;
}

void frmOrganizer::MakeTransparent()
{
    QTreeWidgetItem *item = m_lvEmot->currentItem();
    if (!item)
        return;
    const QString path = iconsFolder() + item->text(2);
    const QImage picture = ReadPicture(path);
    const QFileInfo info(path);
    // Tells a file that exists but is not a regular one, or is larger than the picture limit, from
    // one that is missing. Only other empty results get the "File not found" line below.
    const bool refused = info.exists() && (!GuardedFile::isRegularFile(path) || info.size() > GuardedFile::PictureCap);
    if (picture.isNull() && refused)
        return; // its line is in the error log
    if (picture.isNull()) {
        LogError(frmOrganizerModule, QStringLiteral("cmdMakeTransparent_Click"), 53, QStringLiteral("File not found: ") + item->text(2));
        return;
    }
    // The question stands last in the condition, so it is asked only for a picture whose pixel (1,
    // 1) is already magenta. Any answer but Yes ends here with the file unchanged.
    if (picture.width() > 1 && picture.height() > 1 &&
        (picture.pixel(1, 1) | 0xFF000000u) == EmoticonTransparentColor &&
        prompter().MessageBox(QStringLiteral("It appears the Emoticon is already transparent, do you wish to Continue?"),
                              Prompter::YesNo, QStringLiteral("Update Emoticon")) != Prompter::Yes)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Gives the cursor back on every way out, also when something below throws.
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    // The whole picture, at its own size: the file is never cut down.
    const QImage changed = WhiteToMagenta(picture);
    // The preview must change before the question, which asks about what it shows.
    m_picLoad2->setPixmap(QPixmap::fromImage(changed.copy(0, 0, Box, Box)));
    if (prompter().MessageBox(QStringLiteral("Does this look satisfactory, do you wish to save the Emoticon?"),
                              Prompter::YesNo, QStringLiteral("Update Emoticon")) == Prompter::Yes) {
        if (!SavePicture(changed, path))
            LogError(frmOrganizerModule, QStringLiteral("cmdMakeTransparent_Click"), 75, QStringLiteral("Cannot write ") + item->text(2));
    }
    // Called after a No as well; the file is then unchanged and a reload finds the same picture.
    if (Reloaded)
        Reloaded();
}

void frmOrganizer::UpdateEmoticons()
{
    // Only old systems lack the transparent copy; this program always has it
    // ($os never names Windows 95 or NT here), so the conversion never runs.
    prompter().MessageBox(QStringLiteral("The Update Emoticons is only needed for Win95/WinNT"), Prompter::OkOnly,
                          QStringLiteral("Velmora5"));
}

void frmOrganizer::Save()
{
    const QList<Row> rows = Rows();
    // An empty list is not written; icons.ini keeps its entries.
    if (rows.isEmpty())
        return;
    // The first row without a trigger stops the save before anything is written, so the file never
    // gets part of the list.
    for (const Row &row : rows)
        if (row.trigger.isEmpty()) {
            prompter().MessageBox(QStringLiteral("No Trigger for ") + row.file +
                                      QStringLiteral(", add one, or remove the Emoticon"),
                                  Prompter::OkOnly, QStringLiteral("Save Emoticons"));
            return;
        }
    // The entries are numbered anew from 1 in row order, so removals leave no gaps: smile.bmp with
    // the trigger :) in the first row gives the key n1 and the value "smile.bmp :)" before
    // ProtectINIValue. The lines are joined with a null character, so that the section goes over
    // as one string.
    QStringList lines;
    for (int i = 0; i < rows.size(); ++i)
        lines << u'n' + QString::number(i + 1) + u'=' +
                     ProtectINIValue(rows.at(i).file + QLatin1Char(' ') + rows.at(i).trigger);
    // The section in one write: a crash leaves the old list or the new one.
    if (!WriteINISection(iconsFolder() + QStringLiteral("icons.ini"), QStringLiteral("Emoticons"), lines.join(QChar(0)))) {
        LogError(frmOrganizerModule, QStringLiteral("cmdSave_Click"), 75, QStringLiteral("Cannot write icons.ini"));
        // After a failed write Reloaded is not called, and the rows stay in the window for another
        // try.
        return;
    }
    prompter().MessageBox(QStringLiteral("Emoticon File has been Updated"), Prompter::OkOnly, QStringLiteral("Velmora5"));
    // Comes after the write, so that whoever reloads reads the new file.
    if (Reloaded)
        Reloaded();
}
