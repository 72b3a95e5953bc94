/*
 * Runs the installation steps of the medium from a fixed window of buttons. Each click handler
 * that starts steps is bracketed by beginSteps and endSteps, which lock the buttons, drop user
 * input and show a waiting message meanwhile. Steps are looked up in m_current, which starts at
 * m_root, moves into the setup's folder for the setup step and is back at the root when a handler
 * ends. A step that is missing or cannot start does not stop the ones after it.
 */
#include "installer/frm_inst_talmo.h"

#include "platform/ui/process_wait.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>

#include <cstdio>
#include <cstdlib>

TfrmInstTALMO *frmInstTALMO = nullptr;

namespace {

// Milliseconds between two steps, spent in pausePainting so that the window is still drawn.
constexpr int PauseMs = 1000;

} // namespace

TfrmInstTALMO::TfrmInstTALMO(QWidget *parent)
    : TMainWindow(parent)
    , m_steps(installer::hostSteps())
{
    setWindowTitle(QStringLiteral("Instalador do TALMO"));
    setFixedSize(790, 554);
    auto *client = new QWidget(this);
    setCentralWidget(client);

    Image1 = new QLabel(client);
    Image1->setGeometry(0, 0, 791, 473);
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap(QStringLiteral(":/installer/lorvex-background.jpg")));

    Label1 = new QLabel(QStringLiteral("Instalar:"), client);
    Label1->setGeometry(16, 492, 60, 25);
    btDriver = new QPushButton(QStringLiteral("Driver USB"), client);
    btDriver->setGeometry(80, 488, 100, 33);
    btProg = new QPushButton(QStringLiteral("Programa"), client);
    btProg->setGeometry(190, 488, 100, 33);
    // Nothing shows these three: only "Instalar" and "Sair" can be used.
    Label1->hide();
    btDriver->hide();
    btProg->hide();

    btAmbos = new QPushButton(QStringLiteral("Instalar"), client);
    btAmbos->setGeometry(560, 488, 105, 33);
    btClose = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton),
                              QStringLiteral("Sair"), client);
    btClose->setGeometry(675, 488, 105, 33);

    stbAviso = new QStatusBar(this);
    stbAviso->setSizeGripEnabled(false);
    setStatusBar(stbAviso);

    connect(btAmbos, &QPushButton::clicked, this, &TfrmInstTALMO::btAmbosClick);
    connect(btDriver, &QPushButton::clicked, this, &TfrmInstTALMO::btDriverClick);
    connect(btProg, &QPushButton::clicked, this, &TfrmInstTALMO::btProgClick);
    connect(btClose, &QPushButton::clicked, this, &TfrmInstTALMO::btCloseClick);

    setMediumRoot(QCoreApplication::applicationDirPath());
}

TfrmInstTALMO::~TfrmInstTALMO() = default;

void TfrmInstTALMO::setMediumRoot(const QString &folder)
{
    // The path is made absolute once, so later lookups do not depend on the working folder of the
    // process. m_current is reset with it and cannot stay inside the former medium.
    m_root = QDir(folder).absolutePath();
    m_current = m_root;
}

bool TfrmInstTALMO::beginSteps()
{
    // One run at a time. A handler that gets false must return without calling endSteps, which
    // would unlock the window in the middle of the run in progress.
    if (m_running)
        return false;
    m_running = true;
    // While steps run the window is painted but takes no input, now or afterwards: "Instalar"
    // cannot start again.
    m_inputDropper = std::make_unique<platform::ui::UserInputDropper>();
    for (QPushButton *b : {btAmbos, btDriver, btProg})
        b->setEnabled(false);
    stbAviso->showMessage(QStringLiteral("Aguarde..."));
    // Draws the message now, because the handler goes straight on to the first step without
    // returning to the event loop.
    stbAviso->repaint();
    return true;
}

void TfrmInstTALMO::endSteps()
{
    stbAviso->clearMessage();
    for (QPushButton *b : {btAmbos, btDriver, btProg})
        b->setEnabled(true);
    m_inputDropper.reset();
    m_running = false;
}

void TfrmInstTALMO::run(const installer::InstallStep &step)
{
    // A missing step is skipped without a word; one that cannot start is skipped too.
    QString error;
    if (installer::runStep(step, m_current, &error) == installer::StepOutcome::NotStarted)
        std::fprintf(stderr, "lorvex: %s\n", qPrintable(error));
}

// A folder that cannot be entered leaves the current one as it is.
void TfrmInstTALMO::enterFolder(const char *relative)
{
    // With m_current "/media/disc" and "TALMO" this gives "/media/disc/TALMO".
    const QString folder = QDir(m_current).absoluteFilePath(QString::fromLatin1(relative));
    if (QFileInfo(folder).isDir())
        m_current = QDir::cleanPath(folder);
}

void TfrmInstTALMO::btAmbosClick()
{
    if (!beginSteps())
        return;
    m_current = m_root;
    run(m_steps.driver);
    platform::ui::pausePainting(PauseMs);
    run(m_steps.driver);
    platform::ui::pausePainting(PauseMs);
    // If the folder is absent, m_current stays at the root and the setup file is looked up there.
    enterFolder(m_steps.setup.folder);
    run(m_steps.setup);
    m_current = m_root;
    endSteps();
}

void TfrmInstTALMO::btDriverClick()
{
    if (!beginSteps())
        return;
    m_current = m_root;
    run(m_steps.driver);
    platform::ui::pausePainting(PauseMs);
    run(m_steps.driver);
    endSteps();
}

void TfrmInstTALMO::btProgClick()
{
    if (!beginSteps())
        return;
    // No reset to the root is needed first: setMediumRoot and every handler leave m_current there.
    enterFolder(m_steps.setup.folder);
    run(m_steps.setup);
    m_current = m_root;
    endSteps();
}

void TfrmInstTALMO::btCloseClick()
{
    // _Exit runs no destructors or exit handlers, so buffered output is flushed by hand first.
    std::fflush(nullptr);
    std::_Exit(0);
}
