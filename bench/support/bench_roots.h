#pragma once

#include <QString>

#include <functional>

// Data roots and the program's windows for the benchmarks that measure the main window over a
// store of many exams.

namespace benchsupport {

/// What differs between the benchmarks' exam rows: exam i's responsible physician and state.
struct ExamColumns
{
    std::function<QString(int i)> responsible;
    std::function<int(int i)> state;
};

/// Makes the data root at root: its folders and the four tables in "DADOS", patients 1 to
/// patients and exams 0 .. exams-1 of them. Exam i has the id 250101000000 + i followed by
/// "LOCAL001", the number i, 01/02/26 10:00, patient 1 + i % patients and the columns' physician
/// and state. Prints how long the fill took; false with the reason on stderr.
[[nodiscard]] bool makeExamRoot(const QString &root, int exams, const ExamColumns &columns,
                                const char *bench, int patients = 1000);

/// The program's windows on root and the main window shown at 1280 x 1000, past its first
/// activation and the login window ("Iniciar" is pressed whenever it is up); the caller ends
/// with DestroyForms. False, said on stderr and the windows gone, when it has not started
/// within 30 s.
[[nodiscard]] bool startMainWindow(const QString &root, const char *bench);

} // namespace benchsupport
