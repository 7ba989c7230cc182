/*
 * Creates a unique directory with mkdtemp under Google Test's temporary folder and keeps its path
 * in Path. File joins a name onto it; Write, Read, Exists and Count work on its direct contents;
 * the destructor removes the whole tree.
 */
#pragma once
// A fresh directory under the test temporary folder, removed with its
// files at the end of the test.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

class TempDir {
public:
    TempDir()
    {
        std::string pattern = testing::TempDir() + "ztcalibXXXXXX";
        // mkdtemp fills in the XXXXXX in place, so the pattern buffer must be writable; a failure
        // throws rather than leaving Path empty.
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        Path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code form keeps the destructor from throwing when removal fails.
        std::filesystem::remove_all(Path, ec);
    }
    std::string File(const std::string& name) const { return Path + "/" + name; }
    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(File(name), std::ios::binary) << text;
    }
    std::string Read(const std::string& name) const
    {
        std::ifstream in(File(name), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& name) const
    {
        std::error_code ec;
        return std::filesystem::exists(File(name), ec);
    }
    size_t Count() const
    {
        size_t n = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Path))
            ++n;
        return n;
    }
    std::string Path;
};
