/*
 * Compares the MD5 and SHA-1 contexts with what md5sum and sha1sum print for the same bytes, and
 * checks the eight-digit hex formatter. The tool's digest is taken once per input; the same input
 * then goes through init, update and final in several chunkings, so a mistake in carrying a
 * partial block between updates shows as a mismatch. Two fixed digests cover updates that carry no
 * bytes.
 */
#include "core/Digest.h"

#include "tests/support/OracleTools.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
namespace digest_test {

// The hexadecimal digest a command-line tool prints for the bytes.
std::string ToolDigest(const char* tool, const std::string& bytes) {
    // The name is fixed, so each call overwrites the previous input; the tool has to finish
    // reading before the next call.
    std::string path =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/digest-input.bin";
    FILE* file = std::fopen(path.c_str(), "wb");
    EXPECT_NE(file, nullptr);
    if (file == nullptr)
        return "";
    // The file is opened in binary mode and written by length, so zero bytes in a pattern reach
    // the tool intact.
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    ToolRun run = RunProgram({tool, path});
    EXPECT_EQ(run.status, 0) << run.Describe();
    EXPECT_FALSE(run.out.empty());
    // The tools print the digest, a space and then the file name; cutting at the first space
    // leaves the digest. Without a space, find gives npos and the whole output is returned, which
    // the length checks then reject.
    return run.out.substr(0, run.out.find(' '));
}

std::string Md5Of(const std::string& bytes, const std::vector<size_t>& chunks) {
    Md5Context context;
    EXPECT_EQ(Md5Init(&context), 0);
    size_t at = 0;
    // Chunk sizes repeat in a cycle and the last is trimmed to what is left: 65 bytes with {1, 63,
    // 64, 65} go in as 1, 63 and 1. An empty list means one call, and empty input makes no call. A
    // size of 0 would keep the loop from advancing.
    for (size_t i = 0; at < bytes.size(); i++) {
        size_t chunk = chunks.empty() ? bytes.size() : chunks[i % chunks.size()];
        chunk = std::min(chunk, bytes.size() - at);
        Md5Update(&context, bytes.data() + at, static_cast<int64_t>(chunk));
        at += chunk;
    }
    // 32 digits and the terminating zero.
    char text[33];
    Md5FinalHex(text, &context);
    return text;
}

std::string Sha1Of(const std::string& bytes, const std::vector<size_t>& chunks) {
    Sha1Context context;
    EXPECT_EQ(Sha1Init(&context), 0);
    size_t at = 0;
    for (size_t i = 0; at < bytes.size(); i++) {
        size_t chunk = chunks.empty() ? bytes.size() : chunks[i % chunks.size()];
        chunk = std::min(chunk, bytes.size() - at);
        Sha1Update(&context, bytes.data() + at, static_cast<int64_t>(chunk));
        at += chunk;
    }
    char text[41];
    Sha1FinalHex(text, &context);
    return text;
}

// Repeatable bytes derived from the length alone, so a failure can be reproduced. The top byte of
// the seed is used because the low bits of such a generator repeat after short periods.
std::string Pattern(size_t length) {
    std::string bytes(length, '\0');
    uint32_t seed = static_cast<uint32_t>(length) * 2654435761u + 1;
    for (char& c : bytes) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return bytes;
}

TEST(Digest, MatchesMd5sumAndSha1sumInOneChunkAndInChunks) {
    // Lengths around the padding boundary (55, 56, 63, 64) and across several blocks.
    const std::vector<std::string> inputs = {
        "",           "a",           "abc",         "message digest", Pattern(55),
        Pattern(56),  Pattern(63),   Pattern(64),   Pattern(65),      Pattern(119),
        Pattern(128), Pattern(1000), Pattern(70000)};
    const std::vector<std::vector<size_t>> chunkings = {{}, {1}, {63}, {64}, {65}, {1, 63, 64, 65}};
    for (const std::string& input : inputs) {
        std::string md5 = ToolDigest("md5sum", input);
        std::string sha1 = ToolDigest("sha1sum", input);
        ASSERT_EQ(md5.size(), 32u);
        ASSERT_EQ(sha1.size(), 40u);
        for (const auto& chunks : chunkings) {
            SCOPED_TRACE(testing::Message() << "length " << input.size() << ", chunks "
                                            << (chunks.empty() ? 0 : chunks[0]));
            EXPECT_EQ(Md5Of(input, chunks), md5);
            EXPECT_EQ(Sha1Of(input, chunks), sha1);
        }
    }
}

TEST(Digest, UpdateWithoutBytesAddsNothing) {
    Md5Context md5;
    Md5Init(&md5);
    Md5Update(&md5, "abc", 0);
    // The length is signed, and a negative one must count as zero: the digest stays that of the
    // empty message.
    Md5Update(&md5, "abc", -5);
    char text[33];
    Md5FinalHex(text, &md5);
    EXPECT_STREQ(text, "d41d8cd98f00b204e9800998ecf8427e");
    Sha1Context sha1;
    Sha1Init(&sha1);
    Sha1Update(&sha1, "abc", -1);
    char sha1Text[41];
    Sha1FinalHex(sha1Text, &sha1);
    EXPECT_STREQ(sha1Text, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Digest, FormatHex32) {
    struct Case {
        uint32_t value;
        const char* text;
    };
    // The first row shows that leading zeros are kept and letters are lower case.
    const Case kCases[] = {{0x0000ABCD, "0000abcd"},
                           {0, "00000000"},
                           {0xFFFFFFFF, "ffffffff"},
                           {0x12345678, "12345678"}};
    for (const Case& c : kCases) {
        char text[9];
        FormatHex32(text, c.value);
        EXPECT_STREQ(text, c.text);
    }
}

} // namespace digest_test
} // namespace
