// The one main of every test program. Before Qt starts it points HOME, the
// XDG folders and TMPDIR at a fresh private folder, so no test can read or
// write a real user's settings, and it runs Qt on the offscreen platform.
// After each test it removes what that test left in the home, configuration,
// data and state folders, so a whole program run as one process starts every
// test from the same folders as a run of that test alone.
//
// Git reads neither the user's nor the system's configuration (a test that
// needs one names its own file), and every process the program leaves in
// its process group ends with it, however it ends.
//
// Child entries (support/ChildEntries.h) are neither run nor listed unless
// the program was started for one of them.
//
// Fonts come from a fontconfig file of its own: only the DejaVu fonts, the
// generic families mapped onto them, and one hinting style. Text metrics
// then match on every machine, whatever fonts or hinting it has set up.
#include "support/ChildEntries.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
}

// Makes this program lead a process group of its own (its children and
// theirs join it) and forks a keeper that kills that group once the program
// has ended, killed or not: it waits for the end of a pipe only the program
// holds. A child that starts a session of its own (a terminal's shell,
// which its hang-up ends) is not in the group. Called first, while the
// program runs one thread.
void endGroupWithProgram()
{
    if (getpgrp() != getpid() && setpgid(0, 0) != 0)
        return;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    const pid_t group = getpid();
    const pid_t keeper = fork();
    if (keeper < 0) {
        close(ends[0]);
        close(ends[1]);
        return;
    }
    if (keeper == 0) {
        close(ends[1]);
        setpgid(0, 0); // out of the group it ends
        const int null = open("/dev/null", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd)
            dup2(null, fd);
        char byte;
        while (read(ends[0], &byte, 1) < 0 && errno == EINTR) { }
        kill(-group, SIGKILL);
        _exit(0);
    }
    // The write end stays open, and out of every child that execs, until
    // the program ends.
    close(ends[0]);
}

// Slight hinting leaves advances unrounded, as most desktops set it up;
// fixing it here keeps the machine's own choice out of every width.
void pointFontconfigAt(const std::filesystem::path& root)
{
    const auto file = root / "fonts.conf";
    std::ofstream out(file);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
           "\"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
        << "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
        << "  <cachedir>" << (root / "cache" / "fontconfig").string() << "</cachedir>\n";
    const std::pair<const char*, const char*> generics[]
        = {{"monospace", "DejaVu Sans Mono"}, {"sans-serif", "DejaVu Sans"}, {"serif", "DejaVu Serif"}};
    for (const auto& [generic, family] : generics)
        out << "  <alias binding=\"same\"><family>" << generic << "</family><prefer><family>" << family
            << "</family></prefer></alias>\n";
    out << "  <match target=\"font\">\n"
           "    <edit name=\"antialias\" mode=\"assign\"><bool>true</bool></edit>\n"
           "    <edit name=\"hinting\" mode=\"assign\"><bool>true</bool></edit>\n"
           "    <edit name=\"hintstyle\" mode=\"assign\"><const>hintslight</const></edit>\n"
           "    <edit name=\"autohint\" mode=\"assign\"><bool>false</bool></edit>\n"
           "    <edit name=\"rgba\" mode=\"assign\"><const>none</const></edit>\n"
           "  </match>\n</fontconfig>\n";
    out.close();
    if (!out)
        std::abort();
    setenv("FONTCONFIG_FILE", file.c_str(), 1);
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

// Adds the child entries to what the filter leaves out, unless this process
// was started to run one.
void leaveOutChildEntries()
{
    if (std::getenv(testsupport::kChildVariable))
        return;
    std::string filter = GTEST_FLAG_GET(filter);
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    filter += testsupport::kChildEntries;
    GTEST_FLAG_SET(filter, filter);
}

} // namespace

int main(int argc, char** argv)
{
    endGroupWithProgram();
    const auto root = makePrivateRoot();
    pointEnvironmentAt(root);
    pointFontconfigAt(root);
    ::testing::InitGoogleTest(&argc, argv);
    leaveOutChildEntries();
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
