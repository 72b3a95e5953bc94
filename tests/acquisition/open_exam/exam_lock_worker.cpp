// One station of the lock race: waits for "go" in the folder, then tries to take the lock of
// each round's exam folder ("r000" ...), printing the rounds it won. It holds every lock it won
// until the other station is done too ("done.<id>" of both), so a late try never finds a lock
// already given back. With "hold", one station that keeps one exam open until told to end.
#include "acquisition/open_exam.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

bool waitFor(const QStringList &paths, int ms)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        bool all = true;
        for (const QString &p : paths)
            all = all && QFile::exists(p);
        if (all)
            return true;
        if (t.elapsed() > ms)
            return false;
        QThread::usleep(200);
    }
}

// A station that has one exam open: takes the lock of FOLDER for the folder name NAME, writes
// "taken" into FOLDER/../state.<NAME>, waits for "release" beside it, ends the review (the lock
// given back) and writes "released".
int holdOne(const QDir &folder, const QByteArray &name)
{
    const QDir beside(folder.filePath(QStringLiteral("..")));
    const auto say = [&](const char *what) {
        QFile f(beside.filePath(QStringLiteral("state.") + QString::fromLatin1(name)));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(what) > 0;
    };
    acquisition::ExamLock lock;
    if (lock.take(folder.path(), name) != acquisition::ExamLock::Outcome::Taken || !say("taken"))
        return 4;
    if (!waitFor({beside.filePath(QStringLiteral("release"))}, 60000))
        return 3;
    QString error;
    if (!lock.release(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 5;
    }
    return say("released") ? 0 : 5;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "hold")
        return holdOne(QDir(QString::fromLocal8Bit(argv[2])), QByteArray(argv[3]));
    if (argc != 4) {
        std::fprintf(stderr, "usage: exam_lock_worker FOLDER ROUNDS ID\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const int rounds = std::atoi(argv[2]);
    const QString id = QString::fromLocal8Bit(argv[3]);
    if (!waitFor({folder.filePath(QStringLiteral("go"))}, 30000))
        return 3;
    std::vector<std::unique_ptr<acquisition::ExamLock>> won;
    for (int r = 0; r < rounds; ++r) {
        const QString name = QStringLiteral("r%1").arg(r, 3, 10, QChar(u'0'));
        auto lock = std::make_unique<acquisition::ExamLock>();
        const auto outcome = lock->take(folder.filePath(name), name.toLatin1());
        if (outcome == acquisition::ExamLock::Outcome::Taken) {
            std::printf("%d\n", r);
            won.push_back(std::move(lock));
        } else if (outcome == acquisition::ExamLock::Outcome::NotTaken) {
            return 4;
        }
    }
    std::fflush(stdout);
    QFile done(folder.filePath(QStringLiteral("done.") + id));
    if (!done.open(QIODevice::WriteOnly))
        return 5;
    done.close();
    return waitFor({folder.filePath(QStringLiteral("done.a")),
                    folder.filePath(QStringLiteral("done.b"))},
                   60000)
        ? 0
        : 6;
}
