// What a text field lets through to the line. Every text the pharmacist types (a message to the wholesaler,
// a reference of a document request, a PHT product and prescription, a settings entry, a quantity) is read
// from its window through these functions before it becomes a record, a request or a settings line: no
// control character ever reaches the wholesaler, the request files or the settings file from the keyboard
// (a TAB typed or pasted, a line end pasted into a one-line field, an escape sequence).
#pragma once

#include <string>
#include <string_view>

namespace morven {

class View;

// A one-line field's text: every control character (below 32, and DEL) becomes a blank, so the words it
// separated stay apart and the columns of a fixed record keep their places.
std::string TestoSenzaControlli(std::string_view testo);
// A multi-line field's text: line breaks (CR LF, LF or CR alone) become CR LF, every other control
// character a blank.
std::string RigheSenzaControlli(std::string_view testo);

// The text of the window's one-line field `campo`, as TestoSenzaControlli.
std::string TestoCampo(const View& form, std::string_view campo);
// The text of the window's multi-line field `campo`, as RigheSenzaControlli.
std::string RigheCampo(const View& form, std::string_view campo);

}  // namespace morven
