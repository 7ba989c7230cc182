#pragma once
// The few POSIX calls the portable tests use, for their Windows build
// (included into every test file there by the build).
#include <cstdlib>
#include <direct.h>
#include <io.h>
#include <string>

inline int setenv(const char* name, const char* value, int overwrite)
{
    if (!overwrite && std::getenv(name))
        return 0;
    return _putenv_s(name, value);
}

inline int unsetenv(const char* name)
{
    return _putenv_s(name, "");
}

// A new folder from a pattern ending in XXXXXX; the pattern is changed to its name.
inline char* mkdtemp(char* pattern)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = pattern;
        if (_mktemp_s(candidate.data(), candidate.size() + 1) != 0)
            return nullptr;
        if (_mkdir(candidate.c_str()) == 0) {
            candidate.copy(pattern, candidate.size());
            return pattern;
        }
    }
    return nullptr;
}
