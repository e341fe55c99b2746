/*
 * Checks a shell namespace whose item ids are plain paths: which places the desktop shows, how
 * paths are brought to one form, and how a folder names, orders and renames its entries. The
 * volume tests run on a fixture that writes its own mount table and sets HOME, because both decide
 * what the desktop holds. The folder tests make real folders and reach them by binding from the
 * desktop. Ids and names that the calls hand out belong to the caller, so they go through Take or
 * an owning pointer that frees them.
 */
#include "platform/win32/Win32.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace {
namespace shell_namespace_test {

// Gives the device number of a path as "major:minor", the form of the third field of a mountinfo
// line, so that the rows of the test's table can carry the real device of its folders.
std::string Device(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
}

// A mount table of the test's own with its volumes as folders of the test; the table is the
// system's again when the fixture ends.
class MountFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = UniqueTestPath("-mounts");
        // The order matters, since mkdir makes one level at a time: the root comes first, and
        // "/net" and "/cdrom" come before the folders inside them.
        for (const char* folder :
             {"", "/home", "/photos", "/net", "/net/share", "/cdrom", "/cdrom/sub", "/ram"})
            ASSERT_EQ(::mkdir((m_root + folder).c_str(), 0755), 0) << folder;
        ASSERT_TRUE(WriteWholeFile(m_root + "/hosts", "127.0.0.1 localhost\n"));
        std::string here = Device(m_root);
        std::string table = m_root + "/mountinfo";
        std::ofstream out(table);
        // The rows follow /proc/self/mountinfo: mount id, parent id, device, root, mount point and
        // options, then after the dash the file system type, source and its options. Rows 1, 6, 7
        // and 8 are the volumes expected later. Row 9 repeats the mount point of row 8, row 10 is
        // a RAM disk, row 11 has a file as its mount point, and the others are system places.
        out << "1 0 " << Device("/") << " / / rw - ext4 /dev/root rw\n"
            << "2 1 0:5 / /proc rw - proc proc rw\n"
            << "3 1 0:6 / /dev/shm rw - tmpfs tmpfs rw\n"
            << "4 1 " << here << " / /boot rw - ext4 /dev/boot rw\n"
            << "5 1 0:7 / /run rw - tmpfs tmpfs rw\n"
            << "6 1 " << here << " / " << m_root << "/photos rw - zfs tank/photos rw\n"
            << "7 1 " << here << " / " << m_root << "/net/share rw - nfs4 server:/share rw\n"
            << "8 1 " << here << " / " << m_root << "/cdrom ro - iso9660 /dev/sr7 ro\n"
            << "9 1 " << here << " / " << m_root << "/cdrom ro - iso9660 /dev/sr7 ro\n"
            << "10 1 " << here << " / " << m_root << "/ram rw - tmpfs tmpfs rw\n"
            << "11 1 " << here << " / " << m_root << "/hosts rw - ext4 /dev/root rw\n";
        // The stream is closed first so that the whole table is on disk before it is put in use.
        out.close();
        SetMountTablePath(table.c_str());
        const char* home = std::getenv("HOME");
        m_savedHome = home != nullptr ? home : "";
        ::setenv("HOME", (m_root + "/home/").c_str(), 1);
    }
    void TearDown() override {
        SetMountTablePath(nullptr);
        ::setenv("HOME", m_savedHome.c_str(), 1);
    }

    std::string m_root;
    std::string m_savedHome;
};

// The first call has no room and returns the size needed, with the extra null that ends the list;
// the second returns the length without it. For "/" and "/x" the buffer is "/", null, "/x", null,
// null: 6 bytes needed, 5 returned. The loop steps from offset 0 to 2 to 5, where the empty string
// stops it.
std::vector<std::string> DriveList() {
    std::vector<std::string> drives;
    DWORD needed = GetLogicalDriveStrings(0, nullptr);
    std::vector<char> buffer(needed);
    EXPECT_EQ(GetLogicalDriveStrings(needed, buffer.data()), needed - 1);
    for (const char* p = buffer.data(); *p != '\0'; p += std::strlen(p) + 1)
        drives.emplace_back(p);
    return drives;
}

// Takes over the string and frees it on return, after its text has been copied into the result. A
// null turns into "(null)", so that a comparison fails with a readable message and no std::string
// is built from a null pointer.
std::string Take(char* text) {
    ShellMemoryPtr<char> owned(text);
    return owned != nullptr ? owned.get() : "(null)";
}

TEST_F(MountFixture, VolumesAreTheUsersMountsOfFolders) {
    // System places, RAM disks and a file bound into place are not volumes; a point mounted
    // twice is one volume.
    EXPECT_EQ(DriveList(), (std::vector<std::string>{"/", m_root + "/photos", m_root + "/net/share",
                                                     m_root + "/cdrom"}));
    // The path asked about need not be a mount point: a folder inside the volume gets the type of
    // the volume, although it is not itself a drive root, as checked below.
    EXPECT_EQ(GetDriveType((m_root + "/cdrom/sub").c_str()), DRIVE_CDROM);
    EXPECT_EQ(GetDriveType((m_root + "/net/share").c_str()), DRIVE_REMOTE);
    EXPECT_TRUE(PathIsDriveRoot("/"));
    EXPECT_TRUE(PathIsDriveRoot((m_root + "/cdrom").c_str()));
    EXPECT_FALSE(PathIsDriveRoot((m_root + "/cdrom/sub").c_str()));
    EXPECT_FALSE(PathIsDriveRoot("/proc"));
}

TEST_F(MountFixture, DesktopHoldsHomeRootAndVolumes) {
    IShellFolder* desktop = nullptr;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    IEnumIDList* children = nullptr;
    ASSERT_EQ(desktop->EnumObjects(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, &children), S_OK);
    std::vector<std::string> paths;
    std::vector<std::string> names;
    PITEMID_CHILD child = nullptr;
    // Items are fetched one by one, which is why the count pointer may be null. Any answer but
    // S_OK ends the loop.
    while (children->Next(1, &child, nullptr) == S_OK) {
        STRRET name = {};
        EXPECT_EQ(desktop->GetDisplayNameOf(child, SHGDN_INFOLDER, &name), S_OK);
        // The name has to be asked for before the child goes to Take, because Take frees the
        // child.
        names.push_back(Take(name.pOleStr));
        paths.push_back(Take(child));
    }
    children->Release();
    // HOME was set with a slash at its end, and the id comes without it.
    EXPECT_EQ(paths, (std::vector<std::string>{m_root + "/home", "/", m_root + "/photos",
                                               m_root + "/net/share", m_root + "/cdrom"}));
    // A place is named by the last component of its path, "share" for "/net/share"; the root has
    // none and shows as "/".
    EXPECT_EQ(names, (std::vector<std::string>{"home", "/", "photos", "share", "cdrom"}));

    // Places of the desktop are not renamed, moved or deleted from there.
    std::string cdrom = m_root + "/cdrom";
    PCUITEMID_CHILD ids[] = {cdrom.c_str()};
    // The mask works both ways: it goes in with the attributes asked for, here all bits, and comes
    // back with those that the item has.
    ULONG attributes = 0xFFFFFFFFu;
    ASSERT_EQ(desktop->GetAttributesOf(1, ids, &attributes), S_OK);
    EXPECT_TRUE(attributes & SFGAO_FOLDER);
    EXPECT_TRUE(attributes & SFGAO_REMOVABLE);
    EXPECT_FALSE(attributes & (SFGAO_CANRENAME | SFGAO_CANDELETE | SFGAO_CANMOVE));
    PIDLIST_ABSOLUTE renamed = nullptr;
    EXPECT_TRUE(FAILED(desktop->SetNameOf(cdrom.c_str(), "disc", SHGDN_INFOLDER, &renamed)));
    EXPECT_EQ(renamed, nullptr);
    // Home first, then the root, then the volumes.
    EXPECT_EQ(
        static_cast<int16_t>(HRESULT_CODE(desktop->CompareIDs(0, "/", (m_root + "/home").c_str()))),
        1);
    // CompareIDs puts its order into the low 16 bits of the HRESULT as a signed number. Without
    // the cast, "before" would read as 65535 and not as -1.
    EXPECT_EQ(static_cast<int16_t>(HRESULT_CODE(desktop->CompareIDs(0, "/", cdrom.c_str()))), -1);
    desktop->Release();

    EXPECT_EQ(Take([] {
                  char* name = nullptr;
                  (void)SHGetNameFromIDList("", SIGDN_NORMALDISPLAY, &name); // name is checked
                  return name;
              }()),
              "Desktop");
}

TEST(ShellNamespaceTest, IdListsHaveOneNormalForm) {
    struct Case {
        const char* path;
        const char* normal; // null: refused
    };
    // "." and empty components drop out, and ".." removes the component before it but stops at the
    // root: "/a/b/../../.." goes to "/a", then "/", and stays there. Dots within a name such as
    // ".b" or "c." are part of it, and bytes that are not valid UTF-8 pass unchanged. A relative
    // path is refused.
    const Case cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/a/./b//c/", "/a/b/c"},
        {"/../x", "/x"},
        {"/a/b/..", "/a"},
        {"/a/b/../../..", "/"},
        {"/a/.b/c.", "/a/.b/c."},
        {"/n\xff\xfe", "/n\xff\xfe"},
        {"a/b", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        PIDLIST_ABSOLUTE given = nullptr;
        HRESULT result = SHParseDisplayName(c.path, &given);
        // The pointer takes ownership at once, so the list is freed on every way out, also when an
        // ASSERT leaves the test early.
        IdListPtr idList(given);
        if (c.normal == nullptr) {
            EXPECT_EQ(result, E_INVALIDARG);
            EXPECT_EQ(idList, nullptr);
        } else {
            ASSERT_EQ(result, S_OK);
            EXPECT_STREQ(idList.get(), c.normal);
        }
    }

    struct Parent {
        const char* idList;
        const char* parent; // null: none
    };
    const Parent parents[] = {{"/a/b", "/a"}, {"/a", "/"}, {"/", ""}, {"", nullptr}};
    for (const Parent& p : parents) {
        SCOPED_TRACE(p.idList);
        // The parent is a new list that the caller owns; the one passed in stays as it is.
        IdListPtr parent(ILCloneParent(p.idList));
        if (p.parent == nullptr) {
            EXPECT_EQ(parent, nullptr);
        } else {
            ASSERT_NE(parent, nullptr);
            EXPECT_STREQ(parent.get(), p.parent);
        }
    }
    EXPECT_EQ(ILGetPath(""), nullptr);
    EXPECT_STREQ(ILGetPath("/a"), "/a");
}

TEST(ShellNamespaceTest, EntryNamesAreSingleComponents) {
    struct Case {
        std::string name;
        BOOL valid;
    };
    // The limit is 255 bytes for one name, so 255 letters pass and 256 do not. Only exactly "."
    // and ".." are refused for their dots; "..." and ".hidden" are ordinary names. A backslash
    // does not separate components here.
    const Case cases[] = {
        {"", FALSE},
        {".", FALSE},
        {"..", FALSE},
        {"a/b", FALSE},
        {"/", FALSE},
        {"...", TRUE},
        {"a\\b", TRUE},
        {".hidden", TRUE},
        {"n\xff", TRUE},
        {std::string(255, 'a'), TRUE},
        {std::string(256, 'a'), FALSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidEntryName(c.name.c_str()), c.valid) << c.name.size() << " " << c.name;
    EXPECT_FALSE(IsValidEntryName(nullptr));
}

TEST(ShellNamespaceTest, FolderRenameNeverReplaces) {
    std::string folder = UniqueTestPath("-rename");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(WriteWholeFile(folder + "/a.txt", "first"));
    ASSERT_TRUE(WriteWholeFile(folder + "/b.txt", "second"));
    IShellFolder* desktop = nullptr;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    IShellFolder* shell = nullptr;
    ASSERT_EQ(desktop->BindToObject(folder.c_str(), &shell), S_OK);
    // The bound folder stays usable after the desktop is released.
    desktop->Release();

    PIDLIST_ABSOLUTE renamed = nullptr;
    EXPECT_EQ(shell->SetNameOf("a.txt", "b.txt", SHGDN_INFOLDER, &renamed),
              HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    // Both files are read back, because the error code alone would not show that neither was
    // touched.
    std::string text;
    ASSERT_TRUE(ReadWholeFile(folder + "/a.txt", text));
    EXPECT_EQ(text, "first");
    ASSERT_TRUE(ReadWholeFile(folder + "/b.txt", text));
    EXPECT_EQ(text, "second");
    // A new name with a slash would move the file to another folder, so it is refused as an
    // argument.
    EXPECT_EQ(shell->SetNameOf("a.txt", "../c.txt", SHGDN_INFOLDER, &renamed), E_INVALIDARG);

    // The item may be given with a leading slash, and the new id comes back as a full path that
    // the caller owns.
    ASSERT_EQ(shell->SetNameOf("/a.txt", "c.txt", SHGDN_INFOLDER, &renamed), S_OK);
    EXPECT_EQ(Take(renamed), folder + "/c.txt");
    ASSERT_TRUE(ReadWholeFile(folder + "/c.txt", text));
    EXPECT_EQ(text, "first");

    // Names that differ in case are two entries, ordered by case last.
    EXPECT_EQ(static_cast<int16_t>(HRESULT_CODE(shell->CompareIDs(0, "B.txt", "b.txt"))), -1);
    // Letters are compared without case first. By plain byte values "B" (0x42) would come before
    // "a" (0x61).
    EXPECT_EQ(static_cast<int16_t>(HRESULT_CODE(shell->CompareIDs(0, "a.txt", "B.txt"))), -1);
    shell->Release();
}

// A folder's items come in name order whatever order they were made in, as find-file gives
// them; SHCONTF picks folders, files or both without changing it.
TEST(ShellNamespaceTest, FolderItemsComeInNameOrder) {
    const std::string folder = UniqueTestPath("-order");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    for (const char* name : {"c.png", "b_x", "B.png", "a.png"})
        ASSERT_TRUE(WriteWholeFile(folder + "/" + name, "x"));
    ASSERT_EQ(::mkdir((folder + "/bz").c_str(), 0755), 0);
    IShellFolder* desktop = nullptr;
    ASSERT_EQ(SHGetDesktopFolder(&desktop), S_OK);
    IShellFolder* shell = nullptr;
    ASSERT_EQ(desktop->BindToObject(folder.c_str(), &shell), S_OK);
    desktop->Release();
    struct Case {
        DWORD flags;
        std::vector<std::string> names;
    };
    // "bz" comes before "b_x" because letters compare as capitals: "Z" is 0x5A and "_" is 0x5F,
    // while a small "z", 0x7A, would come after it. The second case leaves out "bz", the only
    // folder, and keeps the rest in the same order.
    const Case cases[] = {
        {SHCONTF_FOLDERS | SHCONTF_NONFOLDERS, {"a.png", "B.png", "bz", "b_x", "c.png"}},
        {SHCONTF_NONFOLDERS, {"a.png", "B.png", "b_x", "c.png"}},
    };
    for (const Case& c : cases) {
        IEnumIDList* children = nullptr;
        ASSERT_EQ(shell->EnumObjects(c.flags, &children), S_OK);
        std::vector<std::string> names;
        PITEMID_CHILD child = nullptr;
        while (children->Next(1, &child, nullptr) == S_OK) {
            const std::string path = Take(child);
            // Children come as full paths, so the part after the last slash is the name to
            // compare.
            names.push_back(path.substr(path.rfind('/') + 1));
        }
        children->Release();
        EXPECT_EQ(names, c.names) << c.flags;
    }
    shell->Release();
}

} // namespace shell_namespace_test
} // namespace
