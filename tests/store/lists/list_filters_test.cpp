/*
 * Checks the filter texts of the exam and patient lists and the look of each exam state, without
 * opening a table or a form. Each test feeds a table of cases to the function it covers and
 * compares the results exactly, so blanks, brackets and quotes count as part of the expected text.
 */
#include "store/list_filters.h"

#include <gtest/gtest.h>

using B = ExamStatusButton;

// Conditions follow a fixed order: status, referrer, origin, dates. A referrer that starts with an
// asterisk adds none, and a quote is doubled: D'Avila becomes 'D''Avila*'.
TEST(ExamListFilters, PageStates)
{
    struct Case
    {
        B button;
        const char *referrer, *origin;
        // When false, the dates passed below leave no condition.
        bool dates;
        const char *expected;
    };
    const Case cases[] = {
        {B::Todos, "", "", false, "(ESTADO <> 5555)"},
        {B::SemLaudo, "", "", false, "(Responsav = '' OR Responsav = NULL) AND (ESTADO <> 5555)"},
        {B::ComLaudo, "", "", false,
         "(Responsav <> '' AND Responsav <> NULL) AND (ESTADO <> 5555)"},
        {B::Externos, "", "EST", false, "(ESTADO = 5555) AND (ORIGEM = 'EST*')"},
        {B::Todos, "", "EST", false, "(ESTADO <> 5555) AND (ORIGEM = 'EST*')"},
        {B::Todos, "*Silva", "", false, "(ESTADO <> 5555)"},
        {B::Todos, "D'Avila", "", false, "(ESTADO <> 5555) AND (Indicacao = 'D''Avila*')"},
        {B::SemLaudo, "Dr X", "LOCAL", true,
         "(Responsav = '' OR Responsav = NULL) AND (ESTADO <> 5555) AND (Indicacao = 'Dr X*') AND "
         "(ORIGEM = 'LOCAL*') AND (Data >= '01/01/2026')AND (Data <= '31/12/2026')"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FilterLine(c.button, c.referrer, c.origin, c.dates, "01/01/2026", "31/12/2026"),
                  QString::fromLatin1(c.expected));
    // Alone, the status condition comes without brackets.
    EXPECT_EQ(StatusButtonFilter(B::Todos), "ESTADO <> 5555");
    EXPECT_EQ(StatusButtonFilter(B::Externos), "ESTADO = 5555");
}

// A document number outranks the names: "maria" with "123" searches only RG, or Ident1 with the
// first flag. The fourth text needs the second flag for CPF or Ident2; without it, "9" searches
// RG.
TEST(PatientSearchFilter, PrecedenceAndQuoting)
{
    struct Case
    {
        PatientSearch search;
        const char *expected;
    };
    const Case cases[] = {
        {{"", "", "", "", false, false}, ""},
        {{"*", "", "", "", false, false}, ""},
        {{"maria", "", "", "", false, false}, "Nome = 'maria*'"},
        {{"", "silva", "", "", false, false}, "Sobrenome = 'silva*'"},
        {{"maria", "silva", "", "", false, false}, "Nome = 'maria*' AND Sobrenome = 'silva*'"},
        {{"maria", "", "123", "", false, false}, "RG = '123*'"},
        {{"maria", "", "123", "", true, false}, "Ident1 = '123*'"},
        {{"", "", "", "9", false, true}, "CPF = '9*'"},
        {{"", "", "", "9", true, true}, "Ident2 = '9*'"},
        {{"", "", "", "9", true, false}, "RG = '9*'"},
        {{"O'Hara", "", "", "", false, false}, "Nome = 'O''Hara*'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PatientFilter(c.search), QString::fromLatin1(c.expected));
}

// The centre flag changes only the colour of state 2. With 0x8000 added, 2 turns white but 3 keeps
// its colour.
TEST(ExamStates, TextAndColour)
{
    struct Case
    {
        int32_t estado;
        bool centre;
        const char *text;
        uint32_t colour;
    };
    const Case cases[] = {
        {0, false, "Conclu\355do    ", 0x008000}, {7, false, "Conclu\355do    ", 0x008000},
        {1, false, "Enviando... ", 0x2F5FFF},     {2, false, "Sem Laudo ", 0xC0C000},
        {2, true, "Sem Laudo ", 0x2F5FFF},        {0x8002, false, "Sem Laudo ", 0xFFFFFF},
        {3, false, "Em an\341lise  ", 0x800080},  {0x8003, false, "Em an\341lise  ", 0x800080},
        {4, false, "Env. laudo   ", 0xC0C000},    {5555, false, "Externo      ", 0xFF00FF},
    };
    for (const Case &c : cases) {
        const ExamStateLook look = ExamStateAppearance(c.estado, c.centre);
        EXPECT_STREQ(look.text, c.text) << c.estado;
        EXPECT_EQ(look.colour, c.colour) << c.estado;
    }
}
