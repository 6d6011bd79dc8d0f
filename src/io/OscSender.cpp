#include "OscSender.h"

void OscSender::setup() { sendAsInteger.set("Send as integer", false); }

void OscSender::addDestination(std::string destination) { destinations.add(destination); }

void OscSender::send(Sample) {}
