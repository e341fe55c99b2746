// The shared helpers' own faults would hide in every test that uses them: a byte-order slip, a
// file name that the shell splits or runs, a pipe that deadlocks on a large image.
#include "platform/win32/ProcessStat.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/OracleTools.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
namespace support_test {

TEST(ByteBuilder, WritesReadsAndPatchesInBothOrders) {
    Bytes big(Endian::Big);
    big.U16(0x0102).U32(0x03040506).Add("ab").Fill(2, 0xFF).U64(0x0708090A0B0C0D0EULL);
    EXPECT_EQ(big, std::string("\x01\x02\x03\x04\x05\x06"
                               "ab\xFF\xFF\x07\x08\x09\x0A\x0B\x0C\x0D\x0E",
                               18));
    big.Patch32(2, 0xA1B2C3D4);
    EXPECT_EQ(Be32At(big, 2), 0xA1B2C3D4u);
    EXPECT_EQ(UintAt(big, 10, 8, Endian::Big), 0x0708090A0B0C0D0EULL);

    Bytes little = Bytes{0x52, 0xCC, 0x1FF} + Le16(0xBEEF) + Le32(0x11223344);
    EXPECT_EQ(little, std::string("\x52\xCC\xFF\xEF\xBE\x44\x33\x22\x11", 9));
    EXPECT_EQ(Le16At(little, 3), 0xBEEF);
    PatchBe16(little, 0, 0x1234);
    EXPECT_EQ(Le16At(little, 0), 0x3412);
    EXPECT_EQ(Le32At(little, 7), 0u) << "a read past the end answers 0";
    PatchLe32(little, 8, 0x01020304);
    EXPECT_EQ(little.size(), 12u) << "a patch past the end grows the bytes";
}

TEST(OracleTools, FileNamesReachTheProgramAsOneWord) {
    const std::string name = UniqueTestPath(" it's $(touch x); a `b` \"c\" & d.txt");
    ASSERT_TRUE(WriteWholeFile(name, "content"));
    ToolRun run = RunProgram({"cat", name});
    EXPECT_EQ(run.status, 0) << run.Describe();
    EXPECT_EQ(run.out, "content");

    const std::string copy = UniqueTestPath(" copy 'of' $HOME.txt");
    run = RunShellLine(
        FillShellLine("cat {in} | cat > {out} && cat {out}", {{"{in}", name}, {"{out}", copy}}));
    EXPECT_EQ(run.status, 0) << run.Describe();
    EXPECT_EQ(run.out, "content");
}

TEST(OracleTools, OptionStringsSplitAsTheyAreWritten) {
    EXPECT_EQ(SplitWords("  -fill '#ff00ff' -draw 'rectangle 2,2 6,8' -label \"a b\" '' x$y "),
              (std::vector<std::string>{"-fill", "#ff00ff", "-draw", "rectangle 2,2 6,8", "-label",
                                        "a b", "", "x$y"}));
}

TEST(OracleTools, LargeInputAndOutputFlowTogether) {
    // Larger than a pipe's buffer both ways: the child blocks on its output while the input is
    // still being written unless both move at once.
    const std::string input = RandomBytes(3 << 20, 5);
    ToolRun run = RunProgram({"cat"}, ErrorOutput::Separate, input);
    EXPECT_EQ(run.status, 0) << run.Describe();
    EXPECT_TRUE(run.out == input);

    run =
        RunProgram({"sh", "-c", "echo one; echo two >&2; echo three; exit 3"}, ErrorOutput::Merged);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "one\ntwo\nthree\n");
    EXPECT_EQ(run.err, "");
}

TEST(OracleTools, AMissingProgramFailsTheTestSayingSo) {
    ToolRun run;
    EXPECT_NONFATAL_FAILURE(run = RunProgram({"orvalix-no-such-tool", "x"}), "not installed");
    EXPECT_TRUE(run.missing);
    EXPECT_NONFATAL_FAILURE(run = RunShellLine("orvalix-no-such-tool | cat"), "not installed");
    EXPECT_EQ(run.status, 127) << "a missing first stage fails the whole pipe";
    EXPECT_NONFATAL_FAILURE(RunToolChecked({"orvalix-no-such-tool"}), "not installed");
    EXPECT_NONFATAL_FAILURE(RunShellLineChecked("orvalix-no-such-tool > /dev/null"),
                            "not installed");
    EXPECT_NONFATAL_FAILURE(RunToolChecked({"false"}), "exit status 1");
}

TEST(OracleTools, AProgramBesideTheTestGivesItsOutputAndEndsWithTheTest) {
    // More output than a pipe holds, taken while the test waits: a child blocked on its output
    // would never end.
    const std::string input = RandomBytes(3 << 20, 7);
    const std::string file = UniqueTestPath(".bin");
    ASSERT_TRUE(WriteWholeFile(file, input));
    {
        ToolProcess cat;
        ASSERT_TRUE(cat.Start({"sh", "-c", "cat; echo done >&2; exit 3"}, file));
        while (cat.Running())
            ::usleep(1000);
        EXPECT_EQ(cat.Status(), 3) << cat.Describe();
        EXPECT_TRUE(cat.Out() == input);
        EXPECT_EQ(cat.Err(), "done\n");
    }

    ToolProcess stopped;
    ASSERT_TRUE(stopped.Start({"sleep", "60"}));
    EXPECT_TRUE(stopped.Running());
    stopped.Stop(SIGTERM);
    EXPECT_FALSE(stopped.Running());
    EXPECT_EQ(stopped.Status(), -1);
    EXPECT_NE(stopped.Describe().find("signal 15"), std::string::npos) << stopped.Describe();

    pid_t left = -1;
    {
        ToolProcess running;
        ASSERT_TRUE(running.Start({"sleep", "60"}));
        left = running.Pid();
    }
    EXPECT_NE(::kill(left, 0), 0) << "a program still running when the test is done is ended";

    ToolProcess missing;
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(missing.Start({"orvalix-no-such-tool"})), "not installed");
    EXPECT_FALSE(missing.Running());
}

TEST(OracleTools, ABatchOfConversionsGivesWhatSeparateRunsGive) {
    // Settings of one job (compression, depth, a define) must not reach the next: each output
    // must be the file a convert of its own writes.
    const std::string source = UniqueTestPath(".ppm");
    ASSERT_EQ(RunProgram({tool::kConvert, "-size", "9x7", "-seed", "3", "plasma:", source}).status,
              0);
    const std::vector<std::string> options = {
        "-compress lzw -depth 8", "-define tiff:rows-per-strip=1", "-colorspace gray", ""};
    std::vector<ShellLine> lines;
    std::vector<std::string> batched, separate;
    for (const std::string& words : options) {
        batched.push_back(UniqueTestPath(" batched '$x'.tif"));
        separate.push_back(UniqueTestPath(".tif"));
        lines.push_back({"{convert} {in} " + words + (words.empty() ? "" : " ") + "tiff:{out}",
                         {{"{in}", source}, {"{out}", batched.back()}}});
        RunToolChecked(Argv{tool::kConvert, source}.Options(words).Add(separate.back()));
    }
    // A line with a pipe runs on its own.
    const std::string piped = UniqueTestPath(".txt");
    lines.push_back(
        {"{convert} {in} gif:- | {identify} - > {out}", {{"{in}", source}, {"{out}", piped}}});
    EXPECT_TRUE(RunShellLinesChecked(lines));
    for (size_t i = 0; i < options.size(); ++i) {
        SCOPED_TRACE(options[i]);
        std::string a, b;
        ASSERT_TRUE(ReadWholeFile(batched[i], a));
        ASSERT_TRUE(ReadWholeFile(separate[i], b));
        EXPECT_TRUE(a == b) << "the batch wrote another file";
    }
    std::string identified;
    ASSERT_TRUE(ReadWholeFile(piped, identified));
    EXPECT_NE(identified.find("GIF 9x7"), std::string::npos) << identified;

    EXPECT_NONFATAL_FAILURE(RunMagickBatchChecked({{Argv{UniqueTestPath(".missing")}, "x.png"}}),
                            "exit status 1");
}

TEST(OracleTools, ToolsRunWithHugePagesAndKeepTheTestsOtherTunables) {
    // Glibc's tunables are one variable: the huge pages join what the test set, once.
    auto seen = [] { return RunProgram({"sh", "-c", "printf %s \"$GLIBC_TUNABLES\""}).out; };
    const char* before = std::getenv("GLIBC_TUNABLES");
    const std::string kept = before != nullptr ? before : "";
    ::unsetenv("GLIBC_TUNABLES");
    EXPECT_EQ(seen(), "glibc.malloc.hugetlb=1");
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.check=0", 1);
    EXPECT_EQ(seen(), "glibc.malloc.check=0:glibc.malloc.hugetlb=1");
    ::setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=0", 1);
    EXPECT_EQ(seen(), "glibc.malloc.hugetlb=0") << "a test's own choice stands";
    if (before != nullptr)
        ::setenv("GLIBC_TUNABLES", kept.c_str(), 1);
    else
        ::unsetenv("GLIBC_TUNABLES");
}

TEST(OracleTools, AnExiftoolBatchSplitsItsOutputsAndStatuses) {
    const std::string jpeg = UniqueTestPath(" a 'b'.jpg");
    RunToolChecked({tool::kConvert, "-size", "4x4", "xc:red", jpeg});
    RunToolChecked({tool::kExiftool, "-q", "-overwrite_original", "-IPTC:Keywords=one",
                    "-XMP-dc:Title=T", jpeg});
    std::string errors;
    const std::vector<ExiftoolOutput> outputs =
        RunExiftoolBatch({{"-s3", "-IPTC:Keywords", jpeg},
                          {"-b", "-XMP", jpeg},
                          {"-s3", "-IPTC:Keywords", UniqueTestPath(".missing")},
                          {"-s3", "-IPTC:Caption-Abstract", jpeg}},
                         &errors);
    ASSERT_EQ(outputs.size(), 4u);
    EXPECT_EQ(outputs[0].out, "one\n");
    EXPECT_EQ(outputs[0].status, 0);
    // The block as a run of its own prints it: no line end added.
    EXPECT_EQ(outputs[1].out, RunToolChecked({tool::kExiftool, "-b", "-XMP", jpeg}));
    EXPECT_EQ(outputs[2].out, "");
    EXPECT_EQ(outputs[2].status, 1);
    EXPECT_NE(errors.find("not found"), std::string::npos) << errors;
    EXPECT_EQ(outputs[3].out, "");
    EXPECT_EQ(outputs[3].status, 0);
}

// The command as a shell line, each word quoted.
std::string LineOf(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& word : argv)
        line += (line.empty() ? "" : " ") + ShellQuote(word);
    return line;
}

// Runs the command as the tests do and, through the shell, in a start of its program of its
// own; checks that both gave the same status and outputs, and gives the start of its own.
ToolRun ExpectAnswersAsAlone(const std::vector<std::string>& argv) {
    const ToolRun alone = RunShellLine(LineOf(argv));
    const ToolRun kept = RunProgram(argv);
    EXPECT_EQ(kept.status, alone.status);
    EXPECT_TRUE(kept.out == alone.out)
        << "output (" << kept.out.size() << " bytes):\n"
        << kept.out.substr(0, 2000) << "\nalone (" << alone.out.size() << " bytes):\n"
        << alone.out.substr(0, 2000);
    EXPECT_EQ(kept.err, alone.err);
    return alone;
}

TEST(OracleTools, ExiftoolKeptRunningAnswersAsARunOfItsOwn) {
    const std::string jpeg = UniqueTestPath(" c $d.jpg");
    RunToolChecked({tool::kConvert, "-size", "4x4", "xc:blue", jpeg});
    const std::vector<std::vector<std::string>> commands = {
        {"-q", "-overwrite_original", "-IPTC:Keywords=two", "-XMP-dc:Title=T", jpeg},
        {"-s3", "-IPTC:Keywords", jpeg},
        {"-j", "-G", jpeg},
        {"-b", "-XMP", jpeg},
        {"-s3", "-IPTC:Keywords", UniqueTestPath(".missing")},
        {"-IPTC:Keywords=x", UniqueTestPath(".missing")},
        {"-s3", "-IPTC:Caption-Abstract", jpeg},
    };
    for (const auto& command : commands) {
        std::vector<std::string> argv = {tool::kExiftool};
        argv.insert(argv.end(), command.begin(), command.end());
        const std::string line = LineOf(argv);
        SCOPED_TRACE(line);
        const ToolRun alone = ExpectAnswersAsAlone(argv);
        // Merged: the lines the shell's 2>&1 gives, the output's first.
        const ToolRun merged = RunProgram(argv, ErrorOutput::Merged);
        EXPECT_EQ(merged.status, alone.status);
        EXPECT_EQ(merged.out, alone.out + alone.err);
        EXPECT_TRUE(merged.err.empty());
        auto lines = [](const std::string& text) {
            std::multiset<std::string> all;
            std::istringstream in(text);
            for (std::string one; std::getline(in, one);)
                all.insert(one);
            return all;
        };
        EXPECT_EQ(lines(merged.out), lines(RunShellLine(line, ErrorOutput::Merged).out));
    }
}

TEST(OracleTools, ImageMagickKeptRunningAnswersAsARunOfItsOwn) {
    const std::string png = UniqueTestPath(" e 'f'.png");
    RunToolChecked({tool::kConvert, "-size", "5x3", "-seed", "7", "plasma:", png});
    const std::string missing = UniqueTestPath(".missing");
    const std::string written = UniqueTestPath(" g $h.tif");
    const std::vector<std::vector<std::string>> commands = {
        // Pictures on the output, in a row: the output stays open for the next command. (PNG
        // carries the time it was written, unless told not to.)
        {tool::kConvert, png, "-depth", "8", "ppm:-"},
        {tool::kConvert, png, "gif:-"},
        {tool::kConvert, png, "txt:-"},
        {tool::kConvert, png, "-compress", "lzw", written},
        {tool::kIdentify, "-format", "%m %wx%h %z %[colorspace]\n", png, written},
        // Failures, each with its program's name on the message and its status.
        {tool::kConvert, missing, "png:-"},
        {tool::kIdentify, missing},
        {tool::kConvert, png, "-no-such-option", "png:-"},
        {tool::kConvert, "-", "png:-"},
        // A warning ends the run unless the option says it may not.
        {tool::kConvert, "-regard-warnings", png, "-define", "png:bit-depth=3", "-define",
         "png:exclude-chunks=date,time", "png:-"},
        {tool::kConvert, png, "-set", "comment", "", "-format", "[%c]", "info:-"},
        {tool::kConvert, "-version"},
    };
    for (const auto& argv : commands) {
        const std::string line = LineOf(argv);
        SCOPED_TRACE(line);
        const ToolRun alone = ExpectAnswersAsAlone(argv);
        const ToolRun merged = RunProgram(argv, ErrorOutput::Merged);
        EXPECT_EQ(merged.status, alone.status);
        EXPECT_TRUE(merged.out == RunShellLine(line, ErrorOutput::Merged).out);
        EXPECT_TRUE(merged.err.empty());
    }
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(written, bytes));
    EXPECT_EQ(bytes.substr(0, 2), "II") << "the relative work folder was the test's";

    // A change the test makes to the environment reaches the commands after it.
    const std::vector<std::string> limits = {tool::kConvert, "-list", "resource"};
    for (const char* threads : {"1", "2"}) {
        ::setenv("MAGICK_THREAD_LIMIT", threads, 1);
        const ToolRun run = RunProgram(limits);
        EXPECT_NE(run.out.find("Thread: " + std::string(threads) + "\n"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.out, RunShellLine(ShellQuote(tool::kConvert) + " -list resource").out);
    }
    ::unsetenv("MAGICK_THREAD_LIMIT");

    // The test program's worker.
    auto worker = [] {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            ProcessStat stat;
            if (ReadProcessStat(entry.path().string() + "/stat", &stat) &&
                stat.command == "magick_worker" && stat.parent == ::getpid())
                return static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
        }
        return pid_t{-1};
    };

    // A configuration folder of a test's own is read as a start of its own reads it: one that
    // holds no configuration of ImageMagick's changes nothing (the worker stays), one whose policy
    // refuses GIF refuses it, and the next folder without one lets it be written again.
    const std::string empty = UniqueTestPath("-config"), other = UniqueTestPath("-config");
    const std::string refusing = UniqueTestPath("-refusing");
    for (const std::string& folder : {empty, other})
        std::filesystem::create_directories(folder + "/Tessaro");
    std::filesystem::create_directories(refusing + "/ImageMagick");
    ASSERT_TRUE(WriteWholeFile(refusing + "/ImageMagick/policy.xml",
                               "<policymap>\n  <policy domain=\"coder\" rights=\"none\" "
                               "pattern=\"GIF\" />\n</policymap>\n"));
    const char* given = std::getenv("XDG_CONFIG_HOME");
    const std::string before = given != nullptr ? given : "";
    const std::vector<std::string> gif = {tool::kConvert, png, "gif:-"};
    pid_t kept = -1;
    for (const std::string& folder : {empty, other, refusing, empty}) {
        SCOPED_TRACE(folder);
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        EXPECT_EQ(ExpectAnswersAsAlone(gif).status, folder == refusing ? 1 : 0);
        if (folder == other) {
            EXPECT_EQ(worker(), kept) << "a folder without ImageMagick's configuration";
        }
        kept = worker();
    }
    if (given != nullptr)
        ::setenv("XDG_CONFIG_HOME", before.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");

    // A worker killed within a command gives what a killed program gives, and one that has gone
    // between commands leaves the next to run all the same.
    const std::string fifo = UniqueTestPath(".fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::thread killer([&] {
        // The open returns once the command has opened the FIFO to read it.
        const int writer = ::open(fifo.c_str(), O_WRONLY);
        if (const pid_t pid = worker(); pid > 0)
            ::kill(pid, SIGKILL);
        ::close(writer);
    });
    const ToolRun killed = RunProgram({tool::kConvert, "ppm:" + fifo, "png:-"});
    killer.join();
    EXPECT_EQ(killed.status, -1);
    EXPECT_NE(killed.err.find("(killed by signal 9)"), std::string::npos) << killed.err;
    EXPECT_EQ(RunProgram({tool::kIdentify, "-format", "%w", png}).out, "5");
    const pid_t second = worker();
    ASSERT_GT(second, 0) << "no worker runs for this process";
    ASSERT_EQ(::kill(second, SIGKILL), 0);
    for (int twice = 0; twice < 2; ++twice) {
        const ToolRun run = RunProgram({tool::kIdentify, "-format", "%w", png});
        EXPECT_EQ(run.status, 0) << run.Describe();
        EXPECT_EQ(run.out, "5");
    }
}

// The shard runner of the test main, on the probe program built beside this one.
struct ProbeRun {
    ToolRun run;
    std::map<std::string, std::string> pids; // each test's process, as the probe noted it
};

ProbeRun RunProbe(const std::string& fault, const std::string& tests,
                  const std::string& limit = "300") {
    char self[4096];
    ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = length > 0 ? std::string(self, static_cast<size_t>(length)) : "";
    folder = folder.substr(0, folder.rfind('/'));
    ProbeRun probe;
    std::string pids = UniqueTestPath("-pids");
    // The probe keeps its shard's times to itself: the file this shard writes is not its own.
    probe.run = RunProgram({"env", "-u", "ORVALIX_TEST_TIMES", "ORVALIX_PROBE=" + fault,
                            "ORVALIX_PROBE_PIDS=" + pids, "ORVALIX_TEST_TIME_LIMIT=" + limit,
                            folder + "/shard_probe", "--orvalix_each=" + tests,
                            "--orvalix_own_process=OwnProbe"});
    std::string noted;
    if (ReadWholeFile(pids, noted)) {
        std::istringstream lines(noted);
        std::string name, pid;
        while (lines >> name >> pid)
            probe.pids[name] = pid;
    }
    return probe;
}

bool Says(const ProbeRun& probe, const std::string& line) {
    return probe.run.out.find("[ SHARD    ] " + line) != std::string::npos;
}

const char kAllProbes[] =
    "ShardProbe.LeavesFilesBehind:ShardProbe.FindsOnlyTheTemporaryFilesOfAnother:"
    "ShardProbe.EndsItsProcess:ShardProbe.Fails:ShardProbe.Hangs:ShardProbe.LeavesAProcessBehind:"
    "ShardProbe.RunsLast:OwnProbe.First:OwnProbe.Second";

TEST(ShardRunner, TestsShareAProcessWithFreshFoldersAndTheOwnProcessSuitesGetTheirOwn) {
    ProbeRun probe = RunProbe("", kAllProbes);
    EXPECT_EQ(probe.run.status, 0) << probe.run.Describe() << probe.run.out;
    EXPECT_TRUE(Says(probe, "9 tests, 0 failed")) << probe.run.out;
    EXPECT_TRUE(Says(probe, "ShardProbe.FindsOnlyTheTemporaryFilesOfAnother passed"))
        << "the configuration and data folders are emptied between tests, not the temporary";
    ASSERT_EQ(probe.pids.size(), 9u);
    std::set<std::string> together;
    for (const char* name :
         {"LeavesFilesBehind", "FindsOnlyTheTemporaryFilesOfAnother", "EndsItsProcess", "Fails",
          "Hangs", "LeavesAProcessBehind", "RunsLast"})
        together.insert(probe.pids[std::string("ShardProbe.") + name]);
    EXPECT_EQ(together.size(), 1u) << "one process for the shard's tests";
    std::set<std::string> all = together;
    all.insert(probe.pids["OwnProbe.First"]);
    all.insert(probe.pids["OwnProbe.Second"]);
    EXPECT_EQ(all.size(), 3u) << "a process of its own for each test of an own-process suite";
}

TEST(ShardRunner, AProcessATestLeftBehindDoesNotHoldTheRunUp) {
    // Holding the runner's pipe open, it would keep the run waiting out the limit, then failing.
    ProbeRun probe = RunProbe("linger", kAllProbes, "10");
    EXPECT_EQ(probe.run.status, 0) << probe.run.Describe() << probe.run.out;
    EXPECT_TRUE(Says(probe, "9 tests, 0 failed")) << probe.run.out;
}

TEST(ShardRunner, AFailureACrashAHangAndAWrongNameAreEachTheirTestsAndTheRestRuns) {
    struct Case {
        const char* fault;
        const char* limit;
        const char* verdict;
        // A test that overran leaves the stacks of its process's threads in the log before its
        // verdict: its test's body waiting in pause().
        bool overruns;
        bool endsTheSharedProcess;
    } cases[] = {
        {"fail", "300", "ShardProbe.Fails failed", false, false},
        {"crash", "300", "ShardProbe.EndsItsProcess ended its process (killed by Aborted)", false,
         true},
        {"hang", "2", "ShardProbe.Hangs did not end within 2 s", true, true},
        {"hang alone", "2", "OwnProbe.First did not end within 2 s", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        ProbeRun probe = RunProbe(c.fault, std::string(kAllProbes) + ":No.Such", c.limit);
        EXPECT_EQ(probe.run.status, 1) << probe.run.Describe();
        EXPECT_TRUE(Says(probe, c.verdict)) << probe.run.out;
        EXPECT_TRUE(Says(probe, "No.Such is not a test of this program")) << probe.run.out;
        EXPECT_TRUE(Says(probe, "10 tests, 2 failed")) << probe.run.out;
        EXPECT_TRUE(Says(probe, "ShardProbe.RunsLast passed")) << probe.run.out;
        EXPECT_TRUE(Says(probe, "OwnProbe.Second passed")) << probe.run.out;
        const size_t stacks = probe.run.out.find("[ SHARD    ] the stacks of process ");
        EXPECT_EQ(stacks != std::string::npos, c.overruns) << probe.run.out;
        if (c.overruns && stacks != std::string::npos) {
            const std::string section =
                probe.run.out.substr(stacks, probe.run.out.find(c.verdict, stacks) - stacks);
            EXPECT_NE(section.find("pause"), std::string::npos) << section;
            EXPECT_NE(section.find("TestBody"), std::string::npos) << section;
        }
        if (c.endsTheSharedProcess) {
            EXPECT_NE(probe.pids["ShardProbe.RunsLast"], probe.pids["ShardProbe.LeavesFilesBehind"])
                << "the tests after the one that ended its process run in a new one";
        }
    }
}

} // namespace support_test
} // namespace
