#pragma once

#include "platform/fs/fs.h"

// The write fault seam of fs.h for writers of their own (a rename that puts new files in place),
// and for tests that fail the steps of one path only.
namespace platform::fs {

/// Test seam: as setWriteFaultHook, also told the path each step concerns (the file a write,
/// copy or rename puts in place; the folder a folder sync names). Replaces the other hook.
void setWritePathFaultHook(std::function<bool(WriteStep, const QString &path)> hook);

/// Whether the write fault hook lets step go for path (true without a hook).
bool writeStepAllowed(WriteStep step, const QString &path);

} // namespace platform::fs
