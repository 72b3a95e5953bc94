// RTF reader cost per input megabyte: time and peak memory of reading a 1 MB plain report (the
// baseline), a 10 MB picture the reader skips, 100000 nested groups over 1 MB of text (nested
// past the reader's depth, so skipped) and 100000 bold groups side by side in it. Each
// input is read in a child process of its own, so its peak resident size is its own; the
// figures are given per input MB and as a multiple of the baseline's (far above 1 would show a
// quadratic path).
#include "platform/rtf/rtf.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// 1 MB of report text: 64-character lines of words, a paragraph every ten.
QByteArray plainText(qsizetype size)
{
    QByteArray text;
    text.reserve(size + 64);
    int line = 0;
    while (text.size() < size) {
        text += "Ritmo sinusal regular, eixo normal, sem altera\\'e7\\'f5es agudas. ";
        if (++line % 10 == 0)
            text += "\\par\r\n";
    }
    return text;
}

QByteArray input(int which)
{
    const QByteArray head = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil Arial;}}"
                            "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
    switch (which) {
    case 0:
        return head + plainText(1 << 20) + "\\par}";
    case 1:
        return head + "antes {\\pict\\wmetafile8 " + QByteArray(10 << 20, 'a') + "} depois\\par}";
    case 2:
        return head + QByteArray(100000, '{') + plainText(1 << 20) + QByteArray(100000, '}')
            + "\\par}";
    default: {
        // The same text with 100000 bold groups side by side in it: 200000 runs.
        QByteArray text;
        while (text.size() < (1 << 20))
            text += "Ritmo sinusal regular, eixo normal, sem alteracoes agudas. ";
        QByteArray out = head;
        const qsizetype step = text.size() / 100000;
        for (int k = 0; k < 100000; ++k)
            out += "{\\b " + text.mid(k * step, step) + "}";
        return out + "\\par}";
    }
    }
}

struct Figures
{
    double ms = 0;
    double peakKb = 0;
    double inputMb = 0;
};

// Runs one read in a child; the child reports its time and size through a pipe.
bool measure(int which, Figures *out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        close(fds[0]);
        double figures[2] = {0, 0};
        if (which >= 0) {
            const QByteArray data = input(which);
            QTextDocument doc;
            QString error;
            const auto start = std::chrono::steady_clock::now();
            const bool ok = platform::rtf::readRtf(data, doc, &error);
            figures[0] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now()
                                                                   - start)
                             .count();
            figures[1] = double(data.size()) / (1 << 20);
            if (!ok)
                figures[0] = -1;
        }
        const ssize_t n = write(fds[1], figures, sizeof figures);
        _exit(n == sizeof figures ? 0 : 1);
    }
    close(fds[1]);
    double figures[2] = {0, 0};
    const ssize_t n = read(fds[0], figures, sizeof figures);
    close(fds[0]);
    int status = 0;
    rusage usage {};
    if (wait4(child, &status, 0, &usage) != child || n != sizeof figures || figures[0] < 0)
        return false;
    out->ms = figures[0];
    out->inputMb = figures[1];
    out->peakKb = double(usage.ru_maxrss);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    {
        QTextDocument warm; // fonts and the text engine set up before the children fork
        QString error;
        (void)platform::rtf::readRtf("{\\rtf1 x}", warm, &error);
    }
    Figures idle;
    if (!measure(-1, &idle)) {
        std::fprintf(stderr, "rtf_bench: the idle child failed\n");
        return 1;
    }
    const char *const names[] = {"1 MB plain text", "10 MB \\pict", "100000 nested groups + 1 MB",
                                 "100000 bold groups in 1 MB"};
    double baseMs = 0;
    double baseKb = 0;
    for (int which = 0; which < 4; ++which) {
        Figures f;
        if (!measure(which, &f)) {
            std::fprintf(stderr, "rtf_bench: %s: the read failed\n", names[which]);
            return 1;
        }
        const double msPerMb = f.ms / f.inputMb;
        const double kbPerMb = std::max(f.peakKb - idle.peakKb, 0.0) / f.inputMb;
        if (which == 0) {
            baseMs = msPerMb;
            baseKb = kbPerMb;
        }
        std::printf("rtf_bench: %-24s %6.1f MB in %8.1f ms: %7.1f ms/MB (%.2f x plain), peak "
                    "%7.0f KB/MB above idle (%.2f x plain)\n",
                    names[which], f.inputMb, f.ms, msPerMb, msPerMb / baseMs, kbPerMb,
                    kbPerMb / baseKb);
    }
    return 0;
}
