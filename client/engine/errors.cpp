/*
 * Formats a caught error as "nome :description" and passes it to the function log.
 */
#include "client/engine/errors.h"

#include "client/engine/function_log.h"

namespace morven {

void RegistraErrore(Programma& p, std::string_view nome, const ErroreMorven& e) {
    ScriviLogFunzione(p, std::string(nome) + " :" + e.sDescrizione);
}

}  // namespace morven
