#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Checks of the data root before the program works on it.
namespace shell {

/// Why the data root cannot be used, or nullopt: its path has a character that Windows-1252
/// lacks, and the settings (which hold the store's folders in that code page) could not name
/// it. In the language of the settings file when it can be read (the settings are not loaded
/// yet), else Portuguese. Nothing is written on the way.
std::optional<QString> dataRootRefusal();

/// The places of the data that this account cannot write: the data root, the database folder
/// of the settings and its patients table, as far as they exist. Empty when all are writable.
QStringList readOnlyDataPlaces();

/// The start-up notice for those places.
QString readOnlyNotice(const QStringList &places);

} // namespace shell
