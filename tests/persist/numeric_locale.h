// Switches the process's LC_NUMERIC for one test and restores it afterwards. Only tests do this:
// the module never calls setlocale.
#pragma once

#include <clocale>
#include <initializer_list>
#include <string>

namespace halorim::test {

class ScopedNumericLocale {
public:
    // Takes the first of `candidates` the system knows.
    explicit ScopedNumericLocale(std::initializer_list<const char *> candidates) {
        const char *current = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = current ? current : "C";
        for (const char *name : candidates)
            if (std::setlocale(LC_NUMERIC, name)) {
                name_ = name;
                break;
            }
    }
    ~ScopedNumericLocale() { std::setlocale(LC_NUMERIC, saved_.c_str()); }
    ScopedNumericLocale(const ScopedNumericLocale &) = delete;
    ScopedNumericLocale &operator=(const ScopedNumericLocale &) = delete;

    // The locale in force, or null when none of the candidates exists here.
    const char *name() const { return name_; }

private:
    std::string saved_;
    const char *name_ = nullptr;
};

} // namespace halorim::test
