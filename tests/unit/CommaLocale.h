#pragma once
// A process-wide locale that writes 1000.5 as "1.000,5", for as long as the object lives: the
// C++ global locale gets a facet made here, and the C library's numbers (strtod, printf)
// follow the first comma-decimal locale installed, de_DE.UTF-8 from the test command's set-up
// (scripts/deps.sh). Without one the running test fails: in "C" it would check nothing.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <locale>
#include <string>

class CommaLocale {
public:
    CommaLocale()
        : previous_(std::locale::global(std::locale(std::locale::classic(), new Punct))),
          previousC_(currentC()) {
        if (!setCommaC()) {
            ADD_FAILURE() << "no comma-decimal locale installed (scripts/deps.sh makes de_DE.UTF-8): "
                             "the test would run in \"" << previousC_ << "\" and check nothing";
        }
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
    // The C library's numbers in the first of these that is installed and writes a decimal
    // comma; false, with them as they were, when none does.
    bool setCommaC() const {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
            if (std::setlocale(LC_NUMERIC, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
                return true;
            }
        }
        std::setlocale(LC_NUMERIC, previousC_.c_str());
        return false;
    }
    std::locale previous_;
    std::string previousC_;
};
