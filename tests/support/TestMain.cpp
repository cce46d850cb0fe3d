// The one main of every test program. Before Qt starts it points HOME, the
// XDG folders and TMPDIR at a fresh private folder, so no test can read or
// write a real user's settings, and it runs Qt on the offscreen platform.
// After each test it removes what that test left in the home, configuration,
// data and state folders, so a whole program run as one process starts every
// test from the same folders as a run of that test alone.
#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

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

// Removes, after each test, every entry that appeared below the folders
// during it. What existed at the test's start (made before the first test or
// by a suite's set-up) stays.
class LeftoverRemover : public ::testing::EmptyTestEventListener
{
public:
    explicit LeftoverRemover(std::vector<std::filesystem::path> folders)
        : folders(std::move(folders))
    {
    }

    void OnTestStart(const ::testing::TestInfo&) override { before = entries(); }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        std::vector<std::filesystem::path> added;
        for (const auto& entry : entries()) {
            if (!before.count(entry))
                added.push_back(entry);
        }
        // Deepest first, and a removed folder takes its contents with it.
        std::sort(added.rbegin(), added.rend());
        for (const auto& entry : added) {
            std::error_code ignored;
            std::filesystem::permissions(entry, std::filesystem::perms::owner_all,
                std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow, ignored);
            std::filesystem::remove_all(entry, ignored);
        }
    }

private:
    std::set<std::filesystem::path> entries() const
    {
        std::set<std::filesystem::path> found;
        for (const auto& folder : folders) {
            std::error_code error;
            std::filesystem::recursive_directory_iterator it(
                folder, std::filesystem::directory_options::skip_permission_denied, error);
            for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
                found.insert(it->path());
        }
        return found;
    }

    std::vector<std::filesystem::path> folders;
    std::set<std::filesystem::path> before;
};

} // namespace

int main(int argc, char** argv)
{
    const auto root = makePrivateRoot();
    pointEnvironmentAt(root);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new LeftoverRemover({root / "home", root / "config", root / "data", root / "state"}));
    int result = 0;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
