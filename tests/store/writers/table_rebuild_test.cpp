// Making the tables again from the exam store: what a fixture store gives in the tables (as
// python3-dbfread reads them) and in "FALHABD.LOG", and what "Reconstruir Listas" leaves when
// it is refused.
#include "platform/dbase/table.h"

#include "platform/bytes/fixed_text.h"
#include "platform/bytes/le.h"
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "reports/report_record.h"
#include "shell/config_record.h"
#include "shell/forms/frm_campos_id.h"
#include "shell/forms/main_form.h"
#include "shell/ui_text.h"
#include "store/database_tables.h"
#include "store/exam_header.h"
#include "store/sample_ring.h"
#include "store/table_rebuild.h"
#include "tests/store/writers/writer_fixture.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>

#include <cstring>

using platform::bytes::setField;
using platform::dbase::Cursor;

namespace {

TExamHeader header(const char *name, const char *birth, const char *idExame, const char *date,
                   const char *time)
{
    TExamHeader h {};
    setField(h.PatientName, name);
    setField(h.BirthDate, birth);
    setField(h.IdExame, idExame);
    setField(h.ExamDate, date);
    setField(h.ExamTime, time);
    setField(h.StretchTitle, "ECG");
    setField(h.HeartRate, " 72");
    return h;
}

QByteArray stretchBytes(uint32_t tag, const TExamHeader &h)
{
    QByteArray bytes(4, '\0');
    platform::bytes::putLe32(bytes.data(), tag);
    bytes.append(reinterpret_cast<const char *>(&h), qsizetype(ExamHeaderSize));
    return bytes;
}

QByteArray reportBytes(const char *name, const char *birth, const char *idExame, const char *number,
                       const char *responsible, const char *conclusions)
{
    TReportRecord r {};
    setField(r.PatientName, name);
    setField(r.BirthDate, birth);
    setField(r.IdExame, idExame);
    setField(r.ExamNumber, number);
    setField(r.Responsible, responsible);
    setField(r.Conclusions, conclusions);
    return QByteArray(reinterpret_cast<const char *>(&r), qsizetype(ReportRecordSize));
}

// Chosen columns of every row as python3-dbfread reads the table, "|" between them.
QStringList dump(const QString &path, const char *columns)
{
    QProcess py;
    py.start(
        QStringLiteral("/usr/bin/python3"),
        {QStringLiteral("-c"),
         QStringLiteral("import dbfread,sys\n"
                        "cols=[int(c) for c in sys.argv[2].split(',')]\n"
                        "for r in dbfread.DBF(sys.argv[1], encoding='cp1252'):\n"
                        "    v=list(r.values())\n"
                        "    print('|'.join('' if v[c] is None else str(v[c]) for c in cols))\n"),
         path, QString::fromLatin1(columns)});
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        return {QStringLiteral("python3 failed: ") + QString::fromUtf8(py.readAllStandardError())};
    return QString::fromUtf8(py.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

class TableRebuild : public WriterFixture
{
protected:
    void SetUp() override
    {
        WriterFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(writeStore());
        Cursor users;
        store::setUpUsers(users);
        ASSERT_TRUE(users.setDatabaseFolder(place("DADOS")));
        ASSERT_TRUE(users.open());
        ASSERT_TRUE(users.appendRecord({QStringLiteral("ADM"), QStringLiteral("Administradora")}));
    }

    void put(const QString &relative, const QByteArray &bytes)
    {
        const QString path = QDir(place("EXAMES")).filePath(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(testsupport::writeFile(path, bytes));
    }

    void writeStore()
    {
        const char *e1 = "240102101530LOCAL001";
        const char *e2 = "240103091000LOCAL001";
        const char *e3 = "240104080000LOCAL001";
        TExamHeader maria = header("MARIA SILVA", "05/03/1950", e1, "020124", "10:15");
        put(QStringLiteral("%1/S1.TEP").arg(e1), stretchBytes(StretchMagicCurrent, maria));
        setField(maria.StretchTitle, "ECG 2");
        put(QStringLiteral("%1/S2.TEP").arg(e1), stretchBytes(StretchMagicCurrent, maria));
        put(QStringLiteral("%1/L1.REP").arg(e1),
            reportBytes("maria silva", "05/03/1950", e1, "R-1", "DR. JOSE", "Normal."));
        const TExamHeader joao = header("JOAO LIMA", "", e2, "030124", "09:10");
        put(QStringLiteral("%1/CAD01GC.ASC").arg(e2),
            QByteArray(reinterpret_cast<const char *>(&joao), qsizetype(ExamHeaderSize)));
        // A namesake born on another day is another patient.
        const TExamHeader other = header("MARIA SILVA", "06/03/1950", e3, "040124", "08:00");
        put(QStringLiteral("%1/S1.TEP").arg(e3), stretchBytes(StretchMagicCurrent, other));
        put(QStringLiteral("%1/L3.REP").arg(e3),
            reportBytes("MARIA SILVA", "06/03/1950", e3, "R-3", "", "Pendente."));
        // An old-kind stretch without IdExame: its exam number from the legacy field.
        TExamHeader pedro = header("PEDRO", "", "", "050699", "08:30");
        std::memcpy(pedro.LegacyExamNumber, "12345", 5);
        put(QStringLiteral("OLD/P.TEP"), stretchBytes(StretchMagicOld, pedro));
        put(QStringLiteral("FOREIGN/BAD.TEP"), stretchBytes(0x12345678, pedro));
        put(QStringLiteral("SHORTCAD/CAD01GC.ASC"), QByteArray(100, 'x'));
        put(QStringLiteral("SHORTCAD/SHORT.TEP"), QByteArray(10, 'x'));
        const TExamHeader ana = header("ANA", "", "240101090000LOCAL001", "010124", "09:00");
        put(QStringLiteral("LOOSE.TEP"), stretchBytes(StretchMagicCurrent, ana));
    }

    // The walk over the fixture's own tables, recreated.
    void rebuild()
    {
        for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos})
            c->close();
        QString error;
        bool held = false;
        ASSERT_TRUE(store::RecreateTables(place("DADOS"), &error, &held)) << error.toStdString();
        for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos})
            ASSERT_TRUE(c->open()) << c->lastError().toStdString();
        store::RebuildHooks walkHooks;
        walkHooks.message = hooks.message;
        walkHooks.counted = [this](int n) { counts.push_back(n); };
        walkHooks.readReport = [](const QString &path, store::StoredReport &report) {
            const QByteArray bytes = testsupport::readFile(path);
            if (bytes.size() < qsizetype(ReportRecordSize))
                return store::ReportFileRead::Short;
            TReportRecord r;
            std::memcpy(&r, bytes.constData(), ReportRecordSize);
            setField(report.fields.PatientName, platform::bytes::fieldView(r.PatientName));
            setField(report.fields.BirthDate, platform::bytes::fieldView(r.BirthDate));
            setField(report.fields.IdExame, platform::bytes::fieldView(r.IdExame));
            setField(report.fields.ExamNumber, platform::bytes::fieldView(r.ExamNumber));
            setField(report.fields.Responsible, platform::bytes::fieldView(r.Responsible));
            report.conclusions
                = platform::bytes::fromCp1252(platform::bytes::fieldView(r.Conclusions));
            return store::ReportFileRead::Read;
        };
        ASSERT_TRUE(store::RegisterExamStore(place("EXAMES"), tables, walkHooks, &error))
            << error.toStdString();
    }

    QString table(const char *name) const
    {
        return QDir(place("DADOS")).filePath(QString::fromLatin1(name));
    }

    std::vector<int> counts;
};

} // namespace

TEST_F(TableRebuild, TheStoreGivesItsPatientsExamsAndStretches)
{
    ASSERT_NO_FATAL_FAILURE(rebuild());
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(counts, (std::vector<int> {1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(dump(table("Pacientes.dbf"), "0,1,9"),
              QStringList({"1|ANA|", "2|MARIA SILVA|1950-03-05", "3|JOAO LIMA|",
                           "4|MARIA SILVA|1950-03-06", "5|PEDRO|"}));
    // IdExame, EXAME_N, RESPONSAV, CONCLUSOES, IdPaciente, OrdenaDesc, DIRGRAVA, ESTADO, ORIGEM
    EXPECT_EQ(dump(table("Exames.dbf"), "0,1,13,14,15,16,17,18,19"),
              QStringList({"240101090000LOCAL001||||1|759898910||2|LOCAL001",
                           "240102101530LOCAL001|R-1|DR. JOSE|Normal.|2|759897899||0|LOCAL001",
                           "240103091000LOCAL001||||3|759896909|240103091000LOCAL001|2|LOCAL001",
                           "240104080000LOCAL001|R-3||Pendente.|4|759895920||2|LOCAL001",
                           "9906050830-----|12345|||5|9394917||2|---"}));
    EXPECT_EQ(dump(table("Trechos.dbf"), "0,1,11,12"),
              QStringList({"ECG| 72|.\\LOOSE.TEP|240101090000LOCAL001",
                           "ECG| 72|240102101530LOCAL001\\S1.TEP|240102101530LOCAL001",
                           "ECG 2| 72|240102101530LOCAL001\\S2.TEP|240102101530LOCAL001",
                           "ECG| 72|240104080000LOCAL001\\S1.TEP|240104080000LOCAL001",
                           "ECG| 72|OLD\\P.TEP|9906050830-----"}));
    EXPECT_EQ(rowCount("Users.dbf"), 1);
    const QByteArray masked
        = QString::fromLatin1(testsupport::readFile(place("FALHABD.LOG")))
              .replace(
                  QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d "),
                                     QRegularExpression::MultilineOption),
                  QStringLiteral("STAMP "))
              .toLatin1();
    const QByteArray expected("STAMP Falha ao criar BD : Arquivo inv\xe1lido\r\n"
                              "Arquivo: FOREIGN\\BAD.TEP\r\n"
                              "STAMP Falha ao criar BD : Arquivo inv\xe1lido\r\n"
                              "Arquivo: SHORTCAD\\SHORT.TEP\r\n");
    EXPECT_EQ(testsupport::hexDiff(expected, masked), "");
}

TEST_F(TableRebuild, ReconstruirListasIsRefusedWithoutLosingTheTables)
{
    for (Cursor *c : {&tbPacientes, &tbExames, &tbTrechos})
        c->close();
    MainForm->PointTablesAtDatabaseDir();
    QString error;
    ASSERT_TRUE(MainForm->OpenTables(&error)) << error.toStdString();
    frmCamposId->FormActivate();
    frmCamposId->edDirACCESS->setText(place("DADOS"));
    frmCamposId->edDirDefaultGrava->setText(place("EXAMES"));
    const auto files = [&] {
        QList<QByteArray> out;
        for (const char *f :
             {"Pacientes.dbf", "Exames.dbf", "Exames.dbt", "Trechos.dbf", "Users.dbf"})
            out << testsupport::readFile(table(f));
        return out;
    };
    const QList<QByteArray> before = files();
    std::vector<QString> asked;
    int answer = platform::ui::mrNo;
    platform::ui::setMessageBoxHook([&](const QString &text, const QString &caption,
                                        platform::ui::MsgIcon, platform::ui::MsgButtons) {
        asked.push_back(text);
        messages.push_back({text, caption});
        return text == uiText(322) ? int(platform::ui::mrYes) : answer;
    });

    // No to "Recriar tabelas?": the old tables stay, open on the dialog's folder.
    frmCamposId->btCriarBDClick();
    EXPECT_EQ(asked, (std::vector<QString> {uiText(322), uiText(323)}));
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(MainForm->tbPacientes->isOpen());

    // Another station holds a table open: nothing is deleted.
    QProcess worker;
    worker.start(QStringLiteral(DBASE_WORKER),
                 {QStringLiteral("hold"), place("DADOS"), QStringLiteral("Exames.dbf")});
    ASSERT_TRUE(worker.waitForReadyRead(60000));
    ASSERT_EQ(worker.readLine().trimmed(), QByteArray("open"));
    asked.clear();
    answer = platform::ui::mrYes;
    frmCamposId->btCriarBDClick();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_TRUE(asked[2].contains(QStringLiteral("Nada foi apagado"))) << asked[2].toStdString();
    EXPECT_EQ(files(), before);
    EXPECT_TRUE(MainForm->tbPacientes->isOpen());
    worker.closeWriteChannel();
    ASSERT_TRUE(worker.waitForFinished(60000));

    // Then it goes through: the store registered, the counter hidden again.
    asked.clear();
    frmCamposId->btCriarBDClick();
    EXPECT_EQ(asked, (std::vector<QString> {uiText(322), uiText(323)}));
    EXPECT_EQ(MainForm->tbPacientes->rowCount(), 5);
    EXPECT_FALSE(frmCamposId->pnCount->isVisible());
    EXPECT_EQ(frmCamposId->pnCount->text(), QStringLiteral("8"));
    EXPECT_EQ(rowCount("Users.dbf"), 1);
}
