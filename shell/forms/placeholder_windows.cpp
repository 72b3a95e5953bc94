/*
 * Turns a menu or button caption into a plain command name, puts it in a sentence in the
 * configured language and shows that in a box. The three functions call one another from the last
 * up to the first, so callers pass the raw caption.
 */
#include "shell/forms/placeholder_windows.h"

#include "platform/ui/message_box.h"
#include "shell/config_record.h"

QString CommandName(const QString &caption)
{
    // The accelerator sign goes ("&&" stands for one "&"), and so do a trailing ellipsis and
    // colon: the message names the command, not the dialog it would open.
    QString name;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // "A&&B" gives "A&B": the first sign is skipped and the second is added. A lone sign at
        // the very end is dropped.
        if (caption[i] == u'&' && i + 1 < caption.size()) {
            ++i;
            name += caption[i];
        } else if (caption[i] != u'&') {
            name += caption[i];
        }
    }
    name = name.trimmed();
    // A loop, since endings can be mixed: "Abrir...:" gives "Abrir".
    while (name.endsWith(u'.') || name.endsWith(u'\u2026') || name.endsWith(u':'))
        name.chop(1);
    // Trimmed again for a blank before the dots, as in "Abrir ...".
    return name.trimmed();
}

QString NotAvailableText(const QString &command)
{
    switch (ConfigRecord.Language) {
    case 1:
        return QStringLiteral("%1: funci\u00f3n a\u00fan no disponible en esta versi\u00f3n.")
            .arg(CommandName(command));
    case 2:
        return QStringLiteral("%1: not available in this version yet.").arg(CommandName(command));
    default:
        return QStringLiteral(
                   "%1: fun\u00e7\u00e3o ainda n\u00e3o dispon\u00edvel nesta vers\u00e3o.")
            .arg(CommandName(command));
    }
}

void ShowNotAvailable(QWidget *owner, const QString &what)
{
    platform::ui::messageBox(owner, NotAvailableText(what), QStringLiteral("TALMO"),
                             platform::ui::MsgIcon::Information);
}
