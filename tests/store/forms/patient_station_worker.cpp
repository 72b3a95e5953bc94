// Another station on the patient form's database folder, in a process of its own:
//   patient_station_worker hold DIR TABLE...   takes the write hold of each table named
//       (Pacientes, Exames), in that order, adds a row to each under its hold, prints "held" and
//       keeps the holds until its input closes (or it is stopped or killed)
//   patient_station_worker remove DIR IDPACIENTE [NAME BIRTH]
//       "Excluir Paciente" of that patient; with NAME, then "Novo Paciente" of that person (born
//       on BIRTH, dd/mm/yyyy); prints "removed" (and "registered N")
//   patient_station_worker register DIR NAME BIRTH [pause]
//       "Novo Paciente" of that person as the patient form's OK stores it: the duplicate check,
//       then the save; with pause, stopped before its first table write (prints "paused" and
//       reads a line); prints "registered N" or "duplicate"
//   patient_station_worker rounds DIR N
//       N rounds of "Novo Paciente": round K waits for a line, then registers "PESSOA K" born
//       01/01/1970 and prints "round K"
#include "platform/bytes/cp1252.h"
#include "platform/bytes/fixed_text.h"
#include "platform/dbase/cursor.h"
#include "platform/dbase/table.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/exam_removal.h"
#include "store/patient_entry.h"

#include <cstdio>
#include <deque>
#include <iostream>
#include <memory>
#include <string>

namespace {

int fail(const QString &why)
{
    std::fprintf(stderr, "%s\n", qPrintable(why));
    return 1;
}

// "Novo Paciente" of a person as the form's OK stores it; false with why on a failure.
bool registerPerson(platform::dbase::Cursor &tb, const char *name, const char *birth, QString *why)
{
    TExamHeader h {};
    platform::bytes::setField(h.PatientName, name);
    platform::bytes::setField(h.BirthDate, birth);
    platform::bytes::setField(h.Sex, "Feminino");
    const std::optional<bool> duplicate = store::isDuplicatePatient(tb, h, why);
    if (!duplicate)
        return false;
    qint32 key = 0;
    const store::PatientSave saved
        = *duplicate ? store::PatientSave::Duplicate : store::registerNewPatient(tb, h, &key, why);
    if (saved == store::PatientSave::Failed)
        return false;
    if (saved == store::PatientSave::Duplicate)
        std::printf("duplicate\n");
    else
        std::printf("registered %d\n", key);
    std::fflush(stdout);
    return true;
}

int stations(int argc, char **argv)
{
    const std::string mode(argv[1]);
    const QString dir = QString::fromLocal8Bit(argv[2]);
    platform::dbase::Cursor tbPacientes, tbExames, tbTrechos;
    store::setUpPacientes(tbPacientes);
    store::setUpExames(tbExames);
    store::setUpTrechos(tbTrechos);
    for (platform::dbase::Cursor *c : {&tbPacientes, &tbExames, &tbTrechos}) {
        if (!c->setDatabaseFolder(dir) || !c->open())
            return fail(c->lastError());
    }
    QString why;
    if (mode == "remove" && (argc == 4 || argc == 6)) {
        if (!tbExames.setMaster(&tbPacientes, QStringLiteral("IdPaciente"))
            || !tbTrechos.setMaster(&tbExames, QStringLiteral("IdExame")))
            return fail(tbExames.lastError() + tbTrechos.lastError());
        if (!tbPacientes.locate(QStringLiteral("IdPaciente"), std::atoi(argv[3]), false))
            return fail(QStringLiteral("no patient row"));
        const store::StoreTables tables {tbPacientes, tbExames, tbTrechos};
        if (!store::RemovePatientWithExams(tables, [](const QString &text, const QString &) {
                std::printf("%s\n", qPrintable(text));
            }))
            return fail(QStringLiteral("not removed"));
        std::printf("removed\n");
        std::fflush(stdout);
        if (argc == 6 && !registerPerson(tbPacientes, argv[4], argv[5], &why))
            return fail(why);
        return 0;
    }
    if (mode == "register" && (argc == 5 || argc == 6)) {
        if (argc == 6) {
            platform::dbase::setTableWriteFaultHook([paused = false]() mutable {
                if (!paused) {
                    paused = true;
                    std::printf("paused\n");
                    std::fflush(stdout);
                    std::string line;
                    std::getline(std::cin, line);
                }
                return true;
            });
        }
        return registerPerson(tbPacientes, argv[3], argv[4], &why) ? 0 : fail(why);
    }
    if (mode == "rounds" && argc == 4) {
        for (int k = 1; k <= std::atoi(argv[3]); ++k) {
            std::string line;
            if (!std::getline(std::cin, line))
                return fail(QStringLiteral("no go"));
            const std::string name = "PESSOA " + std::to_string(k);
            if (!registerPerson(tbPacientes, name.c_str(), "01/01/1970", &why))
                return fail(why);
            std::printf("round %d\n", k);
            std::fflush(stdout);
        }
        return 0;
    }
    return fail(QStringLiteral("usage: see the comment at the top of patient_station_worker.cpp"));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::string(argv[1]) != "hold")
        return stations(argc, argv);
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
