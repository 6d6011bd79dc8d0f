#pragma once
// Lens-map names ("None" first) and one spline per name, read from the lens-map folder.
// The hub thread evaluates while the GUI reloads, so the store is published whole: a reload
// builds a new set of maps off to the side and swaps it in; readers keep the set they took.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <interpolation.h>

class ofxCsv;

class LensMapStore {
public:
    // Whether the table of a lens-map file gives a usable map, and if not, why. The editor
    // checks the rows it is about to write with the very reading and building of a reload.
    struct Verdict {
        enum class Fault { None, TooFewPoints, NoLensRow, NotFinite, SharedRaw, NoSpline };
        // Points (counted from 0) whose raw values read as one, and that value as text.
        struct SharedRaw {
            std::string raw;
            std::vector<size_t> points;
        };

        bool usable() const { return fault == Fault::None; }
        // Why in words, each point named as `place` numbered from `first` and followed by
        // `within`: "rows 2 and 3 of the table share the raw value 2000".
        std::string why(const std::string& place, size_t first, const std::string& within) const;

        Fault fault = Fault::None;
        size_t points = 0;     // the points the table holds
        size_t notFinite = 0;  // the first point holding a value that is not finite
        std::vector<SharedRaw> shared;
    };

    // One whole set of maps: the names and the splines at the same positions. Never changed
    // once published.
    struct Maps {
        // The lens value of a raw position through map `mapIndex`; the raw value itself for
        // index 0, an index outside the list, or a map whose points gave no spline.
        float evaluate(int mapIndex, int32_t raw) const;

        std::vector<std::string> names;
        std::vector<alglib::spline1dinterpolant> splines;
        std::vector<char> usable;  // whether the spline at that position was built
    };

    LensMapStore();

    // Reads a table as a reload reads a file (row 0 the raw positions, row 1 the lens values,
    // cell 0 of each no point) and builds its spline into `spline`.
    static Verdict build(const ofxCsv& table, alglib::spline1dinterpolant& spline);

    // Rebuilds the maps from the folder "lensmaps" of the data folder.
    void reload();
    // A fresh set read from that folder, published nowhere yet; takes no lock.
    static std::shared_ptr<const Maps> load();
    // Makes `fresh` the current set and returns the set it replaces.
    std::shared_ptr<const Maps> publish(std::shared_ptr<const Maps> fresh);
    float evaluate(int mapIndex, int raw) const;
    std::vector<std::string> getNames() const;
    size_t size() const;
    // The current set of maps; stays valid and unchanged however often the store reloads.
    std::shared_ptr<const Maps> snapshot() const;

private:
    mutable std::mutex mapsMutex;  // guards the maps pointer, not what it points to
    std::shared_ptr<const Maps> maps;
};
