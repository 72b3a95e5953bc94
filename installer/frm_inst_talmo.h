#pragma once

#include "installer/install_steps.h"
#include "platform/ui/form.h"

#include <QString>

#include <memory>

class QLabel;
class QPushButton;
class QStatusBar;

namespace platform::ui {
class UserInputDropper;
}

// The launcher's only window: a picture, "Instalar" and "Sair". "Instalar" runs the driver step
// twice and then the program's setup from the installation medium, waiting for each; the
// medium's root is the folder this program lies in.
class TfrmInstTALMO : public platform::ui::TMainWindow
{
    Q_OBJECT
public:
    explicit TfrmInstTALMO(QWidget *parent = nullptr);
    ~TfrmInstTALMO() override;

    QLabel *Image1;
    QLabel *Label1;
    QPushButton *btDriver;
    QPushButton *btProg;
    QPushButton *btAmbos;
    QPushButton *btClose;
    QStatusBar *stbAviso;

    /// Driver, pause, driver, pause, setup.
    void btAmbosClick();
    /// Driver, pause, driver.
    void btDriverClick();
    /// The setup alone.
    void btProgClick();
    /// Ends the process at once with exit code 0.
    void btCloseClick();

    /// The medium's root: the folder of this program; tests point it elsewhere.
    QString mediumRoot() const { return m_root; }
    void setMediumRoot(const QString &folder);
    /// The steps run; the host's table unless a test sets another.
    void setSteps(const installer::StepTable &steps) { m_steps = steps; }

private:
    bool beginSteps();
    void endSteps();
    void run(const installer::InstallStep &step);
    void enterFolder(const char *relative);

    QString m_root;
    QString m_current; // the folder steps are looked up in and run from
    installer::StepTable m_steps;
    bool m_running = false;
    std::unique_ptr<platform::ui::UserInputDropper> m_inputDropper;
};

extern TfrmInstTALMO *frmInstTALMO;
