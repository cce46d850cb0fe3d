// The first listing of a fresh process, as a window's file index runs it,
// for bench_projectfiles: lists one folder and prints the listing's own
// time in milliseconds and the number of files. It links what a listing
// needs (Qt Core and the walk), not the window's libraries: a window has
// loaded those as part of its start, before it lists anything.
//
//   bench_projectfiles_list FOLDER
#include "workspace/ProjectFileEnumeration.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_projectfiles_list FOLDER\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();
    const QList<QUrl> files = enumerateProjectFiles({QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]))});
    std::printf("%.3f %lld\n", double(clock.nsecsElapsed()) / 1e6, static_cast<long long>(files.size()));
    return 0;
}
