// Message boxes as the engine asks for them: one style number that is the sum of a button set, an icon and a
// default button, and a result that names the pressed button (1 OK ... 7 No). The decoding is a pure function
// so that the Qt box and the scripted fake of the tests agree on what a style means.
#pragma once

#include "client/engine/ports.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace morven {

struct Programma;
class View;

enum class MsgIcon { None, Stop, Question, Exclamation, Information };

struct MsgBoxLayout {
    std::vector<int> buttons;  // results of the buttons, left to right
    MsgIcon icon = MsgIcon::None;
    int defaultButton = kMsgOk;  // result of the button that Enter presses
    int escapeResult = kMsgNone;  // what Escape gives: Cancel where there is one, OK on an OK-only box, else nothing
};

// Decodes a style sum. Unknown button sets are shown as OK only; a default button beyond the last button falls
// back to the first one, as the system box does.
MsgBoxLayout DecodeMessageBoxStyle(std::uint32_t style);

// The one way the program shows a message box: owned by `owner` (the window in front: the main window, a
// dialog; nullptr, the application), with `style` the sum of an icon, a button set and a default button,
// through the program's message-box port. Returns the button pressed.
MsgResult MessagBox(Programma& p, View* owner, std::string_view title, std::string_view text, std::uint32_t style);

}  // namespace morven
