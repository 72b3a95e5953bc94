/*
 * Exercises the platform::ui forms, key and filter helpers, masked edits, process waits and
 * picture control by sending real Qt events and comparing the visible results. The tests build
 * widgets, so a QApplication has to be alive before they run. Blocking calls are driven from
 * timers: a lambda is queued first, then fires inside the event loop that the call spins. The main
 * window pointer and the message box hook outlive a single call, so the test that sets them also
 * resets them.
 */
#include "platform/ui/form.h"
#include "platform/ui/message_box.h"
#include "platform/ui/process_wait.h"
#include "platform/ui/trace_view.h"
#include "platform/ui/ui_util.h"

#include <QApplication>
#include <QBackingStore>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <sys/wait.h>

using namespace platform::ui;

namespace {

class CountingMain : public TMainWindow
{
public:
    int activations = 0;
    void FormActivate() override { ++activations; }
};

class Dialog : public TForm
{
public:
    int activations = 0;
    bool refuse = false;
    // Both buttons are children of the dialog, which deletes them. The initializers run after the
    // TForm base is built, so passing this as parent is valid here.
    QPushButton *ok = new QPushButton(this);
    QPushButton *custom = new QPushButton(this);
    Dialog()
    {
        // The callback runs on the OK press and can veto it: setting mrNone keeps the modal loop
        // going. With refuse false it touches nothing and the dialog ends with mrOk.
        connectOkButton(ok, [this] {
            if (refuse) {
                refuse = false; // the second press goes through
                SetModalResult(mrNone);
            }
        });
        connectResultButton(custom, mrYes);
    }
    void FormActivate() override { ++activations; }
};

} // namespace

TEST(Forms, ModalResultsAndRefusedOk)
{
    Dialog d;
    d.refuse = true;
    int presses = 0;
    // Must be queued before ShowModal, which does not return until the dialog closes. The zero
    // timer fires once its loop is running, while the captured locals are still alive.
    QTimer::singleShot(0, &d, [&] {
        d.ok->click(); // refused: stays open
        ++presses;
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.ModalResult(), mrNone);
        d.ok->click();
        ++presses;
    });
    EXPECT_EQ(d.ShowModal(), mrOk);
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(d.activations, 1) << "activation runs once when shown";

    // The same dialog is shown again, so a result left over from the earlier mrOk run would show
    // up here as a wrong answer.
    QTimer::singleShot(0, &d, [&] { d.custom->click(); });
    EXPECT_EQ(d.ShowModal(), mrYes);
    QTimer::singleShot(0, &d, [&] { d.close(); });
    EXPECT_EQ(d.ShowModal(), mrCancel) << "the close box cancels";
}

TEST(Forms, ActivationRunsOnShowAndAfterAModalWindowNotOnAppSwitch)
{
    CountingMain main;
    setMainWindow(&main);
    main.show();
    EXPECT_EQ(main.activations, 1);
    // A raw activation change (user back from another application) runs nothing.
    QEvent change(QEvent::ActivationChange);
    // sendEvent delivers before it returns, so the count can be checked at once.
    QApplication::sendEvent(&main, &change);
    EXPECT_EQ(main.activations, 1);
    // A message box does not run it either.
    setMessageBoxHook([](const QString &, const QString &, MsgIcon, MsgButtons) { return mrOk; });
    // The hook answers in place of a real box, which would otherwise block waiting for a user.
    EXPECT_EQ(messageBox(&main, "t", "c"), mrOk);
    // Lets queued events run first; without this an activation posted for later would be missed
    // and the check would pass too early.
    QApplication::processEvents();
    EXPECT_EQ(main.activations, 1);
    setMessageBoxHook({});
    // A modal window of the program closing over it does.
    Dialog d;
    QTimer::singleShot(0, &d, [&] { d.ok->click(); });
    d.ShowModal();
    QApplication::processEvents();
    EXPECT_EQ(main.activations, 2);
    // The window is a local, so the pointer is cleared before it is destroyed.
    setMainWindow(nullptr);
}

TEST(Forms, NumericKeyRule)
{
    struct Case
    {
        int code;
        bool refused;
    };
    // The cases sit on the edges of the rule: '/' and ':' are the codes just below and above the
    // digits, and 127 is refused while 128 passes. Control codes such as 8 (backspace) and 13
    // (enter) must pass, or editing keys would stop working.
    const Case cases[]
        = {{'0', false}, {'9', false}, {' ', true}, {'/', true},  {':', true}, {'a', true},
           {127, true},  {8, false},   {13, false}, {128, false}, {255, false}};
    for (const Case &c : cases)
        EXPECT_EQ(isRefusedNumericKey(c.code), c.refused) << c.code;
    QLineEdit edit;
    makeNumericEdit(&edit);
    QTest::keyClicks(&edit, "12a/3");
    EXPECT_EQ(edit.text(), "123");
}

TEST(UiUtil, ColoursAndFilters)
{
    // The lowest byte is red and the highest of the three is blue, so 0x0000FF gives (255, 0, 0)
    // and 0x800000 gives (0, 0, 128).
    EXPECT_EQ(bgrToColor(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(bgrToColor(0x800000), QColor(0, 0, 128));
    EXPECT_EQ(bgrToColor(0x008080), QColor(128, 128, 0));
    EXPECT_EQ(toQtFileFilter("Trecho do TALMO para Windows 95 (*.TEP)|*.TEP"),
              "Trecho do TALMO para Windows 95 (*.TEP *.tep)");
    // Each pattern is followed by its other letter case, for file systems that tell them apart;
    // *.* has no letters and appears once. In the case above, the pattern list replaces the one
    // already in the label instead of following it.
    EXPECT_EQ(toQtFileFilter("Imagens|*.bmp;*.JPG|Todos|*.*"),
              "Imagens (*.bmp *.BMP *.JPG *.jpg);;Todos (*.*)");
}

#include "platform/ui/mask_edit.h"

TEST(MaskEdit, TextShapeOfTheProgramsMasks)
{
    struct Case
    {
        const char *mask;
        const char *typed;
        const char *text;
    };
    // The middle field of the mask decides whether Text() keeps the separators: with 1, "0506"
    // gives "05/06/    "; with 0, "31" gives "31" and four spaces. Unfilled places read as spaces,
    // so the length stays constant.
    const Case cases[] = {
        {"!99/99/9999;1;_", "", "  /  /    "},     {"!99/99/9999;1;_", "05061970", "05/06/1970"},
        {"!99/99/9999;1;_", "0506", "05/06/    "}, {"!90/90/00;1;_", "010226", "01/02/26"},
        {"!00/00/00;0;_", "311299", "311299"},     {"!00/00/00;0;_", "31", "31    "},
        {"!00:00;1;_", "0930", "09:30"},           {"!0,99;1;_", "175", "1,75"},
    };
    for (const Case &c : cases) {
        TMaskEdit edit(QString::fromLatin1(c.mask));
        edit.setFocus();
        edit.setCursorPosition(0);
        QTest::keyClicks(&edit, QString::fromLatin1(c.typed));
        EXPECT_EQ(edit.Text(), QString::fromLatin1(c.text)) << c.mask << " " << c.typed;
    }
    TMaskEdit date(QStringLiteral("!99/99/9999;1;_"));
    date.SetText(QStringLiteral("05/06/1970"));
    EXPECT_EQ(date.Text(), "05/06/1970");
    EXPECT_EQ(date.displayText(), "05/06/1970");
    date.Clear();
    // The display shows the mask's blank character, while Text() and BlankText() use spaces for
    // the same places.
    EXPECT_EQ(date.displayText(), "__/__/____");
    EXPECT_EQ(date.BlankText(), "  /  /    ");
    TMaskEdit digits(QStringLiteral("!00/00/00;0;_"));
    digits.SetText(QStringLiteral("250226"));
    EXPECT_EQ(digits.displayText(), "25/02/26");
}

// An outside program started in a folder of its own and waited for, and a pause, while timers
// (and paints) go on; a start that fails says why.
TEST(ProcessWait, StartInAFolderAndWaitWhilePainting)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // About 15 ticks fit in the 0.3 second sleep; asking for only 5 leaves room for a slow
    // machine.
    timer.start(20);

    const char *const argv[] = {"sh", "-c", "sleep 0.3; pwd -P > where; exit 7", nullptr};
    QString error;
    // Kept in a named variable because constData() points into it during the call.
    const QByteArray where = QFile::encodeName(folder.path());
    const auto pid = startProcess("/bin/sh", argv, where.constData(), &error);
    ASSERT_TRUE(pid) << error.toStdString();
    const auto status = waitPainting(*pid);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 7);
    QFile out(folder.filePath(QStringLiteral("where")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // pwd -P prints the path with symbolic links resolved, so the expected path is made canonical
    // too; trimmed() drops the newline.
    EXPECT_EQ(out.readAll().trimmed(), QFile::encodeName(QDir(folder.path()).canonicalPath()));
    EXPECT_GE(ticks, 5) << "timers ran while waiting";
    // The first wait already collected the child, so a second one yields an empty result.
    EXPECT_FALSE(waitPainting(*pid)) << "no child any more";

    ticks = 0;
    QElapsedTimer clock;
    clock.start();
    pausePainting(300);
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_GE(ticks, 5);

    const char *const missing[] = {"nothing-here", nullptr};
    EXPECT_FALSE(startProcess("/nonexistent/nothing-here", missing, nullptr, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("/nonexistent/nothing-here"))) << error.toStdString();
    // The shell itself exists; the start must fail because of the folder alone.
    EXPECT_FALSE(startProcess("/bin/sh", argv, "/nonexistent-folder", &error));
}

// Input during a wait: with a dropper it is swallowed (and nothing is left to act afterwards);
// the dropper goes with its scope.
TEST(ProcessWait, DropperSwallowsInputDuringTheWait)
{
    QPushButton button(QStringLiteral("Instalar"));
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] { QTest::mouseClick(&button, Qt::LeftButton); });
    press.start(50);
    {
        // Lives only for this block, so its destructor ends the dropping before the last click
        // below.
        UserInputDropper dropper;
        pausePainting(300);
    }
    // Stopped before events are processed, so that only input held back from the wait could still
    // raise the count.
    press.stop();
    QApplication::processEvents();
    EXPECT_EQ(clicks, 0);
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1) << "input reaches the window again";
}

// A repaint puts the dirty rectangles of the surface where the control stands in its window's
// backing store, pixel for pixel, and nothing around them; a grab shows the same pixels.
TEST(TraceView, ARepaintCopiesTheDirtyRectanglesIntoTheWindow)
{
    QWidget window;
    window.resize(200, 150);
    auto *view = new TraceView(&window);
    view->move(17, 9);
    // Large enough for the surface's own large-page memory.
    view->setSurfaceSize(QSize(800, 700), 0x00000000);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QImage &surface = view->image();
    // Neighbouring pixels differ, so a copy shifted by even one pixel is caught. Writing to the
    // image schedules no paint; the window stays black until the repaint.
    for (int y = 0; y < surface.height(); ++y)
        for (int x = 0; x < surface.width(); ++x)
            surface.setPixel(x, y, qRgb(x % 251, y % 241, (x * 7 + y) % 256));
    QBackingStore *store = window.backingStore();
    ASSERT_TRUE(store);
    // The cast below is valid only when the backing store paints on a QImage.
    ASSERT_EQ(store->paintDevice()->devType(), int(QInternal::Image));
    const auto *painted = static_cast<const QImage *>(store->paintDevice());
    // The last rectangle runs past the window: only view columns up to 182 and rows up to 140 are
    // visible at offset (17, 9), so clipping is covered as well.
    const QRegion dirty = QRegion(3, 4, 2, 50) + QRegion(60, 0, 5, 20) + QRegion(170, 130, 40, 40);
    view->repaint(dirty);
    for (int y = 0; y < 150; ++y) {
        for (int x = 0; x < 200; ++x) {
            const QPoint inView(x - 17, y - 9);
            const bool copied = dirty.contains(inView) && view->rect().contains(inView);
            if (copied) {
                ASSERT_EQ(painted->pixel(x, y), surface.pixel(inView)) << x << "," << y;
            } else if (inView.x() >= 0 && inView.y() >= 0) {
                // Only the colour bits are compared, since alpha does not matter for black. Pixels
                // left of or above the view belong to the window and are not checked.
                ASSERT_EQ(painted->pixel(x, y) & 0xFFFFFF, 0u) << x << "," << y;
            }
        }
    }
    const QImage grabbed = view->grab(QRect(0, 0, 100, 100)).toImage();
    EXPECT_EQ(grabbed.pixel(62, 11), surface.pixel(62, 11));
    // This point lies outside the dirty rectangles, so the grab must draw from the surface and not
    // from what the window last showed.
    EXPECT_EQ(grabbed.pixel(90, 90), surface.pixel(90, 90));
}

// The picture control's surface: the size is taken at once, the pixels when first used, filled
// with the colour asked last (0x00BBGGRR); the same size asked again clears the drawing.
TEST(TraceView, SurfaceIsMadeWhenFirstUsed)
{
    TraceView view;
    view.setSurfaceSize(QSize(40, 30), 0x000000FF); // red
    EXPECT_EQ(view.surfaceSize(), QSize(40, 30));
    EXPECT_EQ(view.size(), QSize(40, 30));
    view.setSurfaceSize(QSize(50, 20), 0x00FF0000); // blue, before anything was drawn
    EXPECT_EQ(view.surfaceSize(), QSize(50, 20));
    ASSERT_EQ(view.image().size(), QSize(50, 20));
    EXPECT_EQ(view.image().pixel(49, 19), qRgb(0, 0, 255));
    view.image().setPixel(3, 3, qRgb(0, 255, 0));
    // Same size, new colour: the green pixel at (3, 3) must be gone and red in its place.
    view.setSurfaceSize(QSize(50, 20), 0x000000FF);
    EXPECT_EQ(view.image().pixel(3, 3), qRgb(255, 0, 0));
    // An empty size still yields a 1 by 1 image, so callers of image() do not get a null one.
    view.setSurfaceSize(QSize(0, 0), 0);
    EXPECT_EQ(view.image().size(), QSize(1, 1));
}
