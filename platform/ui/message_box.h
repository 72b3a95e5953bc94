#pragma once

#include <QString>

#include <functional>

class QWidget;

// The program's message boxes: caption, text, icon and button set, with button captions in the
// language of the current text table (never Qt's English defaults).
namespace platform::ui {

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MsgButton { Ok, Cancel, Yes, No };

/// Supplies the caption of a button ("&Sim", "&Não", "Cancelar" ...); set by the shell.
void setMessageButtonTexts(std::function<QString(MsgButton)> provider);

/// Shows a modal message box owned by owner (nullptr: the application); returns mrOk, mrCancel,
/// mrYes or mrNo. Texts are already decoded.
int messageBox(QWidget *owner, const QString &text, const QString &caption,
               MsgIcon icon = MsgIcon::None, MsgButtons buttons = MsgButtons::Ok);

/// Told on the showing thread when a box starts waiting for the user (true) and when it closes
/// (false), nested boxes in order. Over a busy cursor a box shows the arrow.
void setBoxWaitHook(std::function<void(bool waiting)> hook);

/// Test seam: when set, message boxes are not shown; the hook records them and answers.
void setMessageBoxHook(std::function<int(const QString &text, const QString &caption, MsgIcon icon,
                                         MsgButtons buttons)>
                           hook);

/// The 1000 Hz, 500 ms beep of refused keys.
void beep1000();

/// True for the printable keys a numeric field refuses (codes 32 to 47 and 58 to 127).
bool isRefusedNumericKey(int code);

/// Makes a line edit numeric: refused keys beep and are dropped, except the characters of
/// alsoAllowed; control keys and codes 128 to 255 pass. With typedLength above 0, typing stops
/// at that many characters while text set by the program keeps its length.
void makeNumericEdit(QWidget *edit, int typedLength = 0, const QString &alsoAllowed = {});

} // namespace platform::ui
