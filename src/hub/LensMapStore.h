#pragma once
// Lens-map names ("None" first) and one spline per name, read from the lens-map folder.
#include <memory>
#include <string>
#include <vector>

class LensMapStore {
public:
    LensMapStore();

    void reload();
    // The lens value of a raw position through map `mapIndex`; the raw value itself for no map.
    float evaluate(int mapIndex, int raw) const;
    std::vector<std::string> getNames() const;
    size_t size() const;

private:
    std::vector<std::string> names;
};
