/*
 * Loads list files into combo boxes and list widgets. The four functions read the file first
 * through readEntries and touch the control only when that succeeds, returning false otherwise;
 * the append pair keep the old entries, the refill pair clear them. Signals are blocked during the
 * change, so handlers connected to the control do not run.
 */
#include "shell/forms/list_fill.h"

#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"

#include <QComboBox>
#include <QListWidget>
#include <QSet>
#include <QSignalBlocker>

namespace {

// The entries of a list file; a refused file is told once a run (several lists read it).
std::optional<QStringList> readEntries(const ListFileSpec &spec)
{
    QString refusal;
    auto entries = ReadListFile(spec, &refusal);
    // Kept for the whole run and compared by text: the same refusal is told once, a different one
    // gets its own box.
    static QSet<QString> told;
    if (!refusal.isEmpty() && !told.contains(refusal)) {
        told.insert(refusal);
        platform::ui::messageBox(platform::ui::mainWindow(), refusal, uiText(TextErrorCaption),
                                 platform::ui::MsgIcon::Error);
    }
    return entries;
}

} // namespace

bool AppendListFile(QComboBox *box, const ListFileSpec &spec)
{
    const auto entries = readEntries(spec);
    if (!entries)
        return false;
    const QSignalBlocker quiet(box);
    box->addItems(*entries);
    return true;
}

bool AppendListFile(QListWidget *list, const ListFileSpec &spec)
{
    const auto entries = readEntries(spec);
    if (!entries)
        return false;
    const QSignalBlocker quiet(list);
    list->addItems(*entries);
    return true;
}

bool RefillFromListFile(QComboBox *box, const ListFileSpec &spec)
{
    const auto entries = readEntries(spec);
    if (!entries)
        return false;
    const QSignalBlocker quiet(box);
    box->clear();
    box->addItems(*entries);
    return true;
}

bool RefillFromListFile(QListWidget *list, const ListFileSpec &spec)
{
    const auto entries = readEntries(spec);
    if (!entries)
        return false;
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(*entries);
    return true;
}
