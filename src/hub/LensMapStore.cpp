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

// Groups of points whose raw values are equal, each group in point order, the groups in the
// order of their first point. ALGLIB refuses such a map; the groups tell the operator which.
std::vector<LensMapStore::Verdict::SharedRaw> sharedRaws(const std::vector<double>& x) {
    std::vector<size_t> order(x.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&x](size_t a, size_t b) { return x[a] < x[b]; });
    std::vector<LensMapStore::Verdict::SharedRaw> groups;
    for (size_t at = 0; at < order.size();) {
        size_t end = at + 1;
        while (end < order.size() && x[order[end]] == x[order[at]]) ++end;
        if (end - at > 1) {
            std::vector<size_t> points(order.begin() + at, order.begin() + end);
            std::sort(points.begin(), points.end());
            // As written with 6 digits, which is the cell's own text for a map the editor wrote.
            groups.push_back({ofToString(x[points.front()]), points});
        }
        at = end;
    }
    std::sort(groups.begin(), groups.end(),
              [](const auto& a, const auto& b) { return a.points.front() < b.points.front(); });
    return groups;
}

// "2", "2 and 3", "2, 3 and 4".
std::string numberList(const std::vector<size_t>& points, size_t first) {
    std::string out;
    for (size_t i = 0; i < points.size(); ++i) {
        if (i > 0) out += i + 1 == points.size() ? " and " : ", ";
        out += std::to_string(points[i] + first);
    }
    return out;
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

LensMapStore::Verdict LensMapStore::build(const ofxCsv& table, alglib::spline1dinterpolant& spline) {
    Verdict verdict;
    const size_t cells = table.getNumCols(0);
    verdict.points = cells > 1 ? cells - 1 : 0;
    if (verdict.points < 2) {
        verdict.fault = Verdict::Fault::TooFewPoints;
        return verdict;
    }
    if (table.getNumRows() < 2) {
        verdict.fault = Verdict::Fault::NoLensRow;
        return verdict;
    }
    const ofxCsvRow& raws = table.getRow(0);
    const ofxCsvRow& lens = table.getRow(1);
    const size_t n = verdict.points;
    std::vector<double> x(n), y(n);
    for (size_t k = 1; k < cells; ++k) {
        x[k - 1] = ofToDouble(raws.getString(k));
        y[k - 1] = ofToDouble(lens.getString(k));
        // "nan", "inf" or an out-of-range number would otherwise map to nonsense.
        if (!std::isfinite(x[k - 1]) || !std::isfinite(y[k - 1])) {
            verdict.fault = Verdict::Fault::NotFinite;
            verdict.notFinite = k - 1;
            return verdict;
        }
    }
    verdict.shared = sharedRaws(x);
    if (!verdict.shared.empty()) {
        verdict.fault = Verdict::Fault::SharedRaw;
        return verdict;
    }
    try {
        alglib::real_1d_array xs, ys;
        xs.setcontent(static_cast<alglib::ae_int_t>(n), x.data());
        ys.setcontent(static_cast<alglib::ae_int_t>(n), y.data());
        // Sorts the points by raw value itself; raw values too close together are an error.
        alglib::spline1dbuildmonotone(xs, ys, spline);
        if (hasFinitePieces(spline) && passesThroughPoints(spline, x, y)) return verdict;
    } catch (alglib::ap_error&) {  // not a std::exception
    }
    verdict.fault = Verdict::Fault::NoSpline;
    return verdict;
}

std::string LensMapStore::Verdict::why(const std::string& place, size_t first, const std::string& within) const {
    switch (fault) {
        case Fault::None:
            return {};
        case Fault::TooFewPoints:
            return "a map needs at least two points, this one has " + std::to_string(points);
        case Fault::NoLensRow:
            return "there is no line of lens values below the raw values";
        case Fault::NotFinite:
            return place + " " + std::to_string(notFinite + first) + within + " holds a value that is not finite";
        case Fault::SharedRaw: {
            std::string out;
            for (const SharedRaw& group : shared) {
                if (!out.empty()) out += ", ";
                out += place + "s " + numberList(group.points, first) + (out.empty() ? within : "") +
                       " share the raw value " + group.raw;
            }
            return out;
        }
        case Fault::NoSpline:
            return "its points give no spline: raw values too close together, or values too far apart";
    }
    return {};
}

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
        const Verdict verdict = build(csv, spline);
        const bool usable = verdict.usable();
        // Cell 0 of a line is no point: point 0 is in the line's second column.
        if (!usable)
            std::cout << "Lens Map Invalid" << std::endl
                      << "Lens map \"" << dir.getName(i) << "\" is unusable, its sources send raw values: "
                      << verdict.why("column", 2, "") << std::endl;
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
