#pragma once

#include "platform/fs/fs.h"

// The write fault seam of fs.h for writers of their own (a rename that puts new files in place).
namespace platform::fs {

/// Whether the write fault hook lets step go (true without a hook).
bool writeStepAllowed(WriteStep step);

} // namespace platform::fs
