/*
 * Pins the contents of the three language tables and the behaviour of the functions that choose
 * and search them. The table tests read Tabportu, Tabespan and Tabingle directly; the others go
 * through SelectTextTable, which sets the global CurrentTextTable. That choice outlives a test, so
 * each test that switches languages ends on language 0, and one that stopped early could leave
 * another language selected for the next.
 */
#include "shell/text_table.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

TEST(TextTables, PortugueseIsExact)
{
    // Each text goes in with its closing zero, so a character moved from the end of one text to
    // the start of the next still changes the digest.
    QByteArray blob;
    for (int n = 0; n < TextCount; ++n) {
        ASSERT_NE(Tabportu[n], nullptr) << n;
        blob.append(Tabportu[n], qsizetype(std::strlen(Tabportu[n])));
        blob.append('\0');
    }
    EXPECT_EQ(blob.size(), 15632);
    EXPECT_EQ(QCryptographicHash::hash(blob, QCryptographicHash::Sha256).toHex(),
              QByteArray("11e626d1813d0381b175d3a2b5810c96dd2ecd9f5b739b54b4c8405ca1c4a54b"));
}

TEST(TextTables, StructureOfEveryTable)
{
    for (const char *const *table : {Tabportu, Tabespan, Tabingle}) {
        for (int n = 0; n < TextCount; ++n) {
            ASSERT_NE(table[n], nullptr) << n;
            EXPECT_EQ(std::strchr(table[n], '%'), nullptr) << "text " << n << " holds a %";
        }
        // Slots past the last text must stay null, so a text added without raising TextCount is
        // noticed here.
        for (int n = TextCount; n < TextTableSize; ++n)
            EXPECT_EQ(table[n], nullptr) << n;
        EXPECT_NE(std::strstr(table[18], "TALMO.DAT"), nullptr);
        EXPECT_NE(std::strstr(table[563], ".\r\n"), nullptr) << "563 has CR LF";
    }
    EXPECT_STREQ(Tabportu[383], "");
    EXPECT_STREQ(Tabportu[562], "N\343o h\341 RX4+ ou RX8+ conectado!\n Deseja prosseguir?");
    EXPECT_STREQ(Tabespan[562], "No hay RX4+ o RX8+ conectado!\r\nDesea proseguir?");
    EXPECT_STREQ(Tabingle[258], "");
    EXPECT_STREQ(Tabingle[259], "");
    EXPECT_STREQ(Tabingle[343], "");
    EXPECT_STREQ(Tabingle[138], "The section was saved temporarily in TEMPREDE folder!");
    EXPECT_STREQ(Tabportu[58], "O caminho n\343o pode ser nulo nem conter: * ? \" < > |");
}

TEST(TextTables, SelectionByLanguageByte)
{
    struct Case
    {
        uint8_t language;
        const char *const *table;
    };
    // Only 1 and 2 leave Portuguese; the unknown bytes 3 and 255 fall back to it as 0 does.
    const Case cases[]
        = {{0, Tabportu}, {1, Tabespan}, {2, Tabingle}, {3, Tabportu}, {255, Tabportu}};
    for (const Case &c : cases) {
        SelectTextTable(c.language);
        EXPECT_EQ(CurrentTextTable, c.table) << int(c.language);
    }
    SelectTextTable(2);
    EXPECT_STREQ(GetText(16), "Error Message");
    // A number with no text gives the empty string, not a null pointer, which EXPECT_STREQ would
    // tell apart.
    EXPECT_STREQ(GetText(621), "");
    EXPECT_STREQ(GetText(-1), "");
    SelectTextTable(0);
    EXPECT_STREQ(GetText(16), "Mensagem de Erro");
}

// A stored sex is found in the list whatever the language of the station that stored it.
TEST(TextTables, StoredSexInAnyLanguage)
{
    struct Case
    {
        const char *stored;
        int index;
    };
    // Both spellings, Feminino and Femenino, give index 1. The match takes the whole word in its
    // exact case, so "M" and "feminino" give -1.
    const Case cases[] = {{"Masculino", 0}, {"Feminino", 1}, {"Femenino", 1}, {"Male", 0},
                          {"Female", 1},    {"", -1},        {"M", -1},       {"feminino", -1}};
    for (const uint8_t language : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
        SelectTextTable(language);
        for (const Case &c : cases)
            EXPECT_EQ(SexTextIndex(c.stored), c.index) << c.stored << " " << int(language);
    }
    SelectTextTable(0);
}

// A stored yes or no word means the same whatever the language of the station that stored it.
TEST(TextTables, StoredYesOrNoInAnyLanguage)
{
    struct Case
    {
        const char *stored;
        int index;
    };
    const Case cases[] = {{"N\343o", 0}, {"No", 0}, {"Sim", 1},  {"S\355", 1},
                          {"Yes", 1},    {"", -1},  {"nao", -1}, {"DDD", -1}};
    for (const uint8_t language : {uint8_t(0), uint8_t(1), uint8_t(2)}) {
        SelectTextTable(language);
        for (const Case &c : cases)
            EXPECT_EQ(YesNoTextIndex(c.stored), c.index) << c.stored << " " << int(language);
    }
    SelectTextTable(0);
}

// Qt's own dialogs follow the language of the text table (Debian's qt6-translations-l10n).
TEST(TextTables, QtDialogsFollowTheLanguage)
{
    struct Case
    {
        uint8_t language;
        const char *lookIn;
    };
    // Language 2 comes after 1 and again after 0, because "Look in:" is also the source text: it
    // reads right only if the previous translation was really taken away.
    const Case cases[] = {{1, "Ver en:"}, {2, "Look in:"}, {0, "Procurar em:"}, {2, "Look in:"}};
    for (const Case &c : cases) {
        SelectTextTable(c.language);
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:").toStdString(),
                  std::string(c.lookIn))
            << int(c.language);
    }
    SelectTextTable(0);
}
