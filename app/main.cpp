// TALMO: the program entry creates the program's windows in their fixed order and runs the loop.
#include "platform/ui/message_box.h"
#include "platform/ui/ui_util.h"
#include "shell/forms/main_form.h"
#include "shell/forms/program_forms.h"
#include "shell/forms/start_notices.h"
#include "shell/start_checks.h"

int main(int argc, char **argv)
{
    platform::ui::TApplication app(argc, argv);
    platform::ui::setProgramName(QStringLiteral("TALMO"));

    // A data root the settings cannot name is refused before anything is written in it.
    if (const auto refusal = shell::dataRootRefusal()) {
        platform::ui::messageBox(nullptr, *refusal, QStringLiteral("TALMO"),
                                 platform::ui::MsgIcon::Error);
        return 1;
    }

    CreateForms();

    // Data that cannot be written is said at once, not after a form has been typed in.
    (void)shell::warnOfReadOnlyData();
    // So is a station left at the acronym of a new installation where stations share exams.
    (void)shell::warnOfSharedAcronym();

    MainForm->show();
    return app.exec();
}
