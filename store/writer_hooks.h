#pragma once

#include <QString>

#include <functional>

namespace platform::dbase {
class Cursor;
}

namespace store {

/// The main window's table components tbPacientes, tbExames and tbTrechos, which the store's
/// writers work on (the main window passes its own).
struct StoreTables
{
    platform::dbase::Cursor &tbPacientes;
    platform::dbase::Cursor &tbExames;
    platform::dbase::Cursor &tbTrechos;
};

/// What the store's writers ask of the windows and of the exchange, which live in the layers
/// above the store: store/forms/store_writers.h binds the program's own, tests may bind
/// others. A member left empty does nothing (no message shown, no package built).
struct WriterHooks
{
    /// A modal message box with an OK button and no owner window (decoded texts).
    std::function<void(const QString &text, const QString &caption)> message;
    /// The network notice frmAvisoRede: made visible and repainted, or hidden.
    std::function<void()> showNetworkNotice;
    std::function<void()> hideNetworkNotice;
    /// Position of its bar pbGravaRede (0..100).
    std::function<void(int position)> networkProgress;
    /// The wait cursor on, and the cursor it replaced back.
    std::function<void()> setWaitCursor;
    std::function<void()> restoreCursor;
    /// Waits ms milliseconds keeping the windows painted.
    std::function<void(int ms)> pause;
    /// Marks the exam folder parent\folderName complete ("OK.TXT", written last) and packs a
    /// copy of its files into parent\folderName.ZIP, which gets that name by one rename
    /// (replacing an older package); the folder keeps its files. False with error when the
    /// marker or the package cannot be made; nothing is published then.
    std::function<bool(const QString &parent, const QString &folderName, QString *error)>
        packInboxFolder;
    /// The patient filter was switched off to append a patient: the patients page empties its
    /// search edits.
    std::function<void()> patientFilterSwitchedOff;
};

} // namespace store
