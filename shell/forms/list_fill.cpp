#include "shell/forms/list_fill.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>

bool AppendListFile(QComboBox *box, const ListFileSpec &spec)
{
    const auto entries = ReadListFile(spec);
    if (!entries)
        return false;
    const QSignalBlocker quiet(box);
    box->addItems(*entries);
    return true;
}

bool AppendListFile(QListWidget *list, const ListFileSpec &spec)
{
    const auto entries = ReadListFile(spec);
    if (!entries)
        return false;
    const QSignalBlocker quiet(list);
    list->addItems(*entries);
    return true;
}

bool RefillFromListFile(QComboBox *box, const ListFileSpec &spec)
{
    const auto entries = ReadListFile(spec);
    if (!entries)
        return false;
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(*entries);
    return true;
}

bool RefillFromListFile(QListWidget *list, const ListFileSpec &spec)
{
    const auto entries = ReadListFile(spec);
    if (!entries)
        return false;
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(*entries);
    return true;
}
