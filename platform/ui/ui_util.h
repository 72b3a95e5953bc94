#pragma once

#include <QApplication>
#include <QColor>
#include <QString>

#include <cstdint>

namespace platform::ui {

/// A colour integer in the program's order (0x00BBGGRR: blue, green, red) as a QColor.
QColor bgrToColor(uint32_t bgr);

/// A file-dialog filter "desc|*.EXT|desc2|*.A;*.B" in Qt's form, matching both letter cases.
QString toQtFileFilter(const QString &filter);

/// The application object: shows exceptions that reach the event loop in the exception box
/// instead of ending the program.
class TApplication : public QApplication
{
public:
    TApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
    /// The exception box: message under the application's name.
    void showException(const QString &message);
};

} // namespace platform::ui
