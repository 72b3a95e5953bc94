#pragma once

#include <functional>

namespace platform::ui {

/// The system's exclamation sound (the alert of exams arriving): QApplication::beep.
void exclamationBeep();

/// Test seam: when set, exclamationBeep calls it instead of sounding.
void setExclamationBeepHook(std::function<void()> hook);

} // namespace platform::ui
