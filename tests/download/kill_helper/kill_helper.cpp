// Child process of the torn-destination test: downloads a batch of files
// through the queue into a directory and exits when all have finished. The
// test kills it with SIGKILL at random moments.
//
//   download_kill_helper <baseUrl> <destDir> <worker 0|1> <name> <md5> <size> [<name> <md5> <size>...]
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include "download/DownloadQueue.h"
#include "engine/console.h"
#include "engine/player.h"

int main(int argc, char** argv) {
    if (argc < 7 || (argc - 4) % 3 != 0) {
        std::cerr << "usage: download_kill_helper baseUrl destDir worker name md5 size...\n";
        return 2;
    }
    engine::Console::SetEcho(false);
    std::string base = argv[1], dir = argv[2];
    engine::Player player;
    AbstractDownloader::SetUseThreadDownload(std::string(argv[3]) == "1");
    DownloadQueue::SetEnabled(true, 3);
    int pending = 0, failed = 0;
    for (int i = 4; i + 2 < argc; i += 3) {
        std::string name = argv[i];
        DownloadQueue::Add({base + name, argv[i + 1], dir + "/" + name, name, "", std::atoi(argv[i + 2])},
                           false, false);
        DownloadQueue::AddCallback(DownloaderDelgate([&](DownloadStatus s, const DownloadBytes&) {
            --pending;
            if (s != DownloadStatus::Success) ++failed;
        }));
        DownloadQueue::Start();
        ++pending;
    }
    for (int frame = 0; pending > 0 && frame < 100000; ++frame) {
        player.Step(1.0 / 30);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::cout << (failed ? "failed" : "done") << std::endl;
    return failed ? 1 : 0;
}
