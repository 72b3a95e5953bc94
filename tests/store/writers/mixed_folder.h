#pragma once

// An exam folder of an older store that holds two persons' exams of one key (two stations of
// one acronym): MARIA SILVA's and BIA ROCHA's stretch, signed report and free report, side by
// side. Each file's bytes are its own, so a copy or a removal of the wrong one shows.
#include "platform/bytes/fixed_text.h"
#include "reports/report_record.h"
#include "store/exam_header.h"
#include "store/exam_report.h"
#include "store/sample_ring.h"
#include "store/stretch_file.h"
#include "tests/support/test_support.h"

#include <QDir>
#include <QString>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mixedfolder {

struct Person
{
    const char *name;
    const char *birthDate;
    const char *stem; // the stem of the person's report files
    const char *stretch; // the person's stretch file
};

inline const Person Maria {"MARIA SILVA", "05/03/1950", "1_MARIA SILVA_240102101530LOCAL001",
                           "1_MARIA SILVA_ECG 1_1.TEP"};
inline const Person Bia {"BIA ROCHA", "01/02/1990", "2_BIA ROCHA_240102101530LOCAL001",
                         "2_BIA ROCHA_ECG 1_1.TEP"};

inline QString reportName(const Person &p)
{
    return QString::fromLatin1(p.stem) + QStringLiteral(".REP");
}
inline QString freeReportName(const Person &p)
{
    return QString::fromLatin1(p.stem) + QStringLiteral(".RTF");
}

/// The person of p's exam of idExame, as the tables would name it.
inline store::ExamPerson examPerson(const Person &p, const char *idExame)
{
    return {idExame, p.name, p.birthDate};
}

/// A stretch of base's exam for p (base's key and the rest of its header).
inline QByteArray stretchOf(const TExamHeader &base, const Person &p)
{
    TExamHeader h = base;
    platform::bytes::setField(h.PatientName, p.name, true);
    platform::bytes::setField(h.BirthDate, p.birthDate, true);
    return store::buildStretchImage(h, SampleRing, 0);
}

/// A signed report record of p's exam of idExame (none: a record of an older station).
inline QByteArray reportOf(const Person &p, const char *idExame, const char *conclusions)
{
    TReportRecord r {};
    platform::bytes::setField(r.PatientName, p.name);
    platform::bytes::setField(r.BirthDate, p.birthDate);
    platform::bytes::setField(r.IdExame, idExame);
    platform::bytes::setField(r.ExamNumber, "77");
    platform::bytes::setField(r.Responsible, "DR. CARLOS");
    platform::bytes::setField(r.Conclusions, conclusions);
    return QByteArray(reinterpret_cast<const char *>(&r), sizeof r);
}

/// Writes each person's stretch, report and free report of base's exam into folder (made);
/// the files by name with their bytes.
inline std::map<QString, QByteArray> write(const QString &folder, const TExamHeader &base,
                                           const std::vector<const Person *> &persons)
{
    std::map<QString, QByteArray> files;
    const std::string_view key = platform::bytes::fieldView(base.IdExame);
    const std::string id(key);
    for (const Person *p : persons) {
        files[QString::fromLatin1(p->stretch)] = stretchOf(base, *p);
        files[reportName(*p)]
            = reportOf(*p, id.c_str(), (std::string(p->name) + ": RITMO SINUSAL").c_str());
        files[freeReportName(*p)] = QByteArray("{\\rtf1 ") + p->name + "}";
    }
    EXPECT_TRUE(QDir().mkpath(folder));
    for (const auto &[name, bytes] : files)
        EXPECT_TRUE(testsupport::writeFile(QDir(folder).filePath(name), bytes))
            << name.toStdString();
    return files;
}

} // namespace mixedfolder
