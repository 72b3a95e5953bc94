#include "tests/support/forms/forms_support.h"

#include "platform/ui/form.h"
#include "shell/forms/program_forms.h"

#include <QCoreApplication>

namespace testsupport {

Forms::Forms()
{
    platform::ui::setMainWindow(nullptr);
    CreateForms();
}

Forms::~Forms()
{
    DestroyForms();
    platform::ui::setMainWindow(nullptr);
    // Deferred deletes of the windows' children run now, not in the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::unique_ptr<Forms> createForms()
{
    return std::make_unique<Forms>();
}

} // namespace testsupport
