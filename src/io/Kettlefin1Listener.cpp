#include "Kettlefin1Listener.h"

void Kettlefin1Listener::start() {}

void Kettlefin1Listener::stop() {}

void Kettlefin1Listener::update() {}
