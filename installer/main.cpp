// Lorvex, the installer launcher: one window that starts the USB step and the program's setup
// from the installation medium it lies on.
#include "installer/frm_inst_talmo.h"
#include "platform/ui/ui_util.h"

#include <exception>

int main(int argc, char **argv)
{
    platform::ui::TApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lorvex"));
    try {
        frmInstTALMO = new TfrmInstTALMO;
        frmInstTALMO->show();
        app.exec();
    } catch (const std::exception &e) {
        app.showException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        app.showException(QString());
    }
    delete frmInstTALMO;
    frmInstTALMO = nullptr;
    return 0;
}
