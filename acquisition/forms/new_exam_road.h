#pragma once

class TMainForm;

/// The new-exam command of the main window (its handler cmdMonitClick): from the selected
/// patient through the exam data form and the device set-up to the live monitoring window, and
/// back to form with its timers, the e-mail sender and the session lock.
void RunNewExamRoad(TMainForm &form);
