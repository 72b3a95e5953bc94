#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace testsupport {

/// Another station holding tables of a database folder, in a worker process of its own
/// (patient_station_worker hold DIR TABLE...), until it is let go (its input closed), stopped or
/// killed; the table lock waits of this process counted meanwhile (beside the program's own lock
/// wait hook).
struct HoldingStation
{
    HoldingStation(const QString &worker, const QString &folder, const QStringList &tables);
    ~HoldingStation();
    HoldingStation(const HoldingStation &) = delete;
    HoldingStation &operator=(const HoldingStation &) = delete;

    /// Whether the tables are held now.
    bool holds();
    /// The station stops where it is (SIGSTOP), its holds kept.
    bool stop();
    /// The station goes on and ends: its holds are gone when this returns.
    void letGo();

    QProcess worker;
    int waits = 0; ///< lock waits of this process that began while the station lived
    std::function<void(bool waiting)> onWait;

private:
    std::function<void(bool waiting)> m_programHook;
};

} // namespace testsupport
