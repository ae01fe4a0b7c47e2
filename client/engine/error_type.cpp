/*
 * Turns error numbers into their standard descriptions, raises ErroreMorven with the standard
 * description filled in when none is given, and rebuilds whatever exception is being handled as an
 * ErroreMorven, so a catch-all boundary always works with one type.
 */
#include "client/engine/error_type.h"

#include <new>

namespace morven {

std::string DescrizioneErrore(int numero) {
    switch (numero) {
        case kErrChiamataNonValida: return "Chiamata di routine o argomento non validi";
        case kErrOverflow: return "Overflow";
        case kErrMemoria: return "Memoria esaurita";
        case kErrFileNonTrovato: return "Impossibile trovare il file";
        case kErrIODispositivo: return "Errore di I/O sul dispositivo";
        case kErrAccessoPercorso: return "Errore di accesso al percorso o al file";
        case kErrPercorsoNonTrovato: return "Impossibile trovare il percorso";
        case kErrOggettoNonImpostato: return "Variabile oggetto o variabile del blocco With non impostata";
        // Numbers not listed here, such as 9, 11, 13, 62 and 50000, give the empty text, so
        // raising one of them without a description leaves the description empty.
        default: return {};
    }
}

void SollevaErrore(int numero, std::string descrizione, std::string origine) {
    if (descrizione.empty()) descrizione = DescrizioneErrore(numero);
    throw ErroreMorven(numero, std::move(descrizione), std::move(origine));
}

ErroreMorven ErroreCorrente() {
    try {
        // Rethrowing the active exception is how its type is recovered; called outside a handler,
        // this calls std::terminate.
        throw;
    } catch (const ErroreMorven& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return ErroreMorven(kErrMemoria, DescrizioneErrore(kErrMemoria));
    } catch (const std::exception& e) {
        return ErroreMorven(kErrChiamataNonValida, e.what());
    } catch (...) {
        return ErroreMorven(kErrChiamataNonValida, DescrizioneErrore(kErrChiamataNonValida));
    }
}

}  // namespace morven
