// The exams page with 100000 exams: the cost of a state-button change and of repainting one
// screen of rows, each over the cost of repainting the empty grid.
#include "platform/fs/fs.h"
#include "platform/ui/message_box.h"
#include "shell/forms/main_form.h"
#include "shell/forms/program_forms.h"
#include "store/database_tables.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>

namespace {

double repaintMs(QTableView *grid, int times)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < times; ++i)
        grid->viewport()->repaint();
    return double(t.nsecsElapsed()) / 1e6 / times;
}

void fill(const QString &folder, int exams)
{
    for (const platform::dbase::TableSchema *schema : store::allSchemas()) {
        platform::dbase::Cursor c;
        c.setSchema(*schema);
        (void)c.setDatabaseFolder(folder);
        (void)c.createTable();
    }
    platform::dbase::Cursor p;
    store::setUpPacientes(p);
    (void)p.setDatabaseFolder(folder);
    (void)p.open();
    for (int k = 1; k <= 1000; ++k)
        (void)p.appendRecord({k, QStringLiteral("PACIENTE %1").arg(k)});
    platform::dbase::Cursor e;
    store::setUpExames(e);
    (void)e.setDatabaseFolder(folder);
    (void)e.open();
    for (int i = 0; i < exams; ++i) {
        const QString id
            = QStringLiteral("%1LOCAL001").arg(250101000000LL + i, 12, 10, QChar(u'0'));
        QVariantList row(20);
        row[0] = id;
        row[1] = QStringLiteral("%1").arg(i, 10, 10, QChar(u'0'));
        row[8] = QStringLiteral("01/02/26");
        row[9] = QStringLiteral("10:00");
        row[13] = (i % 3 == 0) ? QStringLiteral("DR RESPONSAVEL") : QString();
        row[15] = 1 + i % 1000;
        row[16] = store::OrdenaDesc(id);
        row[18] = (i % 50 == 0) ? 0x8002 : (i % 7);
        row[19] = store::Origem(id);
        (void)e.appendRecord(row);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::ui::setMessageBoxHook([](const QString &, const QString &, platform::ui::MsgIcon,
                                       platform::ui::MsgButtons) { return platform::ui::mrOk; });
    QTemporaryDir emptyRoot, fullRoot;
    // The main window's first activation shows the login window: the program's other windows
    // must exist as they do in the program.
    qputenv("TALMO_ROOT", QFile::encodeName(emptyRoot.path()));
    CreateForms();

    qputenv("TALMO_ROOT", QFile::encodeName(emptyRoot.path()));
    double empty = 0;
    {
        FirstActivation = 1;
        TMainForm form;
        form.resize(1280, 1000);
        form.show();
        QApplication::processEvents();
        form.sbBuscaExClick();
        QApplication::processEvents();
        empty = repaintMs(form.dbgExames, 50);
    }

    qputenv("TALMO_ROOT", QFile::encodeName(fullRoot.path()));
    (void)platform::fs::createDataRootFolders(nullptr);
    const int exams = argc > 1 ? std::atoi(argv[1]) : 100000;
    QElapsedTimer t;
    t.start();
    fill(platform::fs::dataPath(QStringLiteral("DADOS")), exams);
    std::printf("filled %d exams in %.1f s\n", exams, t.nsecsElapsed() / 1e9);

    FirstActivation = 1;
    TMainForm form;
    form.resize(1280, 1000);
    form.show();
    QApplication::processEvents();
    form.sbBuscaExClick();
    QApplication::processEvents();
    const double full = repaintMs(form.dbgExames, 50);

    QElapsedTimer b;
    b.start();
    const int changes = 10;
    for (int i = 0; i < changes; ++i) {
        if (i % 2 == 0)
            form.sbSemLaudoClick();
        else
            form.sbTodosClick();
        form.dbgExames->viewport()->repaint();
    }
    const double button = double(b.nsecsElapsed()) / 1e6 / changes;

    std::printf("empty grid repaint:        %8.3f ms\n", empty);
    std::printf("screen of rows repaint:    %8.3f ms  (%.1f x empty)\n", full, full / empty);
    std::printf("state button + repaint:    %8.3f ms  (%.1f x empty)\n", button, button / empty);
    std::printf("rows listed: %d\n", form.tbExames->rowCount());
    return 0;
}
