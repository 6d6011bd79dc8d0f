#include "Kettlefin1.h"

void Kettlefin1::blackout(bool&) {}

void Kettlefin1::blink(bool&) {}
