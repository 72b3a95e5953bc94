/*
 * Answers whether a command may go on and, if not, has already told the user why, so callers only
 * need to stop on false.
 */
#include "shell/forms/require_rights.h"

#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "shell/text_ids.h"
#include "shell/ui_text.h"
#include "shell/users.h"

bool RequireRights(int32_t mask, QWidget *owner)
{
    if (shell::rightsAllow(mask))
        return true;
    platform::ui::messageBox(owner ? owner : platform::ui::mainWindow(), uiText(TextNoRights),
                             uiText(TextErrorCaption));
    return false;
}
