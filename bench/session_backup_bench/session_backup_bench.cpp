// The session backup over an exam store of 2000 small exam folders: the first backup copies
// them all; the second, after one new exam, replaces the table files and copies that folder
// only. Prints the wall and whole-process CPU time of each, with the progress window painted
// as the program paints it, and the second's over the first's.
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/forms/frm_backup.h"
#include "shell/forms/program_forms.h"
#include "store/database_tables.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

bool makeExam(const QString &store, int n)
{
    const QString dir = QDir(store).filePath(
        QStringLiteral("%1LOCAL001").arg(250101000000LL + n, 12, 10, QChar(u'0')));
    if (!QDir().mkpath(dir))
        return false;
    for (const auto &[name, size] : {std::pair {"_ECG 1_1.TEP", 4096}, std::pair {".REP", 1024}}) {
        QFile f(QDir(dir).filePath(QString::number(n) + QLatin1String(name)));
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(size, char('A' + n % 26))) != size)
            return false;
    }
    return true;
}

struct Run
{
    double wallMs = 0;
    double cpuMs = 0;
    QString count;
};

Run backup()
{
    QElapsedTimer wall;
    const double cpu = cpuSeconds();
    wall.start();
    RunSessionBackup();
    return {double(wall.nsecsElapsed()) / 1e6, (cpuSeconds() - cpu) * 1e3,
            frmBackup->pnCount->text()};
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool failed = false;
    platform::ui::setMessageBoxHook(
        [&](const QString &text, const QString &, platform::ui::MsgIcon, platform::ui::MsgButtons) {
            std::fprintf(stderr, "message: %s\n", qUtf8Printable(text));
            failed = true;
            return platform::ui::mrOk;
        });
    QTemporaryDir root;
    qputenv("TALMO_ROOT", QFile::encodeName(root.path()));
    QString error;
    if (!platform::fs::createDataRootFolders(&error)) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error));
        return 1;
    }
    LoadConfigRecord(root.path());
    const QString database = platform::fs::dataPath(QStringLiteral("DADOS"));
    for (const auto *schema : store::allSchemas()) {
        if (!platform::dbase::createTable(database, *schema, &error)) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(error));
            return 1;
        }
    }
    const int exams = argc > 1 ? std::atoi(argv[1]) : 2000;
    const QString store = platform::fs::dataPath(QStringLiteral("EXAMES"));
    for (int n = 0; n < exams; ++n) {
        if (!makeExam(store, n)) {
            std::fprintf(stderr, "cannot make exam folder %d\n", n);
            return 1;
        }
    }
    const QString target = QDir(root.path()).filePath(QStringLiteral("BACKUP"));
    QDir().mkpath(target);
    // The main window reads the settings when it is made: the backup folder is set after it.
    CreateForms();
    platform::bytes::setField(ConfigRecord.BackupDir,
                              platform::bytes::toCp1252(target).toStdString());

    const Run first = backup();
    if (!makeExam(store, exams))
        return 1;
    const Run second = backup();
    std::printf("first backup (%d exam folders):  %9.1f ms wall  %9.1f ms CPU  count %s\n", exams,
                first.wallMs, first.cpuMs, qUtf8Printable(first.count));
    std::printf("second backup (one new folder): %9.1f ms wall  %9.1f ms CPU  count %s\n",
                second.wallMs, second.cpuMs, qUtf8Printable(second.count));
    std::printf("second / first: %.3f wall, %.3f CPU\n", second.wallMs / first.wallMs,
                second.cpuMs / first.cpuMs);
    DestroyForms();
    return failed ? 1 : 0;
}
