/*
 * Turns a field's text into text with no control characters: one-line text gets blanks for them,
 * while multi-line text keeps its breaks as CR LF, and the Campo functions apply these to a
 * control's text read through View.
 */
#include "client/presenters/text_fields.h"

#include "client/engine/ports.h"

namespace morven {

namespace {
bool Controllo(char c) {
    // Read as unsigned, bytes of 0x80 and above stay as they are.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}
}  // namespace

std::string TestoSenzaControlli(std::string_view testo) {
    std::string r(testo);
    for (char& c : r)
        if (Controllo(c)) c = ' ';
    return r;
}

std::string RigheSenzaControlli(std::string_view testo) {
    std::string r;
    r.reserve(testo.size());
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const char c = testo[i];
        if (c == '\r' || c == '\n') {
            r += "\r\n";
            // Skipping the LF of a CR LF pair gives "a\r\nb" one break, not two.
            if (c == '\r' && i + 1 < testo.size() && testo[i + 1] == '\n') ++i;
        } else {
            r += Controllo(c) ? ' ' : c;
        }
    }
    return r;
}

std::string TestoCampo(const View& form, std::string_view campo) { return TestoSenzaControlli(form.Text(campo)); }

std::string RigheCampo(const View& form, std::string_view campo) { return RigheSenzaControlli(form.Text(campo)); }

}  // namespace morven
