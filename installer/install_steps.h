#pragma once

#include <QString>

// What Lorvex starts from the installation medium: the USB driver step at the medium's root and
// the program's setup in its folder "TALMO", one table per platform. Steps are looked up in the
// folder the launcher is in at that moment, never on a search path.
namespace installer {

struct InstallStep
{
    const char *file; // file name; also the step's only argument
    const char *folder; // folder of the medium the step is run from: "" the root, or "TALMO"
    bool script; // run through /bin/sh, so a medium without exec bits still runs it
};

struct StepTable
{
    const char *platform;
    InstallStep driver; // run twice, one second apart
    InstallStep setup;
};

/// The vendor's driver package and the program's setup.
inline constexpr StepTable WindowsSteps {
    "Windows", {"CDM20814_Setup.exe", "", false}, {"Setup.exe", "TALMO", false}};
/// Linux needs no driver (libftdi1 reaches the device through libusb): the first step installs
/// the device's udev rule; the setup installs the program and the packages it needs.
inline constexpr StepTable LinuxSteps {
    "Linux", {"usb-setup.sh", "", true}, {"setup.sh", "TALMO", true}};

/// The table of the platform this launcher was built for.
const StepTable &hostSteps();

enum class StepOutcome { Ran, Missing, NotStarted };

/// Runs step's file from folder (absolute; the step's working folder) and waits for it while
/// the windows keep painting. A script runs as /bin/sh with the script's absolute path as its
/// only operand, any other file with its file name as its only argument. Its exit status is not
/// looked at. Missing when folder holds no such regular file; NotStarted with the reason in
/// *error when the start failed.
StepOutcome runStep(const InstallStep &step, const QString &folder, QString *error = nullptr);

} // namespace installer
