// The first listing of a fresh process, as a window's file index runs it,
// for bench_projectfiles: lists one folder with quick open's reading of it,
// as the file index does, then prints the time until quick open could show
// the list, in milliseconds, and the number of files. It links what
// a listing needs (Qt Core, the walk and quick open's files), not the
// window's libraries: a window has loaded those as part of its start,
// before it lists anything.
//
//   bench_projectfiles_list FOLDER
#include "workspace/ProjectFileEnumeration.h"
#include "workspace/QuickOpenFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_projectfiles_list FOLDER\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();
    const ProjectFileList list
        = enumerateProjectFilesForQuickOpen({QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]))});
    const double ready = double(clock.nsecsElapsed()) / 1e6;
    std::printf("%.3f %lld\n", ready, static_cast<long long>(list.quickOpen->urls.size()));
    // The process ends here, as the window would go on: a window keeps its
    // list, so freeing tens of thousands of URLs (some 12M instructions)
    // is no part of the wait, and rg's time holds nothing like it. The
    // system still takes the process's memory down, as it does rg's.
    std::fflush(stdout);
    std::_Exit(0);
}
