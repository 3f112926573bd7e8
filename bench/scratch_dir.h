// A data directory of a benchmark's own: made fresh under /tmp, removed when it goes (on every way out).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

class ScratchDir {
  public:
    explicit ScratchDir(const std::string& prefix = "swerve-bench") {
        std::string name = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(name.data())) path_ = name;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};
