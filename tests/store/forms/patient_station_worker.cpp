// Another station on the patient form's database folder, in a process of its own:
//   patient_station_worker hold DIR TABLE...   takes the write hold of each table named
//       (Pacientes, Exames), in that order, adds a row to each under its hold, prints "held" and
//       keeps the holds until its input closes (or it is stopped or killed)
#include "platform/dbase/cursor.h"
#include "store/database_tables.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <string>

namespace {

int fail(const QString &why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4 || std::string(argv[1]) != "hold")
        return fail(QStringLiteral("usage: patient_station_worker hold DIR TABLE..."));
    const QString dir = QString::fromLocal8Bit(argv[2]);
    std::deque<platform::dbase::Cursor> tables;
    std::deque<std::unique_ptr<platform::dbase::Cursor::WriteHold>> holds;
    for (int i = 3; i < argc; ++i) {
        const std::string name(argv[i]);
        platform::dbase::Cursor &tb = tables.emplace_back();
        if (name == "Pacientes")
            store::setUpPacientes(tb);
        else if (name == "Exames")
            store::setUpExames(tb);
        else
            return fail(QStringLiteral("no table %1").arg(QString::fromStdString(name)));
        if (!tb.setDatabaseFolder(dir) || !tb.open())
            return fail(tb.lastError());
        holds.push_back(std::make_unique<platform::dbase::Cursor::WriteHold>(tb));
        if (!holds.back()->held())
            return fail(holds.back()->error());
        bool added = false;
        if (name == "Pacientes") {
            qint32 key = 0;
            added = store::appendPatientRow(tb, &key)
                && tb.setFieldText(QStringLiteral("Nome"), QStringLiteral("OUTRA ESTACAO"))
                && tb.post();
        } else {
            added = tb.append()
                && tb.setFieldText(QStringLiteral("IdExame"),
                                   QStringLiteral("260101000000OUTRA001"))
                && tb.post();
        }
        if (!added)
            return fail(tb.lastError());
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) { }
    return 0;
}
