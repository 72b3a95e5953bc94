#include "shell/text_table.h"

const char *const *CurrentTextTable = Tabportu;

const char *GetText(int n)
{
    if (n < 0 || n >= TextCount)
        return "";
    const char *text = CurrentTextTable[n];
    return text ? text : "";
}

const char *const *TextTableFor(uint8_t language)
{
    switch (language) {
    case 1:
        return Tabespan;
    case 2:
        return Tabingle;
    default:
        return Tabportu;
    }
}

void SelectTextTable(uint8_t language)
{
    CurrentTextTable = TextTableFor(language);
}
