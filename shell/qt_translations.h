#pragma once

#include <cstdint>

/// Installs Qt's own translations (file dialogs, standard menus) for a language byte, as the
/// text tables choose: 1 Spanish, 2 English (Qt's own language: none installed), else Portuguese
/// of Brazil. Without a running application, or without the translation files, Qt stays English.
void SelectQtTranslations(uint8_t language);
