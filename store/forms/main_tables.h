#pragma once

#include <QString>

namespace platform::dbase {
class Cursor;
}

// The patients, exams and stretches table components of the main window, which is also the
// program's data module. The main window hands its cursors over with setMainTables() when it
// creates them; until it does, a set of our own is made on first use (set up as the program
// defines the tables, exams a detail of the patients and stretches a detail of the exams).
// User-interface thread.
struct MainTableSet
{
    platform::dbase::Cursor *tbPacientes = nullptr;
    platform::dbase::Cursor *tbExames = nullptr;
    platform::dbase::Cursor *tbTrechos = nullptr;
};

/// Installs the main window's cursors.
void setMainTables(const MainTableSet &tables);

/// The three cursors (never null).
MainTableSet mainTables();

/// Opens the three tables when the patients table is closed, each pointed at
/// ConfigRecord.DatabaseDir first; false with the reason when one does not open.
[[nodiscard]] bool openMainTables(QString *error = nullptr);
