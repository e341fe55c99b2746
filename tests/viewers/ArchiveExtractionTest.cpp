#include "viewers/ArchiveExtraction.h"

#include "platform/win32/WinError.h"
#include "platform/win32/WinThread.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"
#include "tests/viewers/ArchiveTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
namespace archive_extraction_test {

struct ExtractionRun {
    HRESULT result = E_FAIL;
    ExtractOutcome outcome;
};

// Extracts through the worker thread, as the Extract command does.
ExtractionRun Extract(CArchiveContext* context, const std::string& destination, int32_t mode,
                      IExtractionQuestions* questions, std::vector<uint32_t> indices = {}) {
    ExtractRequest request;
    std::string target = destination;
    request.destination = target.data();
    request.overwriteMode = mode;
    request.questions = questions;
    if (!indices.empty()) {
        request.indices = indices.data();
        request.count = static_cast<uint32_t>(indices.size());
    }
    StartExtraction(context, &request);
    context->extractionThread.Join();
    EXPECT_EQ(request.done.load(), 1);
    ExtractionRun run;
    run.result = request.result;
    run.outcome = request.outcome;
    return run;
}

std::string MakeDestination() {
    std::string folder = UniqueTestPath("-out");
    EXPECT_EQ(mkdir(folder.c_str(), 0755), 0);
    return folder;
}

std::string Read(const std::string& path) {
    std::string bytes;
    ReadWholeFile(path, bytes);
    return bytes;
}

bool Exists(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

mode_t ModeOf(const std::string& path) {
    struct stat status;
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode;
}

TEST(ArchiveExtraction, EqualsBsdtarExtraction) {
    std::string tree = MakeSampleTree();
    for (const char* kind : {"tar", "zip", "7z"}) {
        SCOPED_TRACE(kind);
        std::string archive = UniqueTestPath(std::string(".") + kind);
        std::string make = std::string(kind) == "tar"   ? "bsdtar -cf "
                           : std::string(kind) == "zip" ? "zip -qr "
                                                        : "7z a -bd >/dev/null ";
        RunShellLineChecked("cd " + ShellQuote(tree) + " && " + make + ShellQuote(archive) + " .");
        ContextPtr context = OpenFile(archive, -1);
        ASSERT_NE(context, nullptr);
        std::string ours = MakeDestination();
        std::string theirs = MakeDestination();
        ExtractionRun run = Extract(context.get(), ours, OVERWRITE_ASK, nullptr);
        EXPECT_EQ(run.result, S_OK);
        EXPECT_EQ(run.outcome.failed, 0u);
        EXPECT_EQ(run.outcome.written, 5u);
        // Empty folders are not made: only the files' folders.
        RunShellLineChecked("bsdtar -xf " + ShellQuote(archive) + " -C " + ShellQuote(theirs) +
                            " && find " + ShellQuote(theirs) +
                            " -type d -empty -delete && diff -r " + ShellQuote(ours) + " " +
                            ShellQuote(theirs));
        struct stat status;
        ASSERT_EQ(stat((ours + "/photos/2021/b.png").c_str(), &status), 0);
        struct stat oracle;
        ASSERT_EQ(stat((theirs + "/photos/2021/b.png").c_str(), &oracle), 0);
        EXPECT_EQ(status.st_mtim.tv_sec, oracle.st_mtim.tv_sec);
    }
}

// Selected items only, with their full paths; a nameless item is named from its level.
TEST(ArchiveExtraction, ChosenItemsKeepTheirPaths) {
    std::string tree = MakeSampleTree();
    std::string archive = UniqueTestPath(".zip");
    RunShellLineChecked("cd " + ShellQuote(tree) + " && zip -qr " + ShellQuote(archive) +
                        " top.txt photos");
    ContextPtr context = OpenFile(archive, -1);
    ASSERT_NE(context, nullptr);
    const ArchiveItemNode* photos = ArchiveChildFolder(context->root, 0);
    ASSERT_STREQ(photos->name, "photos");
    std::string out = MakeDestination();
    ExtractionRun run = Extract(context.get(), out, OVERWRITE_ASK, nullptr,
                                {static_cast<uint32_t>(ArchiveChildFile(photos, 0)->itemIndex)});
    EXPECT_EQ(run.outcome.written, 1u);
    EXPECT_EQ(Files(out), "./photos\n./photos/a.jpg\n");

    std::string gz = UniqueTestPath("-image.jpg.gz");
    RunShellLineChecked("printf 'jpeg' | gzip > " + ShellQuote(gz));
    context = OpenFile(gz, -1);
    ASSERT_NE(context, nullptr);
    out = MakeDestination();
    run = Extract(context.get(), out, OVERWRITE_ASK, nullptr);
    EXPECT_EQ(run.outcome.written, 1u);
    std::string name = gz.substr(gz.rfind('/') + 1);
    EXPECT_EQ(Read(out + "/" + name.substr(0, name.size() - 3)), "jpeg");
}

// Archives made to attack the extraction: nothing lands outside the destination, no link,
// device or FIFO is made, no set-id bit survives, and each refusal is reported.
TEST(ArchiveExtraction, HostileArchivesStayInside) {
    std::string work = UniqueTestPath("-hostile");
    std::string outside = work + "/outside";
    RunShellLineChecked("mkdir -p " + work + "/out && cd " + work +
                        " && printf data > payload && "
                        "printf data > abs.txt && cat > spec.mtree <<'EOF'\n"
                        "#mtree\n"
                        "./../escape.txt type=file mode=0644 contents=payload\n"
                        "ok.txt type=file mode=0644 contents=payload\n"
                        "up type=link link=../../outside\n"
                        "abslink type=link link=/etc/passwd\n"
                        "linkdir type=link link=" +
                        work +
                        "\n"
                        "linkdir/through.txt type=file mode=0644 contents=payload\n"
                        "dev type=char mode=0644 device=native,1,3\n"
                        "fifo type=fifo mode=0644\n"
                        "suid.sh type=file mode=04777 contents=payload\n"
                        "ro.txt type=file mode=0444 contents=payload\n"
                        "dir/a:b.txt type=file mode=0644 contents=payload\n"
                        "EOF\n"
                        "bsdtar -cPf abs.tar " +
                        work +
                        "/abs.txt && "
                        "bsdtar -cPf evil.tar @spec.mtree @abs.tar");
    std::string archive = work + "/evil.tar";
    ContextPtr context = OpenFile(archive, -1);
    ASSERT_NE(context, nullptr);
    std::string out = work + "/out";
    ExtractionRun run = Extract(context.get(), out, OVERWRITE_ASK, nullptr);
    EXPECT_EQ(run.result, S_OK);
    // Only these exist, all inside: the absolute path is made relative, the link folder a real
    // one, ':' a '-'.
    std::string absInside = "." + work + "/abs.txt";
    std::string expected;
    for (size_t at = 1; (at = absInside.find('/', at + 1)) != std::string::npos;)
        expected += absInside.substr(0, at) + "\n";
    std::string listing = "./dir\n./dir/a-b.txt\n./linkdir\n./linkdir/through.txt\n./ok.txt\n"
                          "./ro.txt\n./suid.sh\n";
    EXPECT_EQ(Files(out),
              RunShellLineChecked("printf '%s' " +
                                  ShellQuote(expected + absInside + "\n" + listing) + " | sort"));
    EXPECT_FALSE(Exists(work + "/escape.txt"));
    EXPECT_FALSE(Exists(work + "/through.txt"));
    EXPECT_EQ(ModeOf(out + "/suid.sh") & 07777, 0755u);
    EXPECT_EQ(ModeOf(out + "/ro.txt") & 07777, 0444u);
    EXPECT_EQ(ModeOf(out + "/ok.txt") & 07777, 0644u);
    EXPECT_TRUE(S_ISDIR(ModeOf(out + "/linkdir")));
    // Refused: the parent path (161) first, then the links, the device and the FIFO (50).
    EXPECT_EQ(run.outcome.failed, 6u);
    EXPECT_EQ(run.outcome.firstReason, 161u);
    ASSERT_FALSE(run.outcome.failedNames.empty());
    EXPECT_EQ(run.outcome.failedNames[0], "./../escape.txt");
}

// A new file is made with its item's permission bits; where the umask takes some of them, they
// are set again.
TEST(ArchiveExtraction, ItemModesHoldWhateverTheUmask) {
    std::string work = UniqueTestPath("-modes");
    RunShellLineChecked("mkdir -p " + work + " && cd " + work +
                        " && printf data > payload && cat > spec.mtree <<'EOF'\n"
                        "#mtree\n"
                        "plain.txt type=file mode=0644 contents=payload\n"
                        "run.sh type=file mode=0755 contents=payload\n"
                        "ro.txt type=file mode=0444 contents=payload\n"
                        "EOF\n"
                        "bsdtar -cf modes.tar @spec.mtree");
    // The umask is the process's: the test's own process, which runs nothing else meanwhile, takes
    // each and gives its own back. (A forked child may start no thread under ThreadSanitizer
    // once the process has several, and the extraction's are made by the process's thread maker.)
    const mode_t own = umask(022);
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
        SCOPED_TRACE(mask);
        std::string out = MakeDestination();
        umask(mask);
        ContextPtr context = OpenFile(work + "/modes.tar", -1);
        ASSERT_NE(context, nullptr);
        ExtractionRun run = Extract(context.get(), out, OVERWRITE_ASK, nullptr);
        umask(own);
        EXPECT_EQ(run.outcome.failed, 0u);
        EXPECT_EQ(run.outcome.written, 3u);
        EXPECT_EQ(ModeOf(out + "/plain.txt") & 07777, 0644u);
        EXPECT_EQ(ModeOf(out + "/run.sh") & 07777, 0755u);
        EXPECT_EQ(ModeOf(out + "/ro.txt") & 07777, 0444u);
    }
}

// A link already in the destination is never followed.
TEST(ArchiveExtraction, ExistingLinkInTheWayIsNotFollowed) {
    std::string work = UniqueTestPath("-link");
    RunShellLineChecked("mkdir -p " + work + "/src/sub " + work + "/elsewhere " + work +
                        "/out && printf x > " + work + "/src/sub/file.txt && cd " + work +
                        "/src && bsdtar -cf ../a.tar sub/file.txt"
                        " && ln -s " +
                        work + "/elsewhere " + work + "/out/sub");
    ContextPtr context = OpenFile(work + "/a.tar", -1);
    ASSERT_NE(context, nullptr);
    ExtractionRun run = Extract(context.get(), work + "/out", OVERWRITE_ALL, nullptr);
    EXPECT_EQ(run.outcome.failed, 1u);
    EXPECT_EQ(Files(work + "/elsewhere"), "");
}

struct OverwriteCase {
    const char* name;
    int32_t mode;
    std::vector<int32_t> answers;
    const char* expectedListing;
    const char* expectedPhoto; // content of photo.jpg afterwards
    int asked;
};

// photo.jpg twice in one archive (old, then new), extracted into a folder that already holds
// photo.jpg: every overwrite answer and mode.
TEST(ArchiveExtraction, OverwriteAnswers) {
    const OverwriteCase cases[] = {
        {"ask, rename",
         OVERWRITE_ASK,
         {OVERWRITE_RENAME},
         "./photo.jpg\n./photo1.jpg\n./photo2.jpg\n",
         "disk",
         2},
        {"ask, skip for all",
         OVERWRITE_ASK,
         {OVERWRITE_SKIP | OVERWRITE_FOR_ALL},
         "./photo.jpg\n",
         "disk",
         1},
        {"ask, overwrite", OVERWRITE_ASK, {OVERWRITE_ALL}, "./photo.jpg\n", "second", 2},
        {"ask, cancel", OVERWRITE_ASK, {OVERWRITE_CANCEL}, "./photo.jpg\n", "disk", 1},
        {"overwrite all", OVERWRITE_ALL, {}, "./photo.jpg\n", "second", 0},
        {"skip all", OVERWRITE_SKIP, {}, "./photo.jpg\n", "disk", 0},
        {"rename all",
         OVERWRITE_RENAME,
         {},
         "./photo.jpg\n./photo1.jpg\n./photo2.jpg\n",
         "disk",
         0},
    };
    FakeArchiveSpec spec;
    spec.items = {MakeFakeItem("photo.jpg", false, "first"),
                  MakeFakeItem("photo.jpg", false, "second")};
    InstallFakeHandlers(spec, {});
    std::string file = UniqueTestPath(".fake");
    ASSERT_TRUE(WriteWholeFile(file, "\xEF"));
    ContextPtr context = OpenFile(file, 1014);
    ASSERT_NE(context, nullptr);
    for (const OverwriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = MakeDestination();
        ASSERT_TRUE(WriteWholeFile(out + "/photo.jpg", "disk"));
        chmod((out + "/photo.jpg").c_str(), 0444);
        ScriptedQuestions questions;
        questions.overwriteAnswers = c.answers;
        ExtractionRun run = Extract(context.get(), out, c.mode, &questions);
        EXPECT_EQ(Files(out), c.expectedListing);
        EXPECT_EQ(Read(out + "/photo.jpg"), c.expectedPhoto);
        EXPECT_EQ(questions.overwriteAsked, c.asked);
        if (std::string(c.expectedListing).find("photo2") != std::string::npos) {
            EXPECT_EQ(Read(out + "/photo1.jpg"), "first");
            EXPECT_EQ(Read(out + "/photo2.jpg"), "second");
        }
        if (c.answers == std::vector<int32_t>{OVERWRITE_CANCEL}) {
            EXPECT_EQ(run.result, E_ABORT);
        }
    }
    RemoveFakeHandlers();
}

// Answers the overwrite question after changing the destination, between one item and the next
// in the same folder, which the extraction keeps open.
class ChangingQuestions : public ScriptedQuestions {
public:
    int32_t AskOverwrite(OverwriteRequest* request) override {
        RunShellLineChecked(change);
        return ScriptedQuestions::AskOverwrite(request);
    }
    std::string change;
};

struct FolderChangeCase {
    const char* name;
    const char* change; // run in the work folder before a/y.txt is written
    const char* expectedListing;
    const char* written; // where the new a/y.txt is found
};

TEST(ArchiveExtraction, FolderChangedBetweenItems) {
    const FolderChangeCase cases[] = {
        {"folder removed", "rm -rf out/a", "./a\n./a/y.txt\n", "out/a/y.txt"},
        // The kept folder is the one written to, never the link now in its place.
        {"folder swapped for a link", "mv out/a out/moved && ln -s ../outside out/a",
         "./a\n./moved\n./moved/x.txt\n./moved/y.txt\n", "out/moved/y.txt"},
    };
    FakeArchiveSpec spec;
    spec.items = {MakeFakeItem("a/x.txt", false, "one"), MakeFakeItem("a/y.txt", false, "two")};
    InstallFakeHandlers(spec, {});
    std::string file = UniqueTestPath(".fake");
    ASSERT_TRUE(WriteWholeFile(file, "\xEF"));
    ContextPtr context = OpenFile(file, 1014);
    ASSERT_NE(context, nullptr);
    for (const FolderChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string work = UniqueTestPath("-change");
        RunShellLineChecked("mkdir -p " + work + "/out/a " + work + "/outside && printf old > " +
                            work + "/out/a/y.txt");
        ChangingQuestions questions;
        questions.change = "cd " + work + " && " + c.change;
        questions.overwriteAnswers = {OVERWRITE_ALL};
        ExtractionRun run = Extract(context.get(), work + "/out", OVERWRITE_ASK, &questions);
        EXPECT_EQ(run.outcome.failed, 0u);
        EXPECT_EQ(questions.overwriteAsked, 1);
        EXPECT_EQ(Files(work + "/out"), c.expectedListing);
        EXPECT_EQ(Read(work + "/" + c.written), "two");
        EXPECT_EQ(Files(work + "/outside"), "");
    }
    RemoveFakeHandlers();
}

TEST(ArchiveExtraction, FolderInTheWayAndReadOnlyDestination) {
    FakeArchiveSpec spec;
    spec.items = {MakeFakeItem("x", false, "data"), MakeFakeItem("y", false, "more")};
    InstallFakeHandlers(spec, {});
    std::string file = UniqueTestPath(".fake");
    ASSERT_TRUE(WriteWholeFile(file, "\xEF"));
    ContextPtr context = OpenFile(file, 1014);
    ASSERT_NE(context, nullptr);
    std::string out = MakeDestination();
    ASSERT_EQ(mkdir((out + "/x").c_str(), 0755), 0);
    ExtractionRun run = Extract(context.get(), out, OVERWRITE_ALL, nullptr);
    EXPECT_EQ(run.outcome.failed, 1u);
    EXPECT_EQ(run.outcome.firstReason, ERROR_ALREADY_EXISTS);
    EXPECT_EQ(Read(out + "/y"), "more");

    if (geteuid() != 0) {
        std::string locked = MakeDestination();
        chmod(locked.c_str(), 0555);
        run = Extract(context.get(), locked, OVERWRITE_ASK, nullptr);
        EXPECT_EQ(run.outcome.failed, 2u);
        EXPECT_EQ(run.outcome.firstReason, ERROR_ACCESS_DENIED);
        EXPECT_EQ(Files(locked), "");
    }
    RemoveFakeHandlers();
}

// An item that writes past its declared size, or declares more than the disk holds, is
// refused and leaves nothing.
TEST(ArchiveExtraction, SizeBounds) {
    FakeArchiveSpec spec;
    FakeItem liar = MakeFakeItem("liar.bin", false, std::string(10000, 'x'));
    liar.size = 100;
    FakeItem huge = MakeFakeItem("huge.bin", false, "tiny");
    huge.size = 1ull << 60;
    spec.items = {liar, huge, MakeFakeItem("fine.bin", false, "ok")};
    InstallFakeHandlers(spec, {});
    std::string file = UniqueTestPath(".fake");
    ASSERT_TRUE(WriteWholeFile(file, "\xEF"));
    ContextPtr context = OpenFile(file, 1014);
    ASSERT_NE(context, nullptr);
    std::string out = MakeDestination();
    ExtractionRun run = Extract(context.get(), out, OVERWRITE_ASK, nullptr);
    EXPECT_EQ(Files(out), "./fine.bin\n");
    EXPECT_EQ(run.outcome.failed, 2u);
    EXPECT_EQ(run.outcome.firstReason, ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(run.outcome.failedNames, (std::vector<std::string>{"liar.bin", "huge.bin"}));
    RemoveFakeHandlers();
}

// Extraction for viewing stops once it has made more than 1 GiB and more than 200 times the
// archive bytes it read; the product of the bytes read never overflows.
TEST(ArchiveExtraction, ViewingBudget) {
    constexpr uint64_t kGiB = 1ull << 30;
    struct Case {
        uint64_t produced;
        uint64_t consumed;
        bool exceeded;
    } cases[] = {
        {kGiB, 0, false},
        {kGiB + 1, 0, true},
        {kGiB + 1, kGiB / 200, true},
        {kGiB + 1, kGiB / 100, false},
        {200 * (kGiB / 50), kGiB / 50, false},
        {200 * (kGiB / 50) + 1, kGiB / 50, true},
        {UINT64_MAX, 1ull << 62, false},
        {UINT64_MAX, UINT64_MAX / 200 + 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ArchiveViewBudgetExceeded(c.produced, c.consumed), c.exceeded)
            << c.produced << " from " << c.consumed;
}

// A full disk (the file size limit of a child process) fails the item, keeps the old file and
// leaves no temporary file.
TEST(ArchiveExtraction, FullDiskLeavesNothingHalfWritten) {
    std::string tree = MakeSampleTree();
    std::string archive = UniqueTestPath(".tar");
    RunShellLineChecked("cd " + ShellQuote(tree) + " && bsdtar -cf " + ShellQuote(archive) +
                        " photos/2021/b.png top.txt");
    std::string out = MakeDestination();
    RunShellLineChecked("mkdir -p " + out + "/photos/2021 && printf old > " + out +
                        "/photos/2021/b.png");
    // The limit is the process's: the test's own process, which writes nothing else meanwhile,
    // takes it for the extraction and then has its own back, as the signal's handling.
    struct rlimit own = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &own), 0);
    const auto handling = signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {30000, own.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ContextPtr context = OpenFile(archive, -1);
    ExtractionRun run;
    if (context != nullptr)
        run = Extract(context.get(), out, OVERWRITE_ALL, nullptr);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &own), 0);
    signal(SIGXFSZ, handling);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(run.outcome.failed, 1u);
    EXPECT_EQ(run.outcome.firstReason, static_cast<uint32_t>(ERROR_DISK_FULL));
    EXPECT_EQ(run.outcome.written, 1u);
    EXPECT_EQ(Read(out + "/photos/2021/b.png"), "old");
    EXPECT_EQ(Files(out), "./photos\n./photos/2021\n./photos/2021/b.png\n./top.txt\n");
}

// The library's own check of an entry (a zip entry's CRC) failing fails the item: no file with
// wrong bytes is left, and the reason is the CRC.
TEST(ArchiveExtraction, AnEntryFailingItsCrcLeavesNothing) {
    std::string work = UniqueTestPath("-crc");
    RunShellLineChecked("mkdir -p " + work + " && cd " + work +
                        " && printf 'checked bytes' > data.txt && zip -q -0 -X data.zip data.txt");
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(work + "/data.zip", bytes));
    // The CRC of the local header (at 14) and of the central directory's entry (at 16).
    ASSERT_EQ(bytes.compare(0, 4, std::string("PK\x03\x04", 4)), 0);
    const size_t central = bytes.find(std::string("PK\x01\x02", 4));
    ASSERT_NE(central, std::string::npos);
    bytes[14] = static_cast<char>(bytes[14] ^ 0x5a);
    bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0x5a);
    ASSERT_TRUE(WriteWholeFile(work + "/data.zip", bytes));
    ContextPtr context = OpenFile(work + "/data.zip", -1);
    ASSERT_NE(context, nullptr);
    std::string out = MakeDestination();
    ExtractionRun run = Extract(context.get(), out, OVERWRITE_ASK, nullptr);
    EXPECT_EQ(run.outcome.failed, 1u);
    EXPECT_EQ(run.outcome.written, 0u);
    EXPECT_EQ(run.outcome.firstReason, static_cast<DWORD>(ERROR_CRC));
    EXPECT_EQ(Files(out), "");
}

// A wrong password fails the item and is forgotten, so that the next try asks again; the right
// one, "right", then extracts secret.txt.
void ExpectWrongThenRightPassword(CArchiveContext* context, const std::string& wrongPassword) {
    ScriptedQuestions wrong;
    wrong.passwords = {wrongPassword};
    std::string out = MakeDestination();
    ExtractionRun run = Extract(context, out, OVERWRITE_ASK, &wrong);
    EXPECT_EQ(wrong.passwordAsked, 1);
    EXPECT_EQ(run.outcome.failed, 1u);
    EXPECT_EQ(run.outcome.firstReason, ERROR_INVALID_PASSWORD);
    EXPECT_FALSE(context->callback->HasPassword());
    EXPECT_EQ(Files(out), "");

    ScriptedQuestions right;
    right.passwords = {"right"};
    run = Extract(context, out, OVERWRITE_ASK, &right);
    EXPECT_EQ(right.passwordAsked, 1);
    EXPECT_EQ(run.outcome.failed, 0u);
    EXPECT_EQ(Read(out + "/secret.txt"), "the secret");
}

struct PasswordCase {
    const char* name;
    const char* make; // writes $OUT from secret.txt with the password "right"
};

// Zip passwords through the questions: a wrong one fails the item and is forgotten, so the next
// try asks again; the right one extracts; a cancelled question stops the extraction.
TEST(ArchiveExtraction, ZipPasswordsWrongRightAndCancelled) {
    const PasswordCase cases[] = {
        {"ZipCrypto", "zip -q -P right $OUT secret.txt"},
        {"AES", "7z a -bd -tzip -mem=AES256 -pright $OUT secret.txt >/dev/null"},
    };
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string work = UniqueTestPath("-pw");
        std::string make = c.make;
        make.replace(make.find("$OUT"), 4, "secret.zip");
        RunShellLineChecked("mkdir -p " + work + " && cd " + work +
                            " && printf 'the secret' > secret.txt && " + make);
        ContextPtr context = OpenFile(work + "/secret.zip", -1);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->hasEncrypted, 1);

        ExpectWrongThenRightPassword(context.get(), "wrong");
        // Kept for the archive's life: a second extraction does not ask.
        ScriptedQuestions again;
        std::string second = MakeDestination();
        ExtractionRun run = Extract(context.get(), second, OVERWRITE_ASK, &again);
        EXPECT_EQ(again.passwordAsked, 0);
        EXPECT_EQ(Read(second + "/secret.txt"), "the secret");

        ContextPtr fresh = OpenFile(work + "/secret.zip", -1);
        ScriptedQuestions cancelled;
        std::string third = MakeDestination();
        run = Extract(fresh.get(), third, OVERWRITE_ASK, &cancelled);
        EXPECT_EQ(cancelled.passwordAsked, 1);
        EXPECT_EQ(run.result, E_ABORT);
        EXPECT_EQ(run.outcome.firstReason, ERROR_CANCELLED);
        EXPECT_EQ(Files(third), "");
    }
}

// Questions whose password question runs out of memory.
class OutOfMemoryQuestions : public ScriptedQuestions {
public:
    int AskPassword(ArchivePasswordRequest*) override {
        ++passwordAsked;
        throw std::bad_alloc();
    }
};

// A password question that runs out of memory, inside the archive library's call for the
// password, ends there: the entry goes without a password, as if the question were cancelled,
// and the program goes on.
TEST(ArchiveExtraction, APasswordQuestionOutOfMemoryEndsAsACancelledOne) {
    std::string work = UniqueTestPath("-pwmemory");
    RunShellLineChecked("mkdir -p " + work + " && cd " + work +
                        " && printf 'the secret' > secret.txt && zip -q -P right secret.zip "
                        "secret.txt");
    ContextPtr context = OpenFile(work + "/secret.zip", -1);
    ASSERT_NE(context, nullptr);
    OutOfMemoryQuestions questions;
    std::string out = MakeDestination();
    ExtractionRun run = Extract(context.get(), out, OVERWRITE_ASK, &questions);
    EXPECT_EQ(questions.passwordAsked, 1);
    EXPECT_NE(run.result, S_OK);
    EXPECT_EQ(Files(out), "");
    EXPECT_FALSE(context->callback->HasPassword());
}

// Whether a password gets through the one-byte check of a zip's traditional encryption for the
// archive's first entry: the last of the twelve bytes before its data, decrypted, must equal the
// high byte of its CRC (of its time, when the sizes follow the data).
bool PassesZipCryptoCheck(const std::string& zip, const std::string& password) {
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(zip[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(zip[at + 1])) << 8;
    };
    if (zip.size() < 30 || zip.compare(0, 4, "PK\x03\x04") != 0)
        return false;
    const size_t header = 30 + word(26) + word(28);
    if (zip.size() < header + 12)
        return false;
    const uint8_t check = (word(6) & 8) != 0 ? static_cast<uint8_t>(word(10) >> 8)
                                             : static_cast<uint8_t>(word(16) >> 8);
    auto crc = [](uint32_t value, uint8_t byte) {
        value ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            value = (value >> 1) ^ (0xEDB88320u & (0u - (value & 1)));
        return value;
    };
    uint32_t keys[3] = {0x12345678u, 0x23456789u, 0x34567890u};
    auto update = [&](uint8_t byte) {
        keys[0] = crc(keys[0], byte);
        keys[1] = (keys[1] + (keys[0] & 0xff)) * 134775813u + 1;
        keys[2] = crc(keys[2], static_cast<uint8_t>(keys[1] >> 24));
    };
    for (char c : password)
        update(static_cast<uint8_t>(c));
    uint8_t plain = 0;
    for (size_t i = 0; i < 12; ++i) {
        const uint16_t temp = static_cast<uint16_t>(keys[2] | 2);
        plain =
            static_cast<uint8_t>(zip[header + i]) ^ static_cast<uint8_t>((temp * (temp ^ 1)) >> 8);
        update(plain);
    }
    return plain == check;
}

// A wrong password that gets through the one-byte check (one in 256 do) decrypts the entry to
// bytes that fail its CRC: it is a wrong password all the same, forgotten, and the right one
// given next extracts.
TEST(ArchiveExtraction, AZipPasswordThroughTheOneByteCheckIsStillWrong) {
    const std::string work = UniqueTestPath("-pw");
    RunShellLineChecked("mkdir -p " + work + " && cd " + work +
                        " && printf 'the secret' > secret.txt && zip -q -P right secret.zip " +
                        "secret.txt");
    std::string zip;
    ASSERT_TRUE(ReadWholeFile(work + "/secret.zip", zip));
    ASSERT_TRUE(PassesZipCryptoCheck(zip, "right")) << "the check itself";
    std::string wrong;
    for (int n = 0; n < 100000 && wrong.empty(); ++n)
        if (PassesZipCryptoCheck(zip, "wrong" + std::to_string(n)))
            wrong = "wrong" + std::to_string(n);
    ASSERT_FALSE(wrong.empty());
    SCOPED_TRACE(wrong);
    ContextPtr context = OpenFile(work + "/secret.zip", -1);
    ASSERT_NE(context, nullptr);
    ExpectWrongThenRightPassword(context.get(), wrong);
}

TEST(ArchiveExtraction, RarVolumesAndRarFiles) {
    std::string data = TestDataDir();
    if (data.empty())
        FAIL() << "the shared test data is absent (ORVALIX_TESTDATA_DIR)";
    // bsdtar reads no volume set from its first volume: the one file's size is the oracle there.
    std::string volumes = data + "/archives/rar_multivolume_single_file.part1.rar";
    ContextPtr context = OpenFile(volumes, 1002);
    ASSERT_NE(context, nullptr);
    Listing listing = BsdtarListing(volumes, false);
    ASSERT_EQ(listing.size(), 1u);
    std::string out = MakeDestination();
    ExtractionRun run = Extract(context.get(), out, OVERWRITE_ASK, nullptr);
    EXPECT_EQ(run.outcome.failed, 0u);
    struct stat status;
    ASSERT_EQ(stat((out + "/" + listing.begin()->first).c_str(), &status), 0);
    EXPECT_EQ(status.st_size, listing.begin()->second.size);

    for (const char* file : {"read_format_rar.rar", "read_format_rar5_compressed.rar"}) {
        SCOPED_TRACE(file);
        std::string archive = data + "/archives/" + file;
        context = OpenFile(archive, 1002);
        ASSERT_NE(context, nullptr);
        std::string ours = MakeDestination();
        std::string theirs = MakeDestination();
        run = Extract(context.get(), ours, OVERWRITE_ASK, nullptr);
        EXPECT_GT(run.outcome.written, 0u);
        // bsdtar makes the links that the program only lists.
        RunShellLineChecked(
            "cd " + ShellQuote(theirs) + " && bsdtar -xf " + ShellQuote(archive) +
            " && find . -type l -delete && find . -type d -empty -delete && diff -r " +
            ShellQuote(ours) + " .");
    }
}

} // namespace archive_extraction_test
} // namespace
