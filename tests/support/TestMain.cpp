// The one main of every test program. Before Qt starts it points HOME, the
// XDG folders and TMPDIR at a fresh private folder, so no test can read or
// write a real user's settings, and it runs Qt on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>

namespace {

std::filesystem::path makePrivateRoot()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tollvera-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern;
}

void pointEnvironmentAt(const std::filesystem::path& root)
{
    const std::pair<const char*, const char*> folders[] = {
        {"HOME", "home"},          {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},
        {"XDG_CACHE_HOME", "cache"}, {"XDG_STATE_HOME", "state"},   {"XDG_RUNTIME_DIR", "runtime"},
        {"TMPDIR", "tmp"},
    };
    for (const auto& [variable, name] : folders) {
        const auto folder = root / name;
        std::filesystem::create_directories(folder);
        chmod(folder.c_str(), 0700);
        setenv(variable, folder.c_str(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
}

} // namespace

int main(int argc, char** argv)
{
    const auto root = makePrivateRoot();
    pointEnvironmentAt(root);
    ::testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
