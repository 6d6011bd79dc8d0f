#include "Mirva2Sender.h"

void Mirva2Sender::setup(std::string) {}

void Mirva2Sender::addDestination(std::string destination) { destinations.add(destination); }

void Mirva2Sender::send(Sample) {}
