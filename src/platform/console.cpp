// The console layer: the text the program shows about itself, on standard
// output or, when that carries data, standard error. Used by the start-up
// services and main.

#include "platform/console.h"

namespace {

bool toStandardError = false;

}  // namespace

void CON_TextMode() { std::fflush(CON_Stream()); }

void CON_UseStandardError(bool use) { toStandardError = use; }

std::FILE* CON_Stream() { return toStandardError ? stderr : stdout; }
