// The engine's error: a number and a description, raised by SollevaErrore and read back inside a catch
// block by ErroreCorrente. The procedure boundary that catches and logs it is errors.h. Risultato is what a
// procedure returns when its caller needs to know why it failed.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace morven {

// Run-time error numbers the engine raises.
enum NumeroErrore : int {
    kErrChiamataNonValida = 5,     // invalid procedure call or argument
    kErrOverflow = 6,
    kErrMemoria = 7,
    kErrIndiceFuoriIntervallo = 9,  // an index beyond the end of its table
    kErrDivisionePerZero = 11,
    kErrTipoNonCorrispondente = 13,  // a text that is not of the kind asked for
    kErrFileNonTrovato = 53,
    kErrIODispositivo = 57,
    kErrInputOltreFine = 62,       // a read beyond the end of a file
    kErrAccessoPercorso = 75,
    kErrPercorsoNonTrovato = 76,
    kErrOggettoNonImpostato = 91,  // a port the program was not given
    kErrLibreria = 50000,          // an action of the compression library failed
};

class ErroreMorven : public std::exception {
public:
    ErroreMorven(int numero, std::string descrizione, std::string origine = {})
        : nNumero(numero), sDescrizione(std::move(descrizione)), sOrigine(std::move(origine)) {}
    const char* what() const noexcept override { return sDescrizione.c_str(); }

    int nNumero;
    std::string sDescrizione;
    std::string sOrigine;
};

// What a procedure returns when its caller acts on why it failed: whether it did its job and, when not, the
// reason (for a procedure with a boundary, the description it logged). Tested as a bool; the reason comes
// with it, so a caller cannot take the one without the other.
struct [[nodiscard]] Risultato {
    bool ok = false;
    std::string motivo;  // empty when ok

    explicit operator bool() const { return ok; }
    static Risultato Riuscito() { return {true, {}}; }
    static Risultato Fallito(std::string motivo) { return {false, std::move(motivo)}; }
};

// The standard description of an error number ("Impossibile trovare il file" for 53); empty when unknown.
std::string DescrizioneErrore(int numero);

// Raises ErroreMorven; with an empty description the standard one of the number.
[[noreturn]] void SollevaErrore(int numero, std::string descrizione = {}, std::string origine = {});

// Number and description of the exception being handled (call inside a catch block): ErroreMorven as it is,
// any other std::exception as error 5 with its text (7 for an allocation failure).
ErroreMorven ErroreCorrente();

}  // namespace morven
