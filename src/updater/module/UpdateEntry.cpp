// The entry of the update download's module (velmora5-update.so), which
// Velmora5 loads when an update check starts.
#include "updater/HttpDownload.h"
#include "updater/UpdateDownload.h"

namespace {

class ModuleDownload final : public UpdateDownload {
public:
    explicit ModuleDownload(Finished finished)
    {
        QObject::connect(&m_http, &HttpDownload::Finished, &m_http, std::move(finished));
    }
    void SetLimits(const DownloadLimits &limits) override { m_http.setLimits(limits); }
    DownloadLimits Limits() const override { return m_http.limits(); }
    void Start(const QUrl &url) override { m_http.Start(url); }
    QByteArray Data() const override { return m_http.Data(); }

private:
    HttpDownload m_http;
};

} // namespace

extern "C" __attribute__((visibility("default"))) UpdateDownload *velmora5_update_download(UpdateDownload::Finished finished)
{
    return new ModuleDownload(std::move(finished));
}
