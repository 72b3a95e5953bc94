#pragma once

#include <cstdint>

class QWidget;

/// The rights check at the head of a guarded command (after it has stopped tmrLogOut): true
/// when login is off or CurrentUser holds one of the bits of mask; otherwise text 489 with
/// caption text 16 in an OK box owned by owner (nullptr: the main window), and false.
bool RequireRights(int32_t mask, QWidget *owner = nullptr);
