#pragma once

#include <memory>

namespace testsupport {

/// The program's windows for a window test: made as the program makes them (CreateForms, the
/// main window's order) and deleted, their global instances cleared, when this goes. Make it
/// after the data root is ready, as the main window opens its tables when it is created.
class Forms
{
public:
    Forms();
    ~Forms();
    Forms(const Forms &) = delete;
    Forms &operator=(const Forms &) = delete;
};

/// The program's windows, created in the program's order.
[[nodiscard]] std::unique_ptr<Forms> createForms();

} // namespace testsupport
