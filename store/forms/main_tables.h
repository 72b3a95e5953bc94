#pragma once

#include "platform/dbase/cursor.h"

#include <QObject>

// The main window's data module: the four table cursors of the program (patients, exams,
// stretches, users) with the patients page's links. The main window owns it; its members
// tbPacientes, tbExames, tbTrechos and tbUsers point here.
class TMainTables : public QObject
{
public:
    /// The cursors set up on their schemas (not yet opened): the exams follow the selected
    /// patient and leave the external exams out; the stretches follow the selected exam.
    explicit TMainTables(QObject *parent = nullptr);

    platform::dbase::Cursor tbPacientes;
    platform::dbase::Cursor tbExames;
    platform::dbase::Cursor tbTrechos;
    platform::dbase::Cursor tbUsers;
};
