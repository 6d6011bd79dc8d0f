// One lens-map file, as the store finds it in the lens-map folder of a data folder of the
// fuzzer's own: loaded with the CSV kit, turned into a spline and evaluated at raw positions
// around and between its points. A usable map must follow the monotone spline's promise: it
// passes through its points, stays between the lens values of the two points around a raw
// value, and holds the end values beyond them; an unusable one passes raw values on.
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <interpolation.h>

#include "FuzzCheck.h"
#include "FuzzDataFolder.h"
#include "LensMapStore.h"
#include "ofFileUtils.h"

namespace {

struct Node {
    double x;
    double y;
};

// The map's points as the spline holds them, in ascending raw order.
std::vector<Node> nodesOf(const alglib::spline1dinterpolant& spline) {
    alglib::ae_int_t n = 0;
    alglib::real_2d_array table;
    alglib::spline1dunpack(spline, n, table);
    std::vector<Node> nodes;
    for (alglib::ae_int_t i = 0; i + 1 < n; ++i) nodes.push_back({table[i][0], table[i][2]});
    const double last = table[n - 2][1];
    nodes.push_back({last, alglib::spline1dcalc(spline, last)});
    return nodes;
}

int32_t clampToRaw(double value) {
    if (!(value > INT32_MIN)) return INT32_MIN;
    if (!(value < INT32_MAX)) return INT32_MAX;
    return static_cast<int32_t>(value);
}

// Raw positions worth asking: the fixed ones, each point with its neighbours, the middles
// between points and one taken from the input itself.
std::vector<int32_t> rawsToTry(const std::vector<Node>& nodes, const uint8_t* data, size_t size) {
    std::vector<int32_t> raws = {INT32_MIN, -100000, -1, 0, 1, 50, 100, 150, 200, 1000, 65535, INT32_MAX};
    for (size_t i = 0; i < nodes.size(); ++i) {
        const int32_t at = clampToRaw(std::floor(nodes[i].x));
        raws.push_back(at);
        if (at > INT32_MIN) raws.push_back(at - 1);
        if (at < INT32_MAX) raws.push_back(at + 1);
        if (i + 1 < nodes.size()) raws.push_back(clampToRaw((nodes[i].x + nodes[i + 1].x) / 2));
    }
    if (size >= 4) {
        int32_t fromInput = 0;
        std::memcpy(&fromInput, data + size - 4, sizeof(fromInput));
        raws.push_back(fromInput);
    }
    return raws;
}

// Inside [low, high] up to the rounding of a cubic whose values are of the given size. At a
// point the spline may take either neighbouring piece, so the size is that of both pieces.
bool within(double value, double low, double high, double size) {
    const double slack = 1e-7 * std::max({1.0, size, high - low});
    return value >= low - slack && value <= high + slack;
}

// The largest lens value of the points from `first` to `last`, one more on either side.
double sizeAround(const std::vector<Node>& nodes, size_t first, size_t last) {
    double size = 0;
    size_t from = first > 0 ? first - 1 : 0;
    size_t to = std::min(last + 1, nodes.size() - 1);
    for (size_t i = from; i <= to; ++i) size = std::max(size, std::fabs(nodes[i].y));
    return size;
}

void checkUsableMap(const LensMapStore& store, const LensMapStore::Maps& maps, const uint8_t* data, size_t size) {
    const std::vector<Node> nodes = nodesOf(maps.splines[1]);
    FUZZ_CHECK(nodes.size() >= 2);
    for (size_t i = 0; i < nodes.size(); ++i) {
        FUZZ_CHECK(std::isfinite(nodes[i].x) && std::isfinite(nodes[i].y));
        if (i > 0) FUZZ_CHECK(nodes[i - 1].x < nodes[i].x);
    }
    for (int32_t raw : rawsToTry(nodes, data, size)) {
        const double t = raw;
        const double value = alglib::spline1dcalc(maps.splines[1], t);
        FUZZ_CHECK(store.evaluate(1, raw) == static_cast<float>(value));
        const size_t last = nodes.size() - 1;
        if (t <= nodes.front().x) {
            FUZZ_CHECK(within(value, nodes.front().y, nodes.front().y, sizeAround(nodes, 0, 0)));
            continue;
        }
        if (t >= nodes.back().x) {
            FUZZ_CHECK(within(value, nodes.back().y, nodes.back().y, sizeAround(nodes, last, last)));
            continue;
        }
        auto after = std::upper_bound(nodes.begin(), nodes.end(), t, [](double v, const Node& n) { return v < n.x; });
        const size_t right = static_cast<size_t>(after - nodes.begin());
        const double low = std::min(nodes[right - 1].y, nodes[right].y);
        const double high = std::max(nodes[right - 1].y, nodes[right].y);
        FUZZ_CHECK(within(value, low, high, sizeAround(nodes, right - 1, right)));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzDataFolder folder("lensmap-fuzz", "lensmaps");
    folder.write("lensmaps/fuzz.csv", data, size);

    LensMapStore store;
    store.reload();
    std::shared_ptr<const LensMapStore::Maps> maps = store.snapshot();

    // A file that is there always loads, usable or not, and keeps its place.
    FUZZ_CHECK(maps->names.size() == 2 && maps->splines.size() == 2 && maps->usable.size() == 2);
    FUZZ_CHECK(maps->names[0] == "None" && maps->names[1] == "fuzz.csv");
    for (int32_t raw : {INT32_MIN, -1, 0, 1, 12345, INT32_MAX}) {
        FUZZ_CHECK(store.evaluate(0, raw) == static_cast<float>(raw));
        FUZZ_CHECK(store.evaluate(2, raw) == static_cast<float>(raw));
        FUZZ_CHECK(store.evaluate(-1, raw) == static_cast<float>(raw));
        if (!maps->usable[1]) FUZZ_CHECK(store.evaluate(1, raw) == static_cast<float>(raw));
    }
    if (maps->usable[1]) checkUsableMap(store, *maps, data, size);
    return 0;
}
