#pragma once

#include "shell/list_file.h"

class QComboBox;
class QListWidget;

// Filling list controls from the CONFIG list files. A list is cleared first only when its file
// opens; a missing file leaves it as it is.

/// Appends the entries of the list file to box; false (box untouched) when the file is missing.
bool AppendListFile(QComboBox *box, const ListFileSpec &spec);

/// Same for a list widget.
bool AppendListFile(QListWidget *list, const ListFileSpec &spec);

/// Clears box and fills it with the file's entries, when the file opens.
bool RefillFromListFile(QComboBox *box, const ListFileSpec &spec);

/// Clears list and fills it with the file's entries, when the file opens.
bool RefillFromListFile(QListWidget *list, const ListFileSpec &spec);
