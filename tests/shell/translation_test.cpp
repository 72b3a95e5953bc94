// Checks that the Spanish and English tables translate every Portuguese text while keeping the
// shape the using code relies on: accelerator marks, line breaks, padding blanks, no printf
// placeholders, and only the Windows-1252 letters each language needs.
#include "shell/text_table.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace {

// One text number with its exact wording in both translations. A number listed here is left out of
// the shape test below, so its line breaks and letters are held by these strings alone.
struct FixedRow
{
    int n;
    const char *spanish;
    const char *english;
};

// Rows whose wording is fixed as the shipped program had it, some still in Portuguese.
const FixedRow kFixedRows[] = {
    {0, "Versi\363n", "Version"},
    {1, "&Archivo", "&File"},
    {16, "Mensaje de Error", "Error Message"},
    {18, "Error en la abertura del archivo TALMO.DAT!", "Error in opening of TALMO.DAT file!"},
    {23, "Marca", "Mark"},
    {30, "AVISO", "WARNING"},
    {84, " Idioma ", " Language "},
    {85, "Portugu\351s (Brasil)", "Portuguese (Brazil)"},
    {86, "Espa\361ol", "Spanish"},
    {288, "Ingl\351s", "English"},
    {489, "Nivel de acceso no permite ejecutar esta funci\363n!",
     "Access level does not enable this function!"},
    {138,
     "El trecho fue guardado temporalmente en el directorio TEMPREDE!\nPara tener acceso a ese "
     "trecho, encierre y reinicie la sesi\363n!",
     "The section was saved temporarily in TEMPREDE folder!"},
    {258, "o", ""},
    {259, "a. Nombre de la Responsable (hasta 35 caracteres por l\355nea)", ""},
    {343, "a. Nombre de la Indicante (hasta 40 caracteres por l\355nea)", ""},
    {562, "No hay RX4+ o RX8+ conectado!\r\nDesea proseguir?",
     "N\343o h\341 RX4+ ou RX8+ conectado!\n Want to proceed?"},
    {563, "Esta operaci\363n puede demorar algunos minutos.\r\nDesea proseguir?",
     "Esta opera\347\343o pode demorar alguns minutos.\r\nDeseja prosseguir?"},
    {606, " 'Dr' antes da Indica\347\343o ", " 'Dr' antes da Indica\347\343o "},
    {607, " Tipo de Janela ao iniciar ", " Tipo de Janela ao iniciar "},
    {609, "Imediato", "Imediato"},
    {610, "10 minutos", "10 minutes"},
    {611, "30 minutos", "30 minutes"},
    {612, "1 hora", "1 hour"},
    {613, "2 horas", "2 hours"},
    {614, "Nunca", "Never"},
    {617, "Apenas las 6 primeras l\355neas son impresas, las dem\341s no!",
     "Only the first 6 lines are printed, not the other!"},
    {620, "A sigla n\343o pode conter acentua\347\343o ou caracteres fora do padr\343o ASCII",
     "A sigla n\343o pode conter acentua\347\343o ou caracteres fora do padr\343o ASCII"},
};

// Texts that read the same in all three languages (abbreviations, the empty text, words that
// English shares with Portuguese).
const int kSameInAll[] = {148, 155, 247, 250, 383, 442, 462, 577};

// Texts whose Spanish translation is spelled exactly as the Portuguese.
const int kSameInSpanish[] = {
    11,  13,  24,  25,  34,  35,  41,  42,  74,  76,  87,  89,  91,  109, 110, 114, 115, 119, 120,
    127, 134, 141, 176, 178, 182, 192, 197, 199, 218, 230, 234, 238, 242, 244, 245, 246, 260, 268,
    275, 276, 278, 293, 312, 326, 328, 329, 338, 339, 347, 367, 368, 370, 376, 410, 411, 416, 417,
    418, 444, 450, 456, 461, 463, 498, 503, 507, 515, 517, 526, 534, 535, 558, 574, 603, 605};

// Windows-1252 letters a Spanish text may use; English translations are plain ASCII.
constexpr std::string_view kSpanishLetters
    = "\341\351\355\363\372\361\374\301\311\315\323\332\321\277"; // and the opening question mark

// Works on the plain int arrays above through std::begin and std::end. The search is linear, so
// the lists need no sorting.
template<typename Range>
bool contains(const Range &range, int n)
{
    return std::find(std::begin(range), std::end(range), n) != std::end(range);
}

bool isFixedRow(int n)
{
    return std::any_of(std::begin(kFixedRows), std::end(kFixedRows),
                       [n](const FixedRow &row) { return row.n == n; });
}

// The features of a text that a translation must keep in number. Positions are not compared, so an
// accelerator mark may sit on another letter as long as there are as many.
struct Shape
{
    size_t ampersands = 0;
    size_t lineFeeds = 0; // every LF, with or without a CR before it
    size_t crLf = 0;
    size_t leadingBlanks = 0;
    size_t trailingBlanks = 0;
    // The defaulted comparison takes in each field, so a field added here is compared at once;
    // describe must be extended by hand to show it.
    bool operator==(const Shape &) const = default;
};

// Measures one text. For " Idioma " it gives one leading and one trailing blank: the size is 8 and
// the last other character is at 6, so 8 - 1 - 6 = 1.
Shape shapeOf(std::string_view text)
{
    Shape s;
    s.ampersands = size_t(std::count(text.begin(), text.end(), '&'));
    s.lineFeeds = size_t(std::count(text.begin(), text.end(), '\n'));
    // The search goes on two bytes further, past the pair just counted. Each pair was also counted
    // as a line feed above, so a text with one CR LF has lineFeeds 1 and crLf 1, while a bare LF
    // gives 1 and 0.
    for (size_t pos = text.find("\r\n"); pos != std::string_view::npos;
         pos = text.find("\r\n", pos + 2))
        ++s.crLf;
    const size_t first = text.find_first_not_of(' ');
    // A text of blanks alone counts them all as leading and none as trailing, so three blanks give
    // 3 and 0 rather than being counted twice. The empty text gives 0 and 0.
    s.leadingBlanks = first == std::string_view::npos ? text.size() : first;
    const size_t last = text.find_last_not_of(' ');
    s.trailingBlanks = last == std::string_view::npos ? 0 : text.size() - 1 - last;
    return s;
}

// Spells out the counts for the failure message, since the two shapes would otherwise have to be
// worked out from the texts by hand.
std::string describe(const Shape &s)
{
    return "& " + std::to_string(s.ampersands) + ", LF " + std::to_string(s.lineFeeds) + ", CR LF "
        + std::to_string(s.crLf) + ", leading " + std::to_string(s.leadingBlanks) + ", trailing "
        + std::to_string(s.trailingBlanks);
}

} // namespace

TEST(Translations, FixedRowsAreExact)
{
    for (const FixedRow &row : kFixedRows) {
        EXPECT_STREQ(Tabespan[row.n], row.spanish) << "Spanish text " << row.n;
        EXPECT_STREQ(Tabingle[row.n], row.english) << "English text " << row.n;
    }
    // The number 27 is used again in the count that closes the next test, so adding a fixed row
    // means changing both.
    EXPECT_EQ(std::size(kFixedRows), 27u);
}

TEST(Translations, EveryOtherTextIsTranslatedWithThePortugueseShape)
{
    struct Language
    {
        const char *name;
        const char *const *table;
        // Chooses the rules for the table: with it set, kSameInSpanish applies and the letters of
        // kSpanishLetters are allowed.
        bool spanish;
    };
    const Language languages[] = {{"Spanish", Tabespan, true}, {"English", Tabingle, false}};
    int checked = 0;
    for (const Language &lang : languages) {
        for (int n = 0; n < TextCount; ++n) {
            if (isFixedRow(n))
                continue;
            // This must stop the test, because building a string_view from a null pointer on the
            // lines below is undefined.
            ASSERT_NE(lang.table[n], nullptr) << lang.name << " text " << n;
            const std::string_view pt = Tabportu[n];
            const std::string_view text = lang.table[n];
            // The lists give leave to be equal, they do not demand it: a listed text that differs
            // from the Portuguese passes too. Number 11 may be equal in Spanish but not in
            // English, while 148 may be equal in both.
            const bool mayEqual
                = contains(kSameInAll, n) || (lang.spanish && contains(kSameInSpanish, n));
            if (!mayEqual) {
                EXPECT_NE(text, pt) << lang.name << " text " << n << " is still Portuguese";
            }
            EXPECT_EQ(shapeOf(text), shapeOf(pt))
                << lang.name << " text " << n << ": " << describe(shapeOf(text))
                << " but Portuguese has " << describe(shapeOf(pt));
            EXPECT_EQ(text.find('%'), std::string_view::npos) << lang.name << " text " << n;
            for (const char c : text) {
                // Plain char may be signed, and then a letter such as \341 would be negative and
                // never reach 0x80; the cast gives its byte value 225.
                const auto byte = static_cast<unsigned char>(c);
                if (byte >= 0x80) {
                    // For English the first half is false, so any byte from 0x80 up fails whatever
                    // letter it is.
                    EXPECT_TRUE(lang.spanish && kSpanishLetters.find(c) != std::string_view::npos)
                        << lang.name << " text " << n << " holds byte " << int(byte);
                } else if (byte < 0x20) {
                    // Line breaks are the only control bytes let through; a tab fails.
                    EXPECT_TRUE(c == '\n' || c == '\r')
                        << lang.name << " text " << n << " holds control byte " << int(byte);
                }
            }
            ++checked;
        }
    }
    // Proves that no text was skipped beyond the fixed rows. It also catches a number listed twice
    // in kFixedRows: 27 rows would then cover 26 texts, and the count would come out 2 too high.
    EXPECT_EQ(checked, 2 * (TextCount - 27));
}

TEST(Translations, MessagesQuoteTheTranslatedButtonCaptions)
{
    // A message that names a button must name it as the button reads in that language (the
    // caption without its accelerator mark).
    struct Case
    {
        int message;
        int button;
    };
    // Message 382 names two buttons, 39 and 40, so it stands here twice.
    const Case cases[] = {{619, 378}, {215, 196}, {382, 39}, {382, 40}};
    for (const char *const *table : {Tabespan, Tabingle}) {
        for (const Case &c : cases) {
            std::string caption = table[c.button];
            // std::remove only moves the kept characters forward; the erase cuts off the rest. A
            // caption like "&File" is thus looked for as "File".
            caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
            EXPECT_NE(std::string_view(table[c.message]).find(caption), std::string_view::npos)
                << "text " << c.message << " does not name button text " << c.button << " \""
                << caption << "\"";
        }
    }
}
