#pragma once
// The emoticon organizer: lists the entries of icons/icons.ini with their
// pictures, adds, removes and re-triggers them, makes a picture's white
// background transparent and saves the list. Every write is one atomic
// replace of the file, pictures keep their own size, and after each write the
// program's emoticon list (and with it the picker and the chat renderer) is
// loaded again.

#include <QImage>
#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QLineEdit;
class QTreeWidget;

class frmOrganizer : public QWidget {
    Q_OBJECT
public:
    explicit frmOrganizer(QWidget *owner = nullptr);

    // Runs after every write (the set reloads the emoticons and the picker).
    std::function<void()> Reloaded;

    struct Row {
        QString file;
        QString trigger;
    };
    QList<Row> Rows() const;
    void SelectRow(int row);
    int SelectedRow() const;

    void UpdateTrigger(const QString &trigger);
    void RemoveSelected();
    void AddClicked();
    void MakeTransparent();
    void UpdateEmoticons();
    void Save();

    // White (FFFFFF) made magenta (FF00FF); other pixels, near-white too, stay.
    static QImage WhiteToMagenta(const QImage &picture);
    // Writes a picture file in one replace; false when it could not.
    static bool SavePicture(const QImage &picture, const QString &path);

private:
    void load();
    void addRow(const QString &file, const QString &trigger, bool transparent = true);
    void showSelected();
    QString iconsFolder() const;
    QTreeWidget *m_lvEmot;
    QLineEdit *m_txtTrigger;
    QLabel *m_picLoad2; // the file as it is
    QLabel *m_picLoad;  // drawn with magenta transparent on white
};
