#include "shell/forms/start_notices.h"

#include "platform/ui/message_box.h"
#include "shell/start_checks.h"

namespace shell {

bool warnOfReadOnlyData()
{
    const QStringList places = readOnlyDataPlaces();
    if (places.isEmpty())
        return false;
    platform::ui::messageBox(nullptr, readOnlyNotice(places), QStringLiteral("TALMO"),
                             platform::ui::MsgIcon::Warning);
    return true;
}

} // namespace shell
