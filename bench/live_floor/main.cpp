// live_floor: what showing a live picture costs any Qt program, the floor the live page is
// measured against (live_page_bench runs it in turns with the live page). A bare window of the
// monitoring window's size holds one widget of the picture's size. A worker thread posts a call
// to the user-interface thread at the sweep's step rate and waits until it has run, as the
// acquisition thread hands over its steps; the call marks a band of the picture as changed
// (the area the live page repaints a step, moving across the picture as the sweep does) and the
// paint copies that band of a prepared image. Prints its process's share of one core (user +
// system time of every thread, getrusage) over the measured seconds, after one second to settle.
//
//   live_floor WINDOW_W WINDOW_H PICTURE_X PICTURE_Y PICTURE_W PICTURE_H BAND_W STEPS_PER_S SECONDS
//
// Headless (offscreen) unless QT_QPA_PLATFORM is set (xcb under an X server).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QSemaphore>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <sys/resource.h>

namespace {

double processSeconds()
{
    rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

class Picture : public QWidget
{
public:
    Picture(QWidget *parent, const QSize &size, int band)
        : QWidget(parent)
        , m_image(size, QImage::Format_RGB32)
        , m_band(std::max(1, band))
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        resize(size);
        m_image.fill(Qt::black);
        QPainter p(&m_image);
        p.setPen(Qt::green);
        for (int y = 20; y < size.height(); y += 40)
            p.drawLine(0, y, size.width(), y + 10);
    }

    // The next band of the sweep changes.
    void step()
    {
        if (m_x + m_band > width())
            m_x = 0;
        update(QRect(m_x, 0, m_band, height()));
        m_x += m_band;
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        for (const QRect &r : event->region())
            painter.drawImage(r.topLeft(), m_image, r);
    }

private:
    QImage m_image;
    int m_band;
    int m_x = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc != 10) {
        std::fprintf(stderr,
                     "usage: live_floor WINDOW_W WINDOW_H PICTURE_X PICTURE_Y PICTURE_W "
                     "PICTURE_H BAND_W STEPS_PER_S SECONDS\n");
        return 2;
    }
    QApplication app(argc, argv);
    int v[9];
    for (int i = 0; i < 9; ++i)
        v[i] = std::atoi(argv[i + 1]);
    QWidget window;
    window.resize(v[0], v[1]);
    window.setStyleSheet(QStringLiteral("background: #404040"));
    Picture picture(&window, QSize(std::max(1, v[4]), std::max(1, v[5])), v[6]);
    picture.move(v[2], v[3]);
    window.show();

    const auto period = std::chrono::nanoseconds(1'000'000'000LL / std::max(1, v[7]));
    std::atomic<bool> running {true}, finished {false};
    std::thread worker([&] {
        auto next = std::chrono::steady_clock::now();
        while (running) {
            next += period;
            QSemaphore done;
            QMetaObject::invokeMethod(
                &picture,
                [&] {
                    picture.step();
                    done.release();
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_until(next);
            done.acquire();
        }
        finished = true;
    });

    const auto runFor = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    runFor(1000);
    const double cpu0 = processSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(std::max(1, v[8]) * 1000);
    const double share = 100.0 * (processSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
    running = false;
    // The worker may be waiting for a call still queued: serve it.
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    worker.join();
    std::printf("floor cpu %.3f\n", share);
    return 0;
}
