// Helper process for the multi-station tests: another station appending patients.
//   dbase_worker append DIR COUNT TAG   appends COUNT patients named TAG-<n> with the next key
//   dbase_worker die-between DIR TAG     appends one patient TAG and is killed after the record
//                                        is written, before the header counts it
//   dbase_worker hold DIR FILE           opens the table FILE of the program's schemas, prints
//                                        "open" and keeps it open until its input closes
//   dbase_worker write-hold DIR TAG      takes a write hold of Pacientes.dbf, appends patient TAG
//                                        under it, prints "held" and keeps the hold until its
//                                        input closes (or it is killed)
//   dbase_worker rename DIR ID NAME COUNT TAG   renames patient ID to NAME (a negative ID:
//                                        deletes patient -ID), then appends as append does
//   dbase_worker exam DIR IDEXAME TEXT   sets the responsible physician of exam IDEXAME of
//                                        Exames.dbf to TEXT ("" clears it, "-" deletes the row)
//   dbase_worker writes DIR STEP...      the steps in turn, one write each but setall:
//                                        set:ID:COLUMN:TEXT sets a column of patient ID, del:ID
//                                        deletes it, add:TEXT appends a patient named TEXT,
//                                        setall:COLUMN:TEXT sets a column of every patient,
//                                        exam:IDEXAME:COLUMN:TEXT and examdel:IDEXAME the same for
//                                        an exam, examadd:IDEXAME:ORDENADESC appends an exam of
//                                        patient 1, pack:FILE writes FILE again in place without
//                                        its deleted rows
#include "platform/dbase/table.h"
#include "store/database_tables.h"

#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int appendPatients(const char *dir, int count, const char *tag)
{
    platform::dbase::Cursor tb;
    store::setUpPacientes(tb);
    tb.setDatabaseFolder(QString::fromLocal8Bit(dir));
    if (!tb.open()) {
        std::fprintf(stderr, "%s\n", qPrintable(tb.lastError()));
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        qint32 key = 0;
        if (!store::appendPatientRow(tb, &key)
            || !tb.setFieldText(QStringLiteral("Nome"),
                                QStringLiteral("%1-%2").arg(QString::fromLocal8Bit(tag)).arg(i))
            || !tb.setFieldText(QStringLiteral("DataNascimento"), QStringLiteral("05/03/1950"))
            || !tb.post()) {
            std::fprintf(stderr, "%s\n", qPrintable(tb.lastError()));
            return 1;
        }
    }
    return 0;
}

int failed(const platform::dbase::Cursor &tb)
{
    std::fprintf(stderr, "%s\n", qPrintable(tb.lastError()));
    return 1;
}

// Writes the table file of dir again over itself without its deleted rows, its count and
// change counter set anew (as a pack by another program does).
int packInPlace(const QString &dir, const QString &file)
{
    QFile f(dir + QLatin1Char('/') + file);
    if (!f.open(QIODevice::ReadWrite))
        return 1;
    QByteArray bytes = f.readAll();
    const auto le16
        = [&](int at) { return int(uchar(bytes[at])) | int(uchar(bytes[at + 1])) << 8; };
    const int headerLength = le16(8), recordLength = le16(10);
    uint32_t count = 0, counter = 0;
    std::memcpy(&count, bytes.constData() + 4, 4);
    std::memcpy(&counter, bytes.constData() + 16, 4);
    QByteArray out = bytes.left(headerLength);
    uint32_t kept = 0;
    for (uint32_t r = 0; r < count; ++r) {
        const QByteArray row = bytes.mid(headerLength + qsizetype(r) * recordLength, recordLength);
        if (row.at(0) == '*')
            continue;
        out += row;
        ++kept;
    }
    out += char(0x1A);
    ++counter;
    std::memcpy(out.data() + 4, &kept, 4);
    std::memcpy(out.data() + 16, &counter, 4);
    std::memset(out.data() + 20, 0, 4);
    if (!f.seek(0) || f.write(out) != out.size() || !f.resize(out.size()))
        return 1;
    return 0;
}

int writeSteps(const QString &dir, int count, char **steps)
{
    for (int i = 0; i < count; ++i) {
        const QStringList step = QString::fromLocal8Bit(steps[i]).split(QLatin1Char(':'));
        const QString &kind = step.at(0);
        if (kind == QLatin1String("pack")) {
            if (packInPlace(dir, step.value(1)) != 0)
                return 1;
            continue;
        }
        const bool exam = kind.startsWith(QLatin1String("exam"));
        platform::dbase::Cursor tb;
        if (exam)
            store::setUpExames(tb);
        else
            store::setUpPacientes(tb);
        tb.setDatabaseFolder(dir);
        if (!tb.open())
            return failed(tb);
        if (kind == QLatin1String("examadd")) {
            if (!tb.append() || !tb.setFieldText(QStringLiteral("IdExame"), step.value(1))
                || !tb.setFieldInt(QStringLiteral("IdPaciente"), 1)
                || !tb.setFieldText(QStringLiteral("OrdenaDesc"), step.value(2)) || !tb.post())
                return failed(tb);
            continue;
        }
        if (kind == QLatin1String("add")) {
            qint32 key = 0;
            if (!store::appendPatientRow(tb, &key)
                || !tb.setFieldText(QStringLiteral("Nome"), step.value(1)) || !tb.post())
                return failed(tb);
            continue;
        }
        if (kind == QLatin1String("setall")) {
            for (int row = 0; row < tb.rowCount(); ++row) {
                if (!tb.moveToRow(row) || !tb.edit()
                    || !tb.setFieldText(step.value(1), step.value(2)) || !tb.post())
                    return failed(tb);
            }
            continue;
        }
        const bool found = exam
            ? tb.locate(QStringLiteral("IdExame"), step.value(1), false)
            : tb.locate(QStringLiteral("IdPaciente"), step.value(1).toInt(), false);
        if (!found)
            return failed(tb);
        if (kind.endsWith(QLatin1String("del"))
                ? !tb.remove()
                : (!tb.edit() || !tb.setFieldText(step.value(2), step.value(3)) || !tb.post()))
            return failed(tb);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::string(argv[1]) == "die-between") {
        platform::dbase::Cursor tb;
        store::setUpPacientes(tb);
        tb.setDatabaseFolder(QString::fromLocal8Bit(argv[2]));
        qint32 key = 0;
        if (!tb.open() || !store::appendPatientRow(tb, &key)
            || !tb.setFieldText(QStringLiteral("Nome"), QString::fromLocal8Bit(argv[3]))) {
            std::fprintf(stderr, "%s\n", qPrintable(tb.lastError()));
            return 1;
        }
        // A row without memo texts takes two writes: the record, then the header.
        int writes = 0;
        platform::dbase::setTableWriteFaultHook([&] {
            if (++writes == 2)
                std::raise(SIGKILL);
            return true;
        });
        // Reaching here means the kill did not strike.
        return tb.post() ? 3 : 1;
    }
    if (argc == 4 && std::string(argv[1]) == "hold") {
        platform::dbase::Cursor tb;
        for (const auto *schema : store::allSchemas()) {
            if (schema->fileName.compare(QString::fromLocal8Bit(argv[3]), Qt::CaseInsensitive) == 0)
                tb.setSchema(*schema);
        }
        tb.setDatabaseFolder(QString::fromLocal8Bit(argv[2]));
        if (!tb.open()) {
            std::fprintf(stderr, "%s\n", qPrintable(tb.lastError()));
            return 1;
        }
        std::printf("open\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) { }
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "write-hold") {
        platform::dbase::Cursor tb;
        store::setUpPacientes(tb);
        tb.setDatabaseFolder(QString::fromLocal8Bit(argv[2]));
        if (!tb.open()) {
            std::fprintf(stderr, "%s\n", qPrintable(tb.lastError()));
            return 1;
        }
        const platform::dbase::Cursor::WriteHold hold(tb);
        qint32 key = 0;
        if (!hold.held() || !store::appendPatientRow(tb, &key)
            || !tb.setFieldText(QStringLiteral("Nome"), QString::fromLocal8Bit(argv[3]))
            || !tb.post()) {
            std::fprintf(stderr, "%s%s\n", qPrintable(hold.error()), qPrintable(tb.lastError()));
            return 1;
        }
        std::printf("held\n");
        std::fflush(stdout);
        while (std::getchar() != EOF) { }
        return 0;
    }
    if (argc == 7 && std::string(argv[1]) == "rename") {
        platform::dbase::Cursor tb;
        store::setUpPacientes(tb);
        tb.setDatabaseFolder(QString::fromLocal8Bit(argv[2]));
        const int id = std::atoi(argv[3]);
        if (!tb.open() || !tb.locate(QStringLiteral("IdPaciente"), std::abs(id), false)
            || (id < 0
                    ? !tb.remove()
                    : (!tb.edit()
                       || !tb.setFieldText(QStringLiteral("Nome"), QString::fromLocal8Bit(argv[4]))
                       || !tb.post()))) {
            std::fprintf(stderr, "%s\n", qPrintable(tb.lastError()));
            return 1;
        }
        return appendPatients(argv[2], std::atoi(argv[5]), argv[6]);
    }
    if (argc == 5 && std::string(argv[1]) == "exam") {
        platform::dbase::Cursor tb;
        store::setUpExames(tb);
        tb.setDatabaseFolder(QString::fromLocal8Bit(argv[2]));
        const QString text = QString::fromLocal8Bit(argv[4]);
        if (!tb.open()
            || !tb.locate(QStringLiteral("IdExame"), QString::fromLocal8Bit(argv[3]), false)
            || (text == QLatin1String("-")
                    ? !tb.remove()
                    : (!tb.edit() || !tb.setFieldText(QStringLiteral("RESPONSAV"), text)
                       || !tb.post()))) {
            std::fprintf(stderr, "%s\n", qPrintable(tb.lastError()));
            return 1;
        }
        return 0;
    }
    if (argc >= 3 && std::string(argv[1]) == "writes")
        return writeSteps(QString::fromLocal8Bit(argv[2]), argc - 3, argv + 3);
    if (argc != 5 || std::string(argv[1]) != "append")
        return 2;
    return appendPatients(argv[2], std::atoi(argv[3]), argv[4]);
}
