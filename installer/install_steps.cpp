#include "installer/install_steps.h"

#include "platform/ui/process_wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace installer {

const StepTable &hostSteps()
{
#ifdef _WIN32
    return WindowsSteps;
#else
    return LinuxSteps;
#endif
}

StepOutcome runStep(const InstallStep &step, const QString &folder, QString *error)
{
    const QString path = QDir(folder).absoluteFilePath(QString::fromLatin1(step.file));
    if (!QFileInfo(path).isFile())
        return StepOutcome::Missing;
    const QByteArray file = QFile::encodeName(path);
    const QByteArray workingFolder = QFile::encodeName(folder);
    // The script operand is the absolute path, so $0 names it and $# is 0; never a command
    // string for the shell to read.
    const char *const scriptArgv[] = {"sh", file.constData(), nullptr};
    const char *const fileArgv[] = {step.file, nullptr};
    const auto pid = step.script
        ? platform::ui::startProcess("/bin/sh", scriptArgv, workingFolder.constData(), error)
        : platform::ui::startProcess(file.constData(), fileArgv, workingFolder.constData(), error);
    if (!pid)
        return StepOutcome::NotStarted;
    platform::ui::waitPainting(*pid);
    return StepOutcome::Ran;
}

} // namespace installer
