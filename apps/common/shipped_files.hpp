#pragma once
// The files the programs ship with live in ../share/ludo from the executable's folder.
// That holds where it is installed (PREFIX/bin and PREFIX/share/ludo) and in any build
// folder, inside the sources or not (BUILD/apps and BUILD/share/ludo, which the build
// fills), so neither needs to know where the other is.
#include <filesystem>
#include <string>
#include <system_error>

namespace ludo::apps {

inline std::filesystem::path ShippedFolder(const char* argv0) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) exe = fs::absolute(argv0, ec);
    if (ec) return {};
    return exe.parent_path().parent_path() / "share" / "ludo";
}

// The full path of a shipped file, or empty when it is not there.
inline std::string ShippedFile(const char* argv0, const std::string& name) {
    std::filesystem::path dir = ShippedFolder(argv0);
    if (dir.empty()) return {};
    std::error_code ec;
    std::filesystem::path p = dir / name;
    return std::filesystem::is_regular_file(p, ec) ? p.string() : std::string();
}

}  // namespace ludo::apps
