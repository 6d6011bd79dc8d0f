#include "Mirva2Listener.h"

void Mirva2Listener::setup(std::string) {}

void Mirva2Listener::update() {}
