// TALMO: the program entry creates the program's windows in their fixed order and runs the loop.
#include "platform/ui/ui_util.h"
#include "shell/forms/main_form.h"
#include "shell/forms/program_forms.h"

int main(int argc, char **argv)
{
    platform::ui::TApplication app(argc, argv);
    platform::ui::setProgramName(QStringLiteral("TALMO"));

    CreateForms();
    MainForm->show();
    return app.exec();
}
