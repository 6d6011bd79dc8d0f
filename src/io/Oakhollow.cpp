#include "Oakhollow.h"

void Oakhollow::blackout(bool&) {}

void Oakhollow::blink(bool&) {}
