/*
 * Keeps the print choices in one four-byte struct and copies it raw to and from its file in the
 * configuration folder. The two loaders share the same read and differ in how they handle a failed
 * one and in what they force afterwards.
 */
#include "reports/report_print_options.h"

#include "platform/fs/fs.h"
#include "shell/config_record.h"

#include <QByteArray>
#include <QFile>

#include <cstring>

TReportPrintOptions ReportPrintOptions = {};

void TReportPrintOptions::setPrintStretchTable(bool on)
{
    PrintStretchTable = on ? 1 : 0;
    // Switching off leaves the other byte alone: with this byte 0 and the other 1, a call with
    // false changes nothing.
    if (on)
        PrintLatestMeasures = 0;
}

void TReportPrintOptions::setPrintLatestMeasures(bool on)
{
    PrintLatestMeasures = on ? 1 : 0;
    if (on)
        PrintStretchTable = 0;
}

namespace reports {

namespace {

QString optionsPath()
{
    return ConfigFilePath(QString::fromLatin1(ReportPrintOptionsFileName));
}

} // namespace

bool readReportPrintOptions()
{
    QFile f(optionsPath());
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.read(qint64(ReportPrintOptionsSize));
    std::memcpy(&ReportPrintOptions, bytes.constData(), std::size_t(bytes.size()));
    return true;
}

void loadReportWindowPrintOptions()
{
    if (!readReportPrintOptions())
        ReportPrintOptions = TReportPrintOptions {};
}

void loadExamListPrintOptions()
{
    if (!readReportPrintOptions()) {
        ReportPrintOptions.PrintClinicalData = 0;
        ReportPrintOptions.PrintMedications = 0;
    }
    // Set after the read so that they win over the file's bytes; a save made after this writes the
    // forced values too.
    ReportPrintOptions.PrintStretchTable = 0;
    ReportPrintOptions.PrintLatestMeasures = 1;
}

bool saveReportPrintOptions(QString *error)
{
    const QByteArray bytes(reinterpret_cast<const char *>(&ReportPrintOptions),
                           qsizetype(ReportPrintOptionsSize));
    return platform::fs::atomicWriteFile(optionsPath(), bytes, error);
}

} // namespace reports
