/*
 * Sounds the application's alert, or instead runs a callback held in one function-local static;
 * setting an empty function brings the sound back.
 */
#include "platform/ui/exclamation_beep.h"

#include <QApplication>

namespace platform::ui {

namespace {

std::function<void()> &beepHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void exclamationBeep()
{
    if (beepHook())
        beepHook()();
    else
        QApplication::beep();
}

void setExclamationBeepHook(std::function<void()> hook)
{
    beepHook() = std::move(hook);
}

} // namespace platform::ui
