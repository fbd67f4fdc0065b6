#pragma once
// The main window's update check fetches through this interface. Its HTTP
// download lives in the module velmora5-update.so, loaded when a check
// starts: linked into the chat client, Qt Network and its libraries were
// loaded at every start for a check that most starts never run.
// Header-only, so the module needs none of the program's symbols.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

#include "updater/DownloadLimits.h"

class UpdateDownload {
public:
    // ok, and why not.
    using Finished = std::function<void(bool ok, const QString &error)>;

    virtual ~UpdateDownload() = default;
    virtual void SetLimits(const DownloadLimits &limits) = 0;
    virtual DownloadLimits Limits() const = 0;
    // A GET of url kept in memory, ending in Finished exactly once, never
    // inside this call; one still running is dropped without its Finished.
    virtual void Start(const QUrl &url) = 0;
    virtual QByteArray Data() const = 0;
};

// The module's entry, resolved by name: a new download that reports to
// finished, owned by the caller.
#define VELMORA_UPDATE_ENTRY "velmora5_update_download"
using UpdateDownloadEntry = UpdateDownload *(*)(UpdateDownload::Finished finished);
