/*
 * Decides on two warnings at start, shows each in its own box and reports whether it was shown;
 * neither stops the start.
 */
#include "shell/forms/start_notices.h"

#include "platform/bytes/cp1252.h"
#include "platform/ui/message_box.h"
#include "shell/config_record.h"
#include "shell/start_checks.h"
#include "shell/system_checks.h"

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

bool warnOfSharedAcronym()
{
    // The station name is stored as Windows-1252 bytes, so it is decoded for the check. Any
    // NetworkMode other than 0 counts as network operation.
    if (!mayShareDefaultAcronym(platform::bytes::fieldToQString(ConfigRecord.StationName),
                                ConfigRecord.NetworkMode != 0, ConfigRecord.TelemedMode))
        return false;
    platform::ui::messageBox(nullptr, sharedAcronymNotice(ConfigRecord.Language),
                             QStringLiteral("TALMO"), platform::ui::MsgIcon::Warning);
    return true;
}

} // namespace shell
