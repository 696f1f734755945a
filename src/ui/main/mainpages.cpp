// The pages of the main window's stack, by index. A page that is not built yet
// is a titled base page showing the logo.
#include "ui/capture/capturewgt.h"
#include "ui/config/devicesetdlg.h"
#include "ui/main/devcapturedlg.h"
#include "ui/main/devicepages.h"
#include "ui/main/trafficgeneratorwgt.h"
#include "ui/main/mainwindow.h"

DevCaptureDlg* MainWindow::createPage(int index)
{
    switch (index) {
    case HostPage:
        return new HostManagerWgt;
    case BoardPage:
        return new ModuleManagerWgt;
    case PortPage:
        return new PortManagerWgt;
    case ResultPage:
        return new TrafficGeneratorWgt;
    case DevicePage:
        return new DeviceSetDlg;
    case CapturePage:
        return new CaptureWgt;
    default:
        break;
    }
    static const char* const titles[PageCount] = {"主机配置", "模块配置", "端口配置",
                                                  "仿真器",   "仿真结果", "抓包分析"};
    auto* page = new DevCaptureDlg(tr(titles[index]));
    page->showLogo();
    return page;
}
