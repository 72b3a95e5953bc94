/*
 * Chooses the text table in use and looks texts up in it. SelectTextTable switches the table
 * together with Qt's own translations, while the two index functions search all three tables,
 * independent of the current choice.
 */
#include "shell/text_table.h"

#include "shell/qt_translations.h"
#include "shell/text_ids.h"

#include <initializer_list>

const char *const *CurrentTextTable = Tabportu;

const char *GetText(int n)
{
    // The null entries from 621 on are refused here too.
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
    SelectQtTranslations(language);
}

int SexTextIndex(std::string_view stored)
{
    for (const char *const *table : {Tabportu, Tabespan, Tabingle}) {
        for (int n : {TextMale, TextFemale}) {
            // The null test comes first because a string_view cannot be compared with a null
            // pointer.
            if (table[n] && stored == table[n])
                return n - TextMale;
        }
    }
    return -1;
}

int YesNoTextIndex(std::string_view stored)
{
    for (const char *const *table : {Tabportu, Tabespan, Tabingle}) {
        for (int n : {TextNo, TextYes}) {
            if (table[n] && stored == table[n])
                return n - TextNo;
        }
    }
    return -1;
}
