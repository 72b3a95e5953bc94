/*
 * Finds the RTF files of the current exam's report and of the report models, checks model names,
 * and supplies the texts, font sizes and page estimate the report editor offers. Paths are worked
 * out on each call from ExamHeader, the exam store or the CONFIG folder; FreeReportPath is defined
 * here but not set here. A model name passes checkModelName before modelFilePath builds a path
 * from it, while modelNames goes the other way, from files to names. parameterCaption and
 * parameterText share one row numbering, so a row moved in one has to move in the other.
 */
#include "reports/free_report.h"

#include "platform/bytes/cp1252.h"
#include "platform/fs/fs.h"
#include "reports/report_record.h"
#include "shell/own_text.h"
#include "shell/ui_text.h"
#include "store/date_checks.h"
#include "store/folder_copies.h"
#include "store/stretch_file.h"

#include <algorithm>

QString FreeReportPath;

namespace reports {

namespace {

using platform::bytes::fieldToQString;

QString configFolder()
{
    return platform::fs::dataPath(platform::fs::ConfigFolder);
}

// "%w.ps" of printf: at most p characters, right-aligned in w (left-aligned with left).
QString fit(const QString &text, int precision, int width = 0, bool left = false)
{
    // The cut comes before the padding: with precision and width 4, "12345" gives "1234" and "72"
    // gives two spaces and "72". At the default width 0 nothing is padded.
    const QString cut = text.left(precision);
    return left ? cut.leftJustified(width, u' ') : cut.rightJustified(width, u' ');
}

// Taking the array by reference keeps its size in the type; a bare pointer does not compile here.
template<std::size_t N>
QString field(const char (&f)[N])
{
    return fieldToQString(f);
}

// Folds the CR LF pair alone; a lone CR or LF stays as it is.
QString lines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

} // namespace

std::optional<QString> freeReportPath(bool makeFolder, QString *error)
{
    const QString storeDir = store::examStorePlace();
    const auto folder = store::examFolderPath(storeDir, ExamHeader);
    if (!folder) {
        if (error)
            *error = examKeyFolderMessage(storeDir, field(ExamHeader.IdExame));
        return std::nullopt;
    }
    // A folder that cannot be made is logged and the path is still returned, so a path in hand
    // does not prove that the folder exists.
    if (makeFolder) {
        QString why;
        if (!platform::fs::makeFolder(*folder, &why))
            qWarning("%s", qPrintable(why)); // the save meets the failure and says it
    }
    // The stem comes from exam data, so the join is checked; a refused name leaves path empty and
    // error names the folder.
    const auto path = platform::fs::checkedJoin(
        *folder, reportFileStem(ExamHeader) + QLatin1String(FreeReportExtension));
    if (!path && error)
        *error = ownText(OwnTextId::NoFreeReportName).arg(*folder);
    return path;
}

ModelNameCheck checkModelName(const QString &name)
{
    // The length counts the bare name without its extension: 8 characters pass, 9 do not.
    if (name.isEmpty() || name.size() > ModelNameMaxChars)
        return ModelNameCheck::Invalid;
    for (const QChar c : name) {
        if (c.unicode() < 32 || c.unicode() == 127 || QStringLiteral("?*\\/:<>|\"").contains(c))
            return ModelNameCheck::Invalid;
    }
    // The device name test takes a char buffer, so it runs on a Windows-1252 copy, held in a local
    // that outlives the call.
    QByteArray copy = platform::bytes::toCp1252(name);
    return IsReservedDeviceName(copy.data()) ? ModelNameCheck::Reserved : ModelNameCheck::Valid;
}

std::optional<QString> modelFilePath(const QString &name)
{
    // Invalid and Reserved both end as nullopt; a caller that must tell them apart asks
    // checkModelName itself.
    if (checkModelName(name) != ModelNameCheck::Valid)
        return std::nullopt;
    const QString fileName = name + QLatin1String(ModelFileExtension);
    // An existing file wins whatever its letter case: with "ABC.RTF" in the folder, the name "abc"
    // leads to that file instead of a second one beside it.
    if (auto existing = platform::fs::findExisting(configFolder(), fileName))
        return existing;
    return platform::fs::checkedJoin(configFolder(), fileName);
}

QStringList modelNames()
{
    QStringList names;
    for (const QString &file :
         platform::fs::listMatching(configFolder(), QLatin1String(ModelFileMask))) {
        const qsizetype dot = file.indexOf(u'.');
        const QString name = dot < 0 ? file : file.left(dot);
        // Of names equal but for letter case, the first one met gives the spelling. The list keeps
        // the order listMatching returns; nothing sorts it here.
        const bool listed = std::any_of(names.cbegin(), names.cend(), [&](const QString &n) {
            return n.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (!name.isEmpty() && !listed)
            names << name;
    }
    return names;
}

QString parameterCaption(int index)
{
    // Rows 0 and 1 share one table text and rows 11 to 14 another; the literal suffix is what
    // tells them apart.
    switch (index) {
    case 0:
        return uiText(413) + QStringLiteral(" SÂQRS"); // "Ângulo"
    case 1:
        return uiText(413) + QStringLiteral(" SÂP");
    case 2:
        return uiText(451); // "Dados Clínicos"
    case 3:
        return uiText(414); // "Estatura"
    case 4:
        return uiText(391); // "Freqüência"
    case 5:
        return uiText(415); // "Idade"
    case 6:
        return uiText(452); // "Medicamentos em Uso"
    case 7:
        return uiText(392); // "Pressão"
    case 8:
        return uiText(242); // "Peso"
    case 9:
        return uiText(237); // "Responsável"
    case 10:
        return uiText(416); // "Ritmo"
    case 11:
        return uiText(417) + QStringLiteral(" P"); // "Segmento"
    case 12:
        return uiText(417) + QStringLiteral(" PR");
    case 13:
        return uiText(417) + QStringLiteral(" QRS");
    case 14:
        return uiText(417) + QStringLiteral(" QT");
    case 15:
        return uiText(418); // "Sexo"
    default:
        return QString();
    }
}

QString parameterText(int index, const TExamHeader &h)
{
    const QString sp = QStringLiteral(" ");
    switch (index) {
    case 0:
        // The value is right-aligned in a column of 4: "45" becomes two spaces and "45" before the
        // unit.
        return QStringLiteral("SÂQRS : ") + fit(field(h.AxisQRS), 4, 4) + QStringLiteral("  ")
            + uiText(124); // "graus"
    case 1:
        return QStringLiteral("SÂP : ") + fit(field(h.AxisP), 4, 4) + QStringLiteral("  ")
            + uiText(124);
    case 2:
        return lines(field(h.ClinicalData));
    case 3:
        // Left-aligned, unlike the axis rows: the padding of a short value falls between the
        // number and the unit.
        return uiText(243) + sp + fit(field(h.Height), 4, 4, true) + QStringLiteral(" m");
    case 4:
        // Cut to 3 characters without padding, so "72" gives "72 bpm".
        return uiText(244) + QStringLiteral(": ") + fit(field(h.HeartRate), 3)
            + QStringLiteral(" bpm");
    case 5: {
        const QString years = field(h.AgeYears);
        const QString months = field(h.AgeMonths);
        // Empty months select the years form, even when years is empty too. With both filled, text
        // 113 joins them; with months alone the years part is left out.
        if (months.isEmpty()) // "Idade:", years, "anos"
            return uiText(112) + sp + years + sp + uiText(241);
        if (!years.isEmpty()) // "anos  e", months, "meses"
            return uiText(112) + sp + years + sp + uiText(113) + sp + months + sp + uiText(114);
        return uiText(112) + sp + months + sp + uiText(114);
    }
    case 6:
        return lines(field(h.Medications));
    case 7:
        return uiText(245) + QStringLiteral(": ") + fit(field(h.SystolicPressure), 3)
            + QStringLiteral(" / ") + fit(field(h.DiastolicPressure), 3) + QStringLiteral(" mmHg");
    case 8: {
        const QString kg = field(h.WeightKg);
        const QString grams = field(h.WeightGrams);
        // The grams follow the comma as stored: kg "70" and grams "500" give "70,500 kg", and
        // grams "850" without kg gives "0,850 kg". Empty grams drop the comma as well.
        if (grams.isEmpty())
            return uiText(242) + QStringLiteral(" : ") + kg + QStringLiteral(" kg");
        if (!kg.isEmpty())
            return uiText(242) + QStringLiteral(" : ") + kg + QStringLiteral(",") + grams
                + QStringLiteral(" kg");
        return uiText(242) + QStringLiteral(" : 0,") + grams + QStringLiteral(" kg");
    }
    case 9:
        return uiText(237) + QStringLiteral(": ") + uiText(247) + field(h.Responsible);
    case 10:
        return uiText(120) + sp + field(h.Rhythm); // "Ritmo:"
    case 11:
        return uiText(246) + QStringLiteral(": ") + field(h.PDuration)
            + QStringLiteral(" ms"); // "Onda P"
    case 12:
        return uiText(417) + QStringLiteral(" PR: ") + field(h.PRInterval) + QStringLiteral(" ms");
    case 13:
        return QStringLiteral("Q R S : ") + fit(field(h.QRSDuration), 4, 4)
            + QStringLiteral("  ms");
    case 14:
        return uiText(417) + QStringLiteral(" QT: ") + field(h.QTInterval) + QStringLiteral(" ms");
    case 15:
        return uiText(109) + sp + field(h.Sex); // "Sexo:"
    default:
        return QString();
    }
}

QList<int> fontSizesFor(const QString &family)
{
    struct Sizes
    {
        const char *family;
        QList<int> sizes;
    };
    // Built at the first call and kept; returning a QList from it shares the elements instead of
    // copying them.
    static const Sizes Table[] = {
        {"Courier", {10, 12, 15}},
        {"Fixedsys", {9}},
        {"System", {10}},
        {"MS Sans Serif", {8, 10, 12, 14, 18, 24}},
        {"MS Serif", {6, 7, 8, 10, 12, 14, 18, 24}},
        {"Small Fonts", {2, 3, 4, 5, 6, 7}},
        {"Terminal", {5, 6, 9, 12, 14}},
    };
    // The match is exact and minds letter case, so "courier" falls through to the general list
    // below.
    for (const Sizes &s : Table) {
        if (family == QLatin1String(s.family))
            return s.sizes;
    }
    return {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
}

int estimatedPages(int contentHeight)
{
    // Whole division plus one: heights 0 and 939 give 1 page, 940 gives 2. A negative height
    // counts as 0, so the result is at least 1.
    return std::max(contentHeight, 0) / FreeReportPixelsPerPage + 1;
}

} // namespace reports
