// A desktop of known places for the tests of windows that list it: a home folder whose name
// starts with a dot (a hidden entry), the file system root and a number of optical volumes,
// through a mount table and HOME of the test's own, both put back at the end.
#pragma once

#include "platform/win32/WinDrive.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

class DesktopPlaces {
public:
    // The desktop then holds volumes + 2 places.
    explicit DesktopPlaces(int volumes) {
        root = UniqueTestPath("-desktop");
        std::filesystem::create_directories(root + "/.home");
        struct stat system = {};
        ::stat("/", &system);
        table = root + "/mountinfo";
        std::ofstream(table) << "1 0 " << major(system.st_dev) << ":" << minor(system.st_dev)
                             << " / / rw - overlay overlay rw\n"
                             << "2 1 0:5 / /proc rw - proc proc rw\n";
        for (int i = 0; i < volumes; ++i)
            AddVolume("disc" + std::to_string(i));
        SetMountTablePath(table.c_str());
        const char* home = std::getenv("HOME");
        savedHome = home != nullptr ? home : "";
        ::setenv("HOME", (root + "/.home").c_str(), 1);
    }
    // One more optical volume, mounted at the name under the root.
    void AddVolume(const std::string& name) {
        const std::string point = root + "/" + name;
        std::filesystem::create_directories(point);
        struct stat here = {};
        ::stat(root.c_str(), &here);
        const int mount = ++m_mounts;
        std::ofstream(table, std::ios::app)
            << mount + 2 << " 1 " << major(here.st_dev) << ":" << minor(here.st_dev) << " / "
            << point << " ro - iso9660 /dev/sr" << mount << " ro\n";
    }
    ~DesktopPlaces() {
        SetMountTablePath(nullptr);
        ::setenv("HOME", savedHome.c_str(), 1);
    }
    DesktopPlaces(const DesktopPlaces&) = delete;
    DesktopPlaces& operator=(const DesktopPlaces&) = delete;

    std::string root;
    std::string table;
    std::string savedHome;

private:
    int m_mounts = 0;
};
