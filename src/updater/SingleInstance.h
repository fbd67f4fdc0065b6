#pragma once
// One Updater per program folder: the first holds a lock file and listens
// on a local socket; a second start asks the first to come to the front and
// ends.

#include <QLockFile>
#include <QObject>
#include <memory>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &programFolder, QObject *parent = nullptr);
    ~SingleInstance() override;
    // True when this is the only instance (it now holds the lock); false
    // when another one runs, which was asked to come to the front.
    bool Acquire();

signals:
    void Raise();

private:
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
