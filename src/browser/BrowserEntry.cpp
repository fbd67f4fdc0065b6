// The entry of the browser module (velmora5-browser.so), which Velmora5
// loads on first use.
#include "browser/BrowserModule.h"
#include "browser/frmBrowser.h"

extern "C" __attribute__((visibility("default"))) QWidget *velmora5_open_browser(frmMain &main, const QString &address,
                                                                                  QWidget *reuse)
{
    return OpenBrowserWindow(main, address, reuse);
}
