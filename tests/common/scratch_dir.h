// A scratch folder of the test's own below the system's temporary folder
// (/tmp, or %TEMP% on Windows): always a new one, never one that was there
// already, and removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

class ScratchDir {
public:
    // prefix starts the folder's name ("ramselq-fwpack-"); path() is empty
    // when no folder could be made.
    explicit ScratchDir(const std::string& prefix) {
        std::error_code error;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(error);
        if (error) return;
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::filesystem::path dir = temp / (prefix + std::to_string(random()));
            // create_directory is false for a folder that is there already.
            if (std::filesystem::create_directory(dir, error)) {
                path_ = dir;
                return;
            }
            if (error) return;
        }
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
