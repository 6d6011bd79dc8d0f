#pragma once
// A process-wide locale that writes 1000.5 as "1.000,5", for as long as the object lives: the
// C++ global locale gets a facet made here, and the C library's numbers (strtod, printf)
// follow de_DE.UTF-8, which the test command's set-up provides.
#include <clocale>
#include <locale>
#include <string>

class CommaLocale {
public:
    CommaLocale()
        : previous_(std::locale::global(std::locale(std::locale::classic(), new Punct))),
          previousC_(currentC()) {
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, previousC_.c_str());
        std::locale::global(previous_);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

private:
    struct Punct : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    static std::string currentC() {
        const char* name = std::setlocale(LC_NUMERIC, nullptr);
        return name != nullptr ? name : "C";
    }
    std::locale previous_;
    std::string previousC_;
};
