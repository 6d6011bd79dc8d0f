#include "LensMapStore.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "ofFileUtils.h"
#include "ofUtils.h"
#include "ofxCsv.h"

namespace {
// ALGLIB accepts finite points whose differences overflow a double (lens values near the
// largest double) or whose raw values lie too close together to divide by (1e-300 apart);
// the spline's pieces then hold infinities or NaN, and evaluating it gives NaN or infinity
// instead of a lens value.
bool hasFinitePieces(const alglib::spline1dinterpolant& spline) {
    alglib::ae_int_t points = 0;
    alglib::real_2d_array pieces;
    alglib::spline1dunpack(spline, points, pieces);
    for (alglib::ae_int_t row = 0; row < pieces.rows(); ++row)
        for (alglib::ae_int_t column = 0; column < pieces.cols(); ++column)
            if (!std::isfinite(pieces[row][column])) return false;
    return true;
}

// Raw values so far apart that the pieces' coefficients underflow (1e300 apart) leave a
// spline that misses its own points: it must give every point's lens value at its raw value.
bool passesThroughPoints(const alglib::spline1dinterpolant& spline, const std::vector<double>& x,
                         const std::vector<double>& y) {
    double size = 1;
    for (double v : y) size = std::max(size, std::fabs(v));
    // Far above the rounding of a cubic evaluated at its end, far below any lens step.
    const double slack = 1e-9 * size;
    for (size_t k = 0; k < x.size(); ++k) {
        const double value = alglib::spline1dcalc(spline, x[k]);
        if (!std::isfinite(value) || std::fabs(value - y[k]) > slack) return false;
    }
    return true;
}

// Row 0 holds the raw positions, row 1 the lens values; cell 0 of each row is no point.
// False when the table gives no usable spline.
bool buildSpline(const ofxCsv& csv, alglib::spline1dinterpolant& spline) {
    if (csv.getNumRows() < 2) return false;
    size_t cells = csv.getNumCols(0);
    if (cells < 3) return false;
    const ofxCsvRow& raws = csv.getRow(0);
    const ofxCsvRow& lens = csv.getRow(1);
    size_t n = cells - 1;
    std::vector<double> x(n), y(n);
    for (size_t k = 1; k < cells; ++k) {
        x[k - 1] = ofToDouble(raws.getString(k));
        y[k - 1] = ofToDouble(lens.getString(k));
        // "nan", "inf" or an out-of-range number would otherwise map to nonsense.
        if (!std::isfinite(x[k - 1]) || !std::isfinite(y[k - 1])) return false;
    }
    try {
        alglib::real_1d_array xs, ys;
        xs.setcontent(static_cast<alglib::ae_int_t>(n), x.data());
        ys.setcontent(static_cast<alglib::ae_int_t>(n), y.data());
        // Sorts the points by raw value itself; equal or too close raw values are an error.
        alglib::spline1dbuildmonotone(xs, ys, spline);
        return hasFinitePieces(spline) && passesThroughPoints(spline, x, y);
    } catch (alglib::ap_error&) {  // not a std::exception
        return false;
    }
}

// Entry 0, "None", which holds no map.
std::shared_ptr<LensMapStore::Maps> noneOnly() {
    auto maps = std::make_shared<LensMapStore::Maps>();
    maps->names.push_back("None");
    maps->splines.emplace_back();
    maps->usable.push_back(false);
    return maps;
}
}  // namespace

float LensMapStore::Maps::evaluate(int mapIndex, int32_t raw) const {
    if (mapIndex <= 0 || static_cast<size_t>(mapIndex) >= names.size() || !usable[mapIndex])
        return static_cast<float>(raw);
    return static_cast<float>(alglib::spline1dcalc(splines[mapIndex], static_cast<double>(raw)));
}

LensMapStore::LensMapStore() : maps(noneOnly()) {}

std::shared_ptr<const LensMapStore::Maps> LensMapStore::load() {
    std::shared_ptr<Maps> fresh = noneOnly();

    ofDirectory dir;
    dir.allowExt("csv");
    dir.listDir("lensmaps");
    for (size_t i = 0; i < dir.size(); ++i) {
        ofxCsv csv;
        // A vanished, unreadable or folder entry gets no place; the CSV kit says why.
        if (!csv.load(dir.getPath(i), ",", "#")) continue;
        alglib::spline1dinterpolant spline;
        bool usable = buildSpline(csv, spline);
        if (!usable) std::cout << "Lens Map Invalid" << std::endl;
        // An unusable map keeps its place, so later positions stay as listed.
        fresh->names.push_back(dir.getName(i));
        fresh->splines.push_back(spline);
        fresh->usable.push_back(usable);
    }
    return fresh;
}

void LensMapStore::reload() {
    // The old set goes when its last reader lets go; here, outside the lock, at the latest.
    publish(load());
}

std::shared_ptr<const LensMapStore::Maps> LensMapStore::publish(std::shared_ptr<const Maps> fresh) {
    std::lock_guard<std::mutex> lock(mapsMutex);
    std::shared_ptr<const Maps> old = std::move(maps);
    maps = std::move(fresh);
    return old;
}

std::shared_ptr<const LensMapStore::Maps> LensMapStore::snapshot() const {
    std::lock_guard<std::mutex> lock(mapsMutex);
    return maps;
}

float LensMapStore::evaluate(int mapIndex, int raw) const { return snapshot()->evaluate(mapIndex, raw); }

std::vector<std::string> LensMapStore::getNames() const { return snapshot()->names; }

size_t LensMapStore::size() const { return snapshot()->names.size(); }
