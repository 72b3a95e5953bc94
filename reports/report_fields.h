#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>

// The report window's texts as they go into the ReportRecord, and the memo lines that the
// printed report page takes. User-interface thread.

/// The texts of the report window's controls that StoreReportFields reads, as the controls
/// hold them (memo line ends either "\n" or CR LF).
struct ReportFormTexts
{
    QString title; // cbTitulo
    QString examNumber; // edNExame
    QString referrer; // cbIndicacao
    QString ageYears; // medIdade
    QString ageMonths; // medMeses
    QString weightKg; // medPeso
    QString weightGrams; // medGramas
    QString pacemaker; // edMarcapasso
    QString implantDate; // medDataImplan without its mask literals: six digits or empty
    QString height; // medEstatura with its mask literal, "0,99"
    QString clinicalData; // mmDadosClinicos
    QString medications; // mmMedicamentos
    QString conclusions; // mmConCom
    QString responsible; // cbResponsavel
};

enum class StoreReportResult {
    Stored,
    /// Stored as well, but the implant date typed is not a valid DDMMYY date: the window shows
    /// text 226 under the caption text 16 (the save checks refuse it later).
    InvalidImplantDate,
};

/// Copies the window's texts into ReportRecord: title, exam number, referrer, age, weight; the
/// pacemaker (an empty text or text 71 of any language stores a no word and keeps the type and
/// implant date; anything else stores a yes word, the text as the type and the implant date; a
/// stored word of any language that already means the same is kept, else this language's text
/// 71 or 72 is stored); height, the three
/// memos (line ends stored as CR LF) and the responsible physician. Each text is stored in
/// Windows-1252, NUL-terminated, cut to its field's width minus one.
StoreReportResult StoreReportFields(const ReportFormTexts &texts);

/// The memo lines that the printed report page takes: texts 0..3 the first clinical-data lines,
/// 4..6 the first medication lines, 7..12 the first conclusion lines; counts 0..2 the number
/// of lines of each memo (not capped). A slot whose line does not exist keeps its text.
struct TPrintedReportLines
{
    QString Texts[13];
    int Counts[3];
};

extern TPrintedReportLines PrintedReportLines;

namespace reports {

/// The three memos whose lines PrintedReportLines carries, with the lines each may print.
enum class ReportMemo { ClinicalData = 0, Medications = 1, Conclusions = 2 };
inline constexpr int PrintedLineLimit[3] = {4, 3, 6};
inline constexpr int PrintedLineFirst[3] = {0, 4, 7};

/// Fills PrintedReportLines from the memos' lines as the controls break them (their own line
/// ends and their word wrap): the counts, then the first 4, 3 and 6 lines as far as they exist.
void fillPrintedReportLines(const QStringList &clinicalData, const QStringList &medications,
                            const QStringList &conclusions);

/// The lines the page prints of one memo: the first min(count, limit) texts of its slots.
QStringList printedLines(ReportMemo memo);

/// A memo field of the record as the control shows it: Windows-1252 decoded, CR LF as "\n".
QString recordMemoText(const char *field, std::size_t n);

template<std::size_t N>
QString recordMemoText(const char (&field)[N])
{
    return recordMemoText(field, N);
}

} // namespace reports
