#include "LensMapStore.h"

LensMapStore::LensMapStore() : names{"None"} {}

void LensMapStore::reload() {}

float LensMapStore::evaluate(int, int raw) const { return static_cast<float>(raw); }

std::vector<std::string> LensMapStore::getNames() const { return names; }

size_t LensMapStore::size() const { return names.size(); }
