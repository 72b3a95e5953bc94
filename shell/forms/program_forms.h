#pragma once

// The program's windows as the program starts them: created in their fixed order (the main
// window first, as it owns the tables the others read), each into its global instance.

/// Creates every window of the program into its global instance, in the program's order.
void CreateForms();

/// Deletes the windows CreateForms made (or any of them still there), last created first, and
/// clears their global instances.
void DestroyForms();
