#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>

// The station's report print options: four bytes, each 0 or 1, stored as they are in
// "CFGLAUDO.DAT" of the CONFIG folder (no header). Shared by all exams and users. Bytes 2 and 3
// exclude each other; both may be 0. User-interface thread.

struct TReportPrintOptions
{
    uint8_t PrintClinicalData; // print the clinical data lines
    uint8_t PrintMedications; // print the medication lines
    uint8_t PrintStretchTable; // print the table of stretches ("Parâmetros Observados")
    uint8_t PrintLatestMeasures; // print the current stretch's measurements

    /// Sets or clears the stretch table; setting it clears the latest measures.
    void setPrintStretchTable(bool on);
    /// Sets or clears the latest measures; setting it clears the stretch table.
    void setPrintLatestMeasures(bool on);
};

inline constexpr std::size_t ReportPrintOptionsSize = 4;

static_assert(sizeof(TReportPrintOptions) == ReportPrintOptionsSize);
static_assert(offsetof(TReportPrintOptions, PrintClinicalData) == 0);
static_assert(offsetof(TReportPrintOptions, PrintMedications) == 1);
static_assert(offsetof(TReportPrintOptions, PrintStretchTable) == 2);
static_assert(offsetof(TReportPrintOptions, PrintLatestMeasures) == 3);

inline constexpr const char *ReportPrintOptionsFileName = "CFGLAUDO.DAT";

/// The options in memory; all 0 at start.
extern TReportPrintOptions ReportPrintOptions;

namespace reports {

/// Reads "CFGLAUDO.DAT" over ReportPrintOptions: its first bytes (at most 4) replace the same
/// bytes, the others keep their values. False when the file does not open (nothing changes).
bool readReportPrintOptions();

/// The report window's reading: the file over the options; a missing file sets all four to 0.
void loadReportWindowPrintOptions();

/// The print road of the exam list: the file over the options (missing: bytes 0 and 1 are 0),
/// then the latest measures are printed and the stretch table not, whatever the file holds.
void loadExamListPrintOptions();

/// Writes all four bytes as "CFGLAUDO.DAT", atomically. On failure the options stay in memory
/// only and the previous file is untouched; error names the file and the reason.
[[nodiscard]] bool saveReportPrintOptions(QString *error = nullptr);

} // namespace reports
