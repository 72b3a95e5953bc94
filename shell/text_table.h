#pragma once

#include <cstdint>
#include <string_view>

// The three user-interface text tables. Text N has the same role in every table; texts are
// NUL-terminated Windows-1252 and never hold a format placeholder (never pass one to printf).

inline constexpr int TextCount = 621; // texts 0 to 620
inline constexpr int TextTableSize = 625; // followed by four null entries

using TextTable = const char *const[TextTableSize];

extern const char *const Tabportu[TextTableSize];
extern const char *const Tabespan[TextTableSize];
extern const char *const Tabingle[TextTableSize];

/// The table in use; always one of the three.
extern const char *const *CurrentTextTable;

/// Text n (0 to 620) of the current table; an empty text for a number outside the table.
const char *GetText(int n);

/// Points CurrentTextTable at the table of a language byte: 1 Spanish, 2 English, else Portuguese.
void SelectTextTable(uint8_t language);

/// The table of a language byte (same rule), without selecting it.
const char *const *TextTableFor(uint8_t language);

/// The list position of a stored sex: 0 for text 110 ("Masculino") and 1 for text 111
/// ("Feminino") of any of the three tables, since a record keeps the language of the station
/// that wrote it; -1 for anything else.
int SexTextIndex(std::string_view stored);

/// The meaning of a stored yes or no word: 0 for text 71 ("Não") and 1 for text 72 ("Sim") of
/// any of the three tables, since a record keeps the language of the station that wrote it; -1
/// for anything else (an empty text included).
int YesNoTextIndex(std::string_view stored);
